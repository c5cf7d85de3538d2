#!/usr/bin/env bash
# What ./run.sh makes and runs, in a scratch application directory with its own private
# database: the mode of every file and directory the scripts create (nothing open to other
# users where settings, logs, results or the database live), the programs in bin/ working
# from any directory with that application directory, and Ctrl-C ending the daemon and then
# the private database server.
#   run_app_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d)"
app="$work/app dir"
db="$work/db"
cleanup() {
    [[ -n ${runpid:-} ]] && kill -KILL -- "-$runpid" 2>/dev/null
    bash "$src/tests/servers/mariadb.sh" stop "$db" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# As root the database server runs as mysql, which must pass through the scratch directory.
chmod 711 "$work"
export VELMORA_BUILD_DIR="$build" VELMORA_DB_STATE="$db"

printed="$(bash "$src/scripts/prepare-app.sh" "$app" 2>"$work/prepare.err")" || { cat "$work/prepare.err" >&2; fail "prepare-app.sh"; }
[[ $printed == "$db" ]] || fail "the private database's state printed is '$printed'"

# Every entry with owner and mode (the database's own data and the help pages apart).
me="$(id -un)"
dbuser="$me"
dbstate=700
if [[ $(id -u) -eq 0 ]]; then dbuser=mysql dbstate=711; fi
(cd "$work" && find . -path "./db/mariadb/data/?*" -prune -o -path "./app dir/help/?*" -prune -o \
    -path ./prepare.err -prune -o -path ./made -prune -o -path ./want -prune -o -printf '%p %u %m\n' | LC_ALL=C sort) >"$work/made"
LC_ALL=C sort >"$work/want" <<LIST
. $me 711
./app dir $me 755
./app dir/bin $me 755
./app dir/bin/VelmoraPro $me 755
./app dir/bin/VelmoraProService $me 755
./app dir/bin/velmoractl $me 755
./app dir/conf $me 700
./app dir/conf/SysInit.ini $me 600
./app dir/help $me 755
./app dir/log $me 700
./app dir/spool $me 700
./db $me $dbstate
./db/mariadb/data $dbuser 700
./db/mariadb $me $dbstate
./db/mariadb-admin.cnf $me 600
./db/mariadb.env $me 600
./db/mariadb/files $dbuser 700
./db/mariadb/install.log $me 600
./db/mariadb/port $me 600
./db/mariadb/run $dbuser 700
./db/mariadb/run/error.log $dbuser 660
./db/mariadb/run/mariadbd.pid $dbuser 660
./db/mariadb/server.out $me 600
./db/mariadb/tls $dbuser 700
./db/mariadb/tls/ca-key.pem $dbuser 600
./db/mariadb/tls/ca.pem $dbuser 600
./db/mariadb/tls/ca.srl $dbuser 600
./db/mariadb/tls/leaf-key.pem $dbuser 600
./db/mariadb/tls/leaf.csr $dbuser 600
./db/mariadb/tls/leaf.ext $dbuser 600
./db/mariadb/tls/leaf.pem $dbuser 600
./db/mariadb/tmp $dbuser 700
LIST
# The socket lies in the state directory unless its path is too long for one.
if [[ -S $db/mariadb/run/mariadb.sock ]]; then echo "./db/mariadb/run/mariadb.sock $dbuser 777" >>"$work/want"; fi
LC_ALL=C sort -o "$work/want" "$work/want"
diff -u "$work/want" "$work/made" >&2 || fail "owners or modes differ (above: - expected, + found)"
find "$app/help" -mindepth 1 \( -type d ! -perm 755 -o -type f ! -perm 644 \) -printf '%p %m\n' | grep . &&
    fail "help pages with other modes"
find "$db/mariadb/data" -perm /o=rwx -printf '%p %m\n' | grep . && fail "database files open to others"

# The programs of bin/ from another directory: velmoractl takes "app dir" as its
# application directory (the private server's port from its settings) and makes nothing in
# the build directory.
port="$(sed -n 's/^PORT=//p' "$db/mariadb.env")"
out="$(cd / && VELMORA_APP_DIR=/nonexistent "$app/bin/velmoractl" services 2>&1)" || true
[[ $out == *"127.0.0.1:$port"* ]] || fail "velmoractl from bin/ did not use the application directory: $out"
[[ -e $build/conf || -e $build/log ]] && fail "a program of bin/ made conf/ or log/ in the build directory"
out="$(cd / && "$app/bin/velmoractl" --version 2>&1)" || true
[[ $out == "velmoractl "*[0-9].[0-9]* ]] || fail "no version from velmoractl of bin/: $out"

# run.sh in the foreground, then Ctrl-C (SIGINT to its process group, as a terminal sends it)
# or a TERM to the script alone: the daemon stops, and the private database server after it.
bash "$src/tests/servers/mariadb.sh" stop "$db"
for how in "INT group" "TERM script"; do
    signal="${how% *}"
    # install-deps.sh finds everything present; the build is up to date.
    rm -f "$app"/log/system_*.log
    VELMORA_APP_DIR="$app" setsid bash "$src/run.sh" >"$work/run.out" 2>&1 </dev/null &
    runpid=$!
    daemon=""
    for _ in $(seq 1 600); do
        daemon="$(pgrep -f -s "$runpid" "$build/service/VelmoraProService" || true)"
        [[ -n $daemon ]] && grep -q 'Application starts' "$app"/log/system_*.log 2>/dev/null && break
        kill -0 "$runpid" 2>/dev/null || { cat "$work/run.out" >&2; fail "run.sh ended by itself"; }
        sleep 0.2
    done
    [[ -n $daemon ]] || { cat "$work/run.out" >&2; fail "the daemon did not start under run.sh"; }
    dbpid="$(cat "$db/mariadb/run/mariadbd.pid")"
    if [[ $how == *group ]]; then kill "-$signal" -- "-$runpid"; else kill "-$signal" "$runpid"; fi
    for _ in $(seq 1 600); do
        kill -0 "$runpid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$runpid" 2>/dev/null && { cat "$work/run.out" >&2; fail "run.sh did not end after SIG$signal"; }
    wait "$runpid" || true
    runpid=""
    kill -0 "$daemon" 2>/dev/null && fail "the daemon still runs after SIG$signal to run.sh"
    for _ in $(seq 1 100); do
        kill -0 "$dbpid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$dbpid" 2>/dev/null && { cat "$work/run.out" >&2; fail "the private database server still runs after SIG$signal"; }
    grep -q 'stopping the private database server' "$work/run.out" || fail "run.sh did not say it stops the database"
    grep -q 'Application stops' "$app"/log/system_*.log || fail "the daemon did not stop in order after SIG$signal"
done
echo "run.sh: ok"
