#!/usr/bin/env bash
# velmoractl's bash completion, driven the way bash drives it: the raw words of the line
# (quotes and backslashes as typed) and the completions it offers for the last one.
set -uo pipefail
completion=${1:?the completion script}
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
    echo "SKIP: $framework is missing (Debian package bash-completion)"
    exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

failed=0
comp() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _velmoractl velmoractl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '[%s]' "${COMPREPLY[@]}"
}
expect() {
    local want=$1
    shift
    local got
    got=$(cd "$dir" && comp "$@")
    if [[ $got != "$want" ]]; then
        echo "FAIL: velmoractl ${*:2}: offered $got, expected $want"
        failed=1
    fi
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/smtp.pass" "$dir/pop3.pass"

# Types and methods with blanks stay one word: escaped, or as they are inside open quotes.
expect '[WMI\ Process][WMI\ HD\ Freespace][WMI\ Share\ Folder]' velmoractl add --type WMI
expect '[WMI\ Process]' velmoractl check --type 'WMI\ P'
expect '[WMI Process]' velmoractl add --type '"WMI P'
expect '[WMI HD Freespace]' velmoractl update 3 --type "'WMI H"
expect '[POP3]' velmoractl add --type PO
expect '[SMS][SMS\ by\ HTTP]' velmoractl alarm --method SMS
# The new options, and the file after COLUMN= of --set-from-file.
expect '[--password-stdin]' velmoractl add --pass
expect '[--set][--set-from-file]' velmoractl alarm --se
expect '[password=smtp.pass]' velmoractl alarm --set-from-file password=sm
# Global options before the command, in both forms.
expect '[services]' velmoractl --app-dir=/tmp ser
expect '[services]' velmoractl --app-dir /tmp ser
expect '[--json]' velmoractl version --js
exit $failed
