#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (their own build directory, $VELMORA_FUZZ_BUILD_DIR,
# default ./build-fuzz) and runs them.
#
#   scripts/fuzz.sh [SECONDS]   every target for SECONDS (default 60), as many at once as there
#                               are cores; new inputs go to <build>/corpus/<target>, crash
#                               inputs to <build>/crashes/<target>/, then a table of runs.
#   scripts/fuzz.sh --regress   every target over its seed corpus plus a fixed number of
#                               mutations with a fixed seed (the test suite's pass; exit 77
#                               when clang or its libFuzzer runtime is missing). 2000 runs, or
#                               the number in a "// regression runs: N" line of the target's
#                               source; VELMORA_FUZZ_RUNS overrides both.
#   VELMORA_FUZZ_TARGETS="imap pop3" limits either mode to those targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${VELMORA_JOBS:-$(nproc)}"
mode=run
seconds=60
if [[ "${1:-}" == "--regress" ]]; then
    mode=regress
elif [[ -n "${1:-}" ]]; then
    [[ "$1" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS] | --regress" >&2; exit 2; }
    seconds="$1"
fi

# clang with the libFuzzer runtime, or nothing to do.
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" 2>/dev/null; then
    echo "fuzz: clang++ with the libFuzzer runtime is not installed; nothing run." >&2
    exit 77
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
fi
if [[ ! -f "$build/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
        -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Fuzz \
        -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_FUZZ="-O1 -gline-tables-only" >/dev/null
fi
cmake --build "$build" -j "$jobs" >/dev/null || cmake --build "$build" -j 1

targets=()
for src in "$root"/fuzz/*.cpp; do
    name="$(basename "$src" .cpp)"
    if [[ -n "${VELMORA_FUZZ_TARGETS:-}" && " $VELMORA_FUZZ_TARGETS " != *" $name "* ]]; then
        continue
    fi
    targets+=("$name")
done
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

if [[ $mode == regress ]]; then
    failed=()
    for name in "${targets[@]}"; do
        # 2000 mutations, or what a slow target's source names ("// regression runs: N").
        runs="$(sed -n 's|^// regression runs: \([0-9]*\)$|\1|p' "$root/fuzz/$name.cpp")"
        runs="${VELMORA_FUZZ_RUNS:-${runs:-2000}}"
        work="$probe/$name"
        mkdir -p "$work" "$build/crashes/$name"
        # New inputs go to the scratch directory first in the list, never into the tree.
        if "$build/fuzz/fuzz_$name" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2048 \
               -artifact_prefix="$build/crashes/$name/" "$work" "$root/fuzz/corpus/$name" \
               >"$work.log" 2>&1; then
            echo "fuzz $name: $(grep -c . <(ls "$root/fuzz/corpus/$name")) seeds, $runs runs, passed"
        else
            echo "fuzz $name: FAILED"
            tail -n 40 "$work.log"
            failed+=("$name")
        fi
    done
    if ((${#failed[@]})); then
        echo "fuzz: failed: ${failed[*]} (inputs in $build/crashes)" >&2
        exit 1
    fi
    exit 0
fi

# Long runs: one target per core at a time.
mkdir -p "$build/logs"
touch "$probe/start"
run_one() {
    local name="$1"
    mkdir -p "$build/corpus/$name" "$build/crashes/$name"
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" \
        "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1 || true
}
export -f run_one
export build root seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

printf '%-16s %12s %8s %s\n' target executions crashes "crash inputs"
status=0
for name in "${targets[@]}"; do
    log="$build/logs/$name.log"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    # Inputs stored by this run only.
    mapfile -t found < <(find "$build/crashes/$name" -type f -newer "$probe/start" | sort)
    printf '%-16s %12s %8s %s\n' "$name" "${execs:-?}" "${#found[@]}" "${found[*]:-}"
    ((${#found[@]} == 0)) || status=1
done
exit $status
