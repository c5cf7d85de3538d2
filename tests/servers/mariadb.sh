#!/usr/bin/env bash
# A private MariaDB server for the integration tests and for ./run.sh on a fresh machine.
#   mariadb.sh start|stop|restart|kill|pause|resume STATE_DIR
# start: creates STATE_DIR/mariadb/data on first use, runs mariadbd on 127.0.0.1 at a free
# high port (kept across restarts) with its socket in STATE_DIR, root without password,
# waits until it answers and writes STATE_DIR/mariadb.env (HOST, PORT, SOCKET, TLSCA). The
# server also offers TLS with a certificate for 127.0.0.1 / localhost from a test CA of its
# own (TLSCA: that CA's file). A server that already runs from STATE_DIR is reused. Files go
# in and out of the server only through STATE_DIR/mariadb/files (secure_file_priv).
# With VELMORA_MARIADB_PRIVATE=1 at the first start (./run.sh's server, through
# scripts/ensure-database.sh) the server is an application's own: root gets a random
# password, kept in the option file STATE_DIR/mariadb-admin.cnf (0600) that the scripts log
# in with, root has no account over TCP, and the server never runs as root (a root caller runs
# it as mysql). The option file makes every later start, stop or restart keep to that.
# stop: ends the server by its pid file and waits for it; nothing to do when none runs.
# kill: ends it with SIGKILL (a crash: InnoDB recovers at the next start).
# pause / resume: SIGSTOP / SIGCONT (a hung server: connections stay open, nothing answers).
# VELMORA_MARIADB_BUFFER_POOL and VELMORA_MARIADB_LOG_FILE size the InnoDB buffer pool and
# redo log (32M and 16M: small, for the tests; the benchmarks give a server its usual room).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common-port.sh"

cmd="${1:-}"
state="${2:-}"
if [[ -z "$cmd" || -z "$state" ]]; then
    echo "usage: $0 start|stop|restart|kill|pause|resume STATE_DIR" >&2
    exit 2
fi
mkdir -p "$state"
state="$(cd "$state" && pwd)"
dir="$state/mariadb"
data="$dir/data"
files="$dir/files"
admincnf="$state/mariadb-admin.cnf"
private=0
if [[ -f $admincnf || ${VELMORA_MARIADB_PRIVATE:-0} == 1 ]]; then private=1; fi
# The files the server itself writes: in a private server's own directory run/ (it may run as
# another user than this script, which then never writes where that user can plant a link).
rundir="$dir"
if ((private)); then rundir="$dir/run"; fi
pidfile="$rundir/mariadbd.pid"
errlog="$rundir/error.log"
# The socket path must stay short (sun_path holds 107 bytes).
sock="$rundir/mariadb.sock"
if ((${#sock} > 100)); then
    sock="/tmp/velmora-mariadb-$(echo -n "$dir" | md5sum | cut -c1-12).sock"
fi
portfile="$dir/port"
envfile="$state/mariadb.env"

find_bin() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
        for d in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
            if [[ -x "$d/$name" ]]; then echo "$d/$name"; return 0; fi
        done
    done
    echo "mariadb.sh: none of $* found" >&2
    return 1
}

running_pid() {
    local pid
    [[ -f "$pidfile" ]] || return 1
    pid="$(cat "$pidfile" 2>/dev/null || true)"
    [[ $pid =~ ^[0-9]+$ ]] && pid_alive "$pid" || return 1
    # A pid file the server's user wrote names a process of that user, or none.
    if [[ -n $server_user && $(stat -c %U "/proc/$pid" 2>/dev/null) != "$server_user" ]]; then
        return 1
    fi
    echo "$pid"
}

# The login of the scripts: root over the socket, with the password of the option file for a
# private server (never on the command line).
login() {
    if [[ -f $admincnf ]]; then
        echo "--defaults-file=$admincnf"
    else
        echo "--no-defaults"
    fi
}

answers() {
    "$admin" "$(login)" --protocol=socket -S "$sock" -uroot --connect-timeout=2 ping >/dev/null 2>&1
}

# SQL from standard input, as root over the socket.
as_root() { "$client" "$(login)" --protocol=socket -S "$sock" -uroot; }

# A private server's root: a random password in the option file (made 0600 before anything
# is written into it), no root account over TCP and no anonymous accounts. Run once, on a
# server that still lets root in without a password.
secure_private() {
    local pw tmp
    pw="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')"
    tmp="$(mktemp "$state/.mariadb-admin.cnf.XXXXXX")"
    printf '[client]\nuser=root\npassword=%s\nsocket=%s\n' "$pw" "$sock" >"$tmp"
    "$client" --no-defaults --protocol=socket -S "$sock" -uroot <<SQL
DROP USER IF EXISTS 'root'@'127.0.0.1', 'root'@'::1', ''@'localhost', ''@'$(hostname)';
ALTER USER 'root'@'localhost' IDENTIFIED BY '$pw';
FLUSH PRIVILEGES;
SQL
    mv -f "$tmp" "$admincnf"
}

pick_port() {
    local p
    if [[ -f "$portfile" ]]; then
        p="$(cat "$portfile")"
        if ! port_listening "$p"; then echo "$p"; return 0; fi
    fi
    p="$(free_port)" || return 1
    echo "$p" >"$portfile"
    echo "$p"
}

write_env() {
    printf 'HOST=127.0.0.1\nPORT=%s\nSOCKET=%s\nTLSCA=%s\n' "$(cat "$portfile")" "$sock" "$dir/tls/ca.pem" \
        >"$envfile.tmp"
    mv -f "$envfile.tmp" "$envfile"
}

do_start() {
    mkdir -p "$dir"
    chmod "$( [[ -n $server_user ]] && echo 711 || echo 700 )" "$dir"
    # The directories the server writes in belong to its user. Data of a server that ran as
    # root before is root's own tree, so handing it over cannot follow anybody's link.
    local d
    for d in "$files" "$rundir" "$data"; do
        [[ -d $d ]] || install -d -m 700 ${server_user:+-o "$server_user"} "$d"
    done
    if [[ -n $server_user && $(stat -c %U "$data") == root ]]; then
        chown -R "$server_user:" "$data"
    fi
    if [[ -n $server_user ]] && ! runuser -u "$server_user" -- test -w "$rundir" -a -x "$rundir"; then
        echo "mariadb.sh: the $server_user user cannot reach $dir (a directory above it is closed);" \
            "choose a state directory it can reach" >&2
        return 1
    fi
    if running_pid >/dev/null && answers && { ((!private)) || [[ -f $admincnf ]]; }; then
        write_env
        return 0
    fi
    # A server that runs but does not answer, a stale pid file, or a private server from
    # before its root had a password: start over.
    do_stop
    if [[ ! -d "$data/mysql" ]]; then
        rm -rf "$data"
        install -d -m 700 ${server_user:+-o "$server_user"} "$data"
        "$installdb" --no-defaults --datadir="$data" "${runas[@]}" \
            --auth-root-authentication-method=normal --skip-test-db \
            >"$dir/install.log" 2>&1 || {
            echo "mariadb.sh: mariadb-install-db failed:" >&2
            cat "$dir/install.log" >&2
            return 1
        }
    fi
    local port
    port="$(pick_port)"
    bash "$(dirname "${BASH_SOURCE[0]}")/testca.sh" "$dir/tls"
    # The server reads its key as the user it runs as.
    if ((${#runas[@]} > 0)); then chown -R "${runas[0]#--user=}" "$dir/tls"; fi
    rm -f "$sock"
    # Temporary tables on disk stay beside the data: nothing that tidies /tmp can take a
    # file from under a running statement.
    install -d -m 700 ${server_user:+-o "$server_user"} "$dir/tmp"
    # setsid: the server must not belong to the caller's process group or terminal.
    setsid "$server" --no-defaults --datadir="$data" "${runas[@]}" \
        --bind-address=127.0.0.1 --port="$port" --socket="$sock" --pid-file="$pidfile" \
        --tmpdir="$dir/tmp" --log-error="$errlog" --skip-name-resolve --skip-log-bin \
        --innodb-buffer-pool-size="${VELMORA_MARIADB_BUFFER_POOL:-32M}" \
        --innodb-log-file-size="${VELMORA_MARIADB_LOG_FILE:-16M}" \
        --max-connections=200 --character-set-server=utf8mb4 --secure-file-priv="$files" \
        --ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/leaf.pem" --ssl-key="$dir/tls/leaf-key.pem" \
        </dev/null >>"$dir/server.out" 2>&1 &
    local i
    for i in $(seq 1 600); do
        if answers; then break; fi
        sleep 0.1
    done
    if ! answers; then
        echo "mariadb.sh: server did not answer; its log:" >&2
        tail -n 40 "$errlog" >&2 || true
        return 1
    fi
    if ((private)); then
        [[ -f $admincnf ]] || secure_private
    else
        # Loopback TCP clients arrive as 127.0.0.1 (names are not resolved): give root there too.
        as_root <<<"CREATE USER IF NOT EXISTS 'root'@'127.0.0.1'; GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION; CREATE USER IF NOT EXISTS 'root'@'::1'; GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION; FLUSH PRIVILEGES;"
    fi
    write_env
}

do_stop() {
    local pid i
    if pid="$(running_pid)"; then
        kill -TERM "$pid" 2>/dev/null || true
        for i in $(seq 1 300); do
            pid_alive "$pid" || break
            sleep 0.1
        done
        if pid_alive "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
            for i in $(seq 1 50); do
                pid_alive "$pid" || break
                sleep 0.1
            done
        fi
    fi
    rm -f "$pidfile"
}

do_signal() {
    local pid
    if pid="$(running_pid)"; then
        kill "-$1" "$pid"
        if [[ "$1" == KILL ]]; then
            while pid_alive "$pid"; do sleep 0.05; done
            rm -f "$pidfile"
        fi
    fi
}

# Other users run the server as themselves. As root, a private server runs as mysql; the
# tests' server (CI runs as root) is told to stay root.
runas=()
server_user=""
if [[ $(id -u) -eq 0 ]]; then
    if ((private)); then
        server_user=mysql
        getent passwd "$server_user" >/dev/null || { echo "mariadb.sh: there is no $server_user user" >&2; exit 1; }
        runas=(--user="$server_user")
    else
        runas=(--user=root)
    fi
fi

server="$(find_bin mariadbd mysqld)"
installdb="$(find_bin mariadb-install-db mysql_install_db)"
admin="$(find_bin mariadb-admin mysqladmin)"
client="$(find_bin mariadb mysql)"

case "$cmd" in
start) do_start ;;
stop) do_stop ;;
restart) do_stop; do_start ;;
kill) do_signal KILL ;;
pause) do_signal STOP ;;
resume) do_signal CONT ;;
*) echo "usage: $0 start|stop|restart|kill|pause|resume STATE_DIR" >&2; exit 2 ;;
esac
