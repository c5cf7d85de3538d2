#!/usr/bin/env bash
# scripts/ensure-database.sh on an application directory whose database does not answer:
# a private server starts, SysInit.ini points at it (other lines kept, mode 0600), the
# configured account can log in, and a second run reuses the running server. The private
# server is closed to others: root has no login over TCP, files go in and out only through
# its own directory, it does not run as root, an account without a configured password gets
# a random one, and no password ever appears on a client's command line.
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'bash "$src/tests/servers/mariadb.sh" stop "$work/mariadb-state" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# As root the server runs as mysql, which must reach the state directory beside the app.
chmod 711 "$work"

# The client programs by the names the scripts look for, recording their arguments.
mkdir -p "$work/shim"
for prog in mariadb mariadb-admin; do
    real="$(command -v "$prog")" || fail "$prog is not installed"
    printf '#!/bin/sh\nprintf "%%s\\n" "$0 $*" >>"%s"\nexec "%s" "$@"\n' "$work/argv.log" "$real" >"$work/shim/$prog"
    chmod 755 "$work/shim/$prog"
done
ensure() { PATH="$work/shim:$PATH" "$src/scripts/ensure-database.sh" "$work/app"; }

mkdir -p "$work/app/conf"
# Port 1 on loopback: nothing listens there.
printf '[System]\r\nisDebug=0\r\n[Database]\r\nHost=127.0.0.1\r\nPort=1\r\nDBUsername=monitor\r\nDBPassword=pa"ss\r\n[System Log]\r\nFilename=system_\r\n' \
    >"$work/app/conf/SysInit.ini"
printed="$(ensure)"
[[ $printed == "$work/mariadb-state" ]] || fail "the state directory printed is '$printed'"
port="$(sed -n 's/^PORT=//p' "$work/mariadb-state/mariadb.env")"
[[ -n "$port" && "$port" != 1 ]] || fail "no private server port"
expected="$(printf '[System]\r\nisDebug=0\r\n[Database]\r\nHost=127.0.0.1\r\nPort=%s\r\nDBUsername=monitor\r\nDBPassword=pa"ss\r\n[System Log]\r\nFilename=system_\r\n' "$port")"
[[ "$(cat "$work/app/conf/SysInit.ini")" == "$expected" ]] || { cat -A "$work/app/conf/SysInit.ini" >&2; fail "SysInit.ini not as expected"; }
[[ "$(stat -c %a "$work/app/conf/SysInit.ini")" == 600 ]] || fail "SysInit.ini mode"
sql() { mariadb --no-defaults -h 127.0.0.1 -P "$port" -N "$@" 2>&1; }
sql -u monitor '-ppa"ss' -e 'select 1' >/dev/null || fail "login as the configured account"

# Closed to others.
sql -u root -e 'select 1' >/dev/null && fail "root logs in over TCP without a password"
files="$(sql -u monitor '-ppa"ss' -e 'select @@secure_file_priv')"
[[ $files == "$work/mariadb-state/mariadb/files/" ]] || fail "secure_file_priv is '$files'"
out="$(sql -u monitor '-ppa"ss' -e "select 'x' into outfile '$work/outfile'")" && fail "INTO OUTFILE outside its directory: $out"
[[ -e $work/outfile ]] && fail "the server wrote $work/outfile"
pid="$(cat "$work/mariadb-state/mariadb/run/mariadbd.pid")"
owner="$(stat -c %U "/proc/$pid")"
if [[ $(id -u) -eq 0 ]]; then
    [[ $owner == mysql ]] || fail "the server runs as $owner, not mysql"
else
    [[ $owner == "$(id -un)" ]] || fail "the server runs as $owner"
fi
[[ $(stat -c %a "$work/mariadb-state/mariadb-admin.cnf") == 600 ]] || fail "the admin option file is not 0600"

ensure >/dev/null
[[ "$(cat "$work/mariadb-state/mariadb/run/mariadbd.pid")" == "$pid" ]] || fail "the running server was not reused"
[[ "$(cat "$work/app/conf/SysInit.ini")" == "$expected" ]] || fail "second run changed SysInit.ini"

# A settings file without a [Database] section gets one, with a random password for root.
rm -f "$work/app/conf/SysInit.ini"
ensure >/dev/null
text="$(cat "$work/app/conf/SysInit.ini")"
generated="$(sed -n 's/^DBPassword=\([A-Za-z0-9]*\)\r$/\1/p' "$work/app/conf/SysInit.ini")"
((${#generated} >= 20)) || { cat -A "$work/app/conf/SysInit.ini" >&2; fail "no random password"; }
[[ $text == "$(printf '[Database]\r\nHost=127.0.0.1\r\nPort=%s\r\nDBPassword=%s\r\n' "$port" "$generated")" ]] ||
    { cat -A "$work/app/conf/SysInit.ini" >&2; fail "new SysInit.ini"; }
[[ "$(stat -c %a "$work/app/conf/SysInit.ini")" == 600 ]] || fail "new SysInit.ini mode"
sql -u root "-p$generated" -e 'select 1' >/dev/null || fail "root logs in with the random password"

# No password on a command line of the client programs.
[[ -s $work/argv.log ]] || fail "the client programs were not called through the shims"
grep -F -e 'pa"ss' -e "$generated" "$work/argv.log" && fail "a password on a command line"
grep -F -e "$(sed -n 's/^password=//p' "$work/mariadb-state/mariadb-admin.cnf")" "$work/argv.log" &&
    fail "the root password on a command line"
echo "ensure-database: ok"
