#!/usr/bin/env bash
# Prints why each skipped test was skipped. CTest lists skipped tests but never shows their
# output, even with --output-on-failure; the reason is in the output it keeps in
# Testing/Temporary/LastTest.log.
#   scripts/skip-reasons.sh BUILD_DIR CTEST_OUTPUT   (CTEST_OUTPUT: what ctest printed)
set -euo pipefail
build="${1:?build dir}"
printed="${2:?ctest output}"
log="$build/Testing/Temporary/LastTest.log"
mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$printed")
((${#skipped[@]})) || exit 0
[[ -f $log ]] || { echo "skip-reasons: $log is missing" >&2; exit 1; }
echo "Why the skipped tests were skipped:"
printf '%s\n' "${skipped[@]}" | awk '
    # The names to report come first (one a line), then the log.
    FNR == NR { want[$0] = 1; order[++n] = $0; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); inout = 0; next }
    /^Output:$/ { inout = 1; getline; next }
    /^<end of output>$/ { inout = 0; next }
    inout && (name in want) && !(name in reason) {
        line = $0
        if (afterSkipped) {
            afterSkipped = 0
            if (line != "") { reason[name] = line; next }
        }
        if (line ~ /: Skipped$|^Skipped$/) { afterSkipped = 1; next }
        if (line ~ /^\[  SKIPPED \] /) {
            text = substr(line, 14)
            # GoogleTest lists the skipped cases by name: those lines give no reason.
            if (text ~ /^[0-9]+ tests?, listed below:$/ || text ~ /^[A-Za-z0-9_\/]+\.[A-Za-z0-9_\/]+( \([0-9]+ ms\))?$/) next
            reason[name] = text
            next
        }
        if (tolower(line) ~ /skip/ && !(name in guess)) guess[name] = line
    }
    END {
        for (i = 1; i <= n; ++i) {
            r = (order[i] in reason) ? reason[order[i]] : (order[i] in guess) ? guess[order[i]] : "(no reason given)"
            printf "  %s: %s\n", order[i], r
        }
    }
' - "$log"
