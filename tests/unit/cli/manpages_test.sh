#!/usr/bin/env bash
# The manual pages say what the programs' --help says: every option of every velmoractl
# command, every alarm_method column and method name, the daemon's exit codes and spool/.
set -uo pipefail
ctl=${1:?velmoractl} daemon=${2:?VelmoraProService} man=${3:?the man page directory}
failed=0
# The page as plain text: groff's escaped minus signs and font changes removed.
text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g' "$1"; }
page=$(text "$man/velmoractl.1")
has() { # has WHAT WHERE-NAME TEXT
    if ! grep -qF -- "$1" <<<"$3"; then
        echo "FAIL: $2 does not mention $1"
        failed=1
    fi
}
commands=$("$ctl" --help | sed -n '/^commands:/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}')
[[ -n $commands ]] || { echo "FAIL: no commands in velmoractl --help"; exit 1; }
for c in $commands; do
    has "$c" velmoractl.1 "$page"
    for option in $("$ctl" "$c" --help | sed -n '/^options:/,/^$/p' | grep -oE '^  --[a-z-]+'); do
        has "$option" "velmoractl.1 ($c)" "$page"
    done
done
# Every alarm_method column and parameter --help lists, and the method names.
for word in $("$ctl" alarm --help | sed -n '/--set COLUMN=VALUE/,/--set-from-file/p;/--param/,/--no-db/p' |
    grep -oE '\b(alarm_)?[a-z]+(_[a-z]+)+\b|\benable\b|\bip\b|\bport\b|\busername\b|\bpassword\b|\btimeout\b|\bretry\b'); do
    has "$word" "velmoractl.1 (alarm)" "$page"
done
for method in Email SMS '"SMS by HTTP"' SysLog SNMP SNPP; do
    has "$method" "velmoractl.1 (alarm)" "$page"
done
for code in 0 1 2 3; do
    has ".B $code" "velmoractl.1 (exit status)" "$(cat "$man/velmoractl.1")"
done
# The daemon's page: its options, every exit code its --help names, spool/.
dpage=$(text "$man/VelmoraProService.8")
for code in $("$daemon" --help | sed -n '/^exit codes:/,$p' | grep -oE '^  [0-9]+' | tr -d ' '); do
    has ".B $code" "VelmoraProService.8 (exit status)" "$(cat "$man/VelmoraProService.8")"
done
has "--help" VelmoraProService.8 "$dpage"
has "--version" VelmoraProService.8 "$dpage"
has "spool/" VelmoraProService.8 "$dpage"
exit $failed
