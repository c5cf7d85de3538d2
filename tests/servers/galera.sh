#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback for the tests of several pollers.
#   galera.sh start|stop STATE_DIR
#   galera.sh start-node|stop-node|kill|pause|resume STATE_DIR N      (N = 1, 2 or 3)
# start: creates STATE_DIR/galera/node{1,2,3} on first use, bootstraps the cluster on node 1
# and lets nodes 2 and 3 join it (a full state transfer by rsync the first time), waits until
# all three are synced in one primary component, gives root a login from 127.0.0.1 without a
# password and writes STATE_DIR/galera.env:
#   HOSTS=127.0.0.1:P1,127.0.0.1:P2,127.0.0.1:P3   PORT1= PORT2= PORT3=   SOCKET1= SOCKET2= SOCKET3=
# A cluster that already runs from STATE_DIR is reused; nodes that are down are started.
# stop: ends every node (node 1 last, so it is the one safe to bootstrap from next time).
# start-node N: starts one node into the running cluster. A node that crashed is first asked
# for its last committed position (--wsrep-recover) and started from there, so it rejoins by
# an incremental transfer from the others' cache instead of a full copy.
# stop-node N / kill N: ends one node cleanly / with SIGKILL (a crash).
# pause N / resume N: SIGSTOP / SIGCONT (a hung node).
#
# What the cluster needs here:
# - As root each mariadbd runs as mysql: the rsync state transfer refuses to work as root.
# - gcache.recover=no: with the default, a node restarted after SIGKILL can grow its cache
#   file without bound while it rebuilds it.
# - Every port (client, group communication, incremental and full transfer) is a free
#   loopback port chosen at the first start and kept.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common-port.sh"

usage() {
    echo "usage: $0 start|stop STATE_DIR | start-node|stop-node|kill|pause|resume STATE_DIR N" >&2
    exit 2
}

cmd="${1:-}"
state="${2:-}"
node_arg="${3:-}"
[[ -n $cmd && -n $state ]] || usage
mkdir -p "$state"
state="$(cd "$state" && pwd)"
top="$state/galera"
envfile="$state/galera.env"
nodes=(1 2 3)
provider=/usr/lib/galera/libgalera_smm.so
cluster_name=velmora_test

find_bin() {
    local name d
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
        for d in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
            if [[ -x "$d/$name" ]]; then echo "$d/$name"; return 0; fi
        done
    done
    echo "galera.sh: none of $* found" >&2
    return 1
}

server="$(find_bin mariadbd mysqld)"
installdb="$(find_bin mariadb-install-db mysql_install_db)"
admin="$(find_bin mariadb-admin mysqladmin)"
client="$(find_bin mariadb mysql)"
if [[ ! -f $provider ]]; then
    echo "galera.sh: $provider is missing (the galera-4 package)" >&2
    exit 1
fi
command -v rsync >/dev/null || { echo "galera.sh: rsync is missing" >&2; exit 1; }

server_user=""
if [[ $(id -u) -eq 0 ]]; then
    server_user=mysql
    getent passwd "$server_user" >/dev/null || { echo "galera.sh: there is no $server_user user" >&2; exit 1; }
fi

ndir() { echo "$top/node$1"; }
cnf() { echo "$(ndir "$1")/my.cnf"; }
pidfile() { echo "$(ndir "$1")/run/mariadbd.pid"; }
errlog() { echo "$(ndir "$1")/run/error.log"; }
sock() {
    local s
    s="$(ndir "$1")/run/mariadb.sock"
    # sun_path holds 107 bytes.
    if ((${#s} > 100)); then s="/tmp/velmora-galera-$(echo -n "$(ndir "$1")" | md5sum | cut -c1-12).sock"; fi
    echo "$s"
}

# The four ports of node N, chosen once: client, group communication, incremental transfer,
# full transfer. Kept in node N's directory so a restart finds its peers where they were.
port_of() { sed -n "$2p" "$(ndir "$1")/ports"; }
choose_ports() {
    local n f p k
    for n in "${nodes[@]}"; do
        f="$(ndir "$n")/ports"
        [[ -s $f ]] && continue
        : >"$f.tmp"
        for k in 1 2 3 4; do
            p="$(free_port)"
            # free_port only looks at listeners and sockets; keep this node's own picks apart.
            while grep -qx "$p" "$top"/node*/ports "$f.tmp" 2>/dev/null; do p="$(free_port)"; done
            echo "$p" >>"$f.tmp"
        done
        mv -f "$f.tmp" "$f"
    done
}

running_pid() {
    local pid f
    f="$(pidfile "$1")"
    [[ -f $f ]] || return 1
    pid="$(cat "$f" 2>/dev/null || true)"
    [[ $pid =~ ^[0-9]+$ ]] && pid_alive "$pid" || return 1
    echo "$pid"
}

sql() { "$client" --no-defaults --protocol=socket -S "$(sock "$1")" -uroot -N -B -e "$2" 2>/dev/null; }
answers() { "$admin" --no-defaults --protocol=socket -S "$(sock "$1")" -uroot --connect-timeout=2 ping >/dev/null 2>&1; }
wsrep_status() { sql "$1" "show global status like '$2'" | awk '{print $2}'; }
synced() {
    [[ $(wsrep_status "$1" wsrep_ready) == ON && $(wsrep_status "$1" wsrep_local_state_comment) == Synced ]]
}

write_cnf() {
    local n=$1 d peers=() m
    d="$(ndir "$n")"
    for m in "${nodes[@]}"; do peers+=("127.0.0.1:$(port_of "$m" 2)"); done
    cat >"$d/my.cnf.tmp" <<CNF
[mysqld]
datadir=$d/data
socket=$(sock "$n")
pid-file=$(pidfile "$n")
log-error=$(errlog "$n")
port=$(port_of "$n" 1)
bind-address=127.0.0.1
skip-name-resolve
character-set-server=utf8mb4
max-connections=200
innodb-buffer-pool-size=32M
innodb-log-file-size=16M
binlog_format=ROW
default_storage_engine=InnoDB
innodb_autoinc_lock_mode=2
wsrep_on=ON
wsrep_provider=$provider
wsrep_cluster_name=$cluster_name
wsrep_cluster_address=gcomm://$(IFS=,; echo "${peers[*]}")
wsrep_node_name=node$n
wsrep_node_address=127.0.0.1:$(port_of "$n" 2)
wsrep_node_incoming_address=127.0.0.1:$(port_of "$n" 1)
wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:$(port_of "$n" 2);ist.recv_addr=127.0.0.1:$(port_of "$n" 3);gcache.size=64M;gcache.recover=no"
wsrep_sst_method=rsync
wsrep_sst_receive_address=127.0.0.1:$(port_of "$n" 4)
CNF
    mv -f "$d/my.cnf.tmp" "$d/my.cnf"
}

prepare_dirs() {
    local n d sub
    install -d -m 711 "$top"
    for n in "${nodes[@]}"; do
        d="$(ndir "$n")"
        install -d -m 711 "$d"
        for sub in data run; do
            [[ -d $d/$sub ]] || install -d -m 700 ${server_user:+-o "$server_user"} "$d/$sub"
        done
    done
    if [[ -n $server_user ]] && ! runuser -u "$server_user" -- test -w "$(ndir 1)/run" -a -x "$(ndir 1)/run"; then
        echo "galera.sh: the $server_user user cannot reach $top (a directory above it is closed);" \
            "choose a state directory it can reach" >&2
        return 1
    fi
    choose_ports
    for n in "${nodes[@]}"; do write_cnf "$n"; done
    if [[ ! -d $(ndir 1)/data/mysql ]]; then
        "$installdb" --defaults-file="$(cnf 1)" ${server_user:+--user="$server_user"} \
            --auth-root-authentication-method=normal --skip-test-db --wsrep-on=OFF \
            >"$(ndir 1)/install.log" 2>&1 || {
            echo "galera.sh: mariadb-install-db failed:" >&2
            cat "$(ndir 1)/install.log" >&2
            return 1
        }
    fi
}

# Starts node N's server in the background; "$@" are extra options.
launch() {
    local n=$1
    shift
    rm -f "$(sock "$n")"
    setsid "$server" --defaults-file="$(cnf "$n")" ${server_user:+--user="$server_user"} "$@" \
        </dev/null >>"$(ndir "$n")/server.out" 2>&1 &
}

wait_synced() {
    local n=$1 i
    for i in $(seq 1 1200); do
        if answers "$n" && synced "$n"; then return 0; fi
        if ((i % 50 == 0)) && ! running_pid "$n" >/dev/null && [[ ! -f $(ndir "$n")/.starting ]]; then break; fi
        sleep 0.1
    done
    echo "galera.sh: node $n did not reach the synced state; its log:" >&2
    tail -n 40 "$(errlog "$n")" >&2 || true
    return 1
}

# The position a crashed node's storage engine committed last, as uuid:seqno, or nothing.
recovered_position() {
    local n=$1 log
    log="$(ndir "$n")/run/recover.log"
    rm -f "$log"
    "$server" --defaults-file="$(cnf "$n")" ${server_user:+--user="$server_user"} \
        --wsrep-recover --log-error="$log" >/dev/null 2>&1 || true
    [[ -f $log ]] || return 0
    sed -n 's/.*WSREP: Recovered position: *\([0-9a-f-]*:-\?[0-9]*\).*/\1/p' "$log" | tail -n 1
}

# Starts node N into a cluster that another node already forms.
join_node() {
    local n=$1 pos grastate
    if running_pid "$n" >/dev/null; then return 0; fi
    grastate="$(ndir "$n")/data/grastate.dat"
    pos=""
    # A node that did not stop cleanly keeps seqno -1 in its state file.
    if [[ -f $grastate ]] && grep -q '^seqno: *-1' "$grastate"; then
        pos="$(recovered_position "$n")"
    fi
    touch "$(ndir "$n")/.starting"
    if [[ -n $pos && $pos != *:-1 ]]; then
        launch "$n" --wsrep-start-position="$pos"
    else
        launch "$n"
    fi
    wait_synced "$n"
    rm -f "$(ndir "$n")/.starting"
}

cluster_size() {
    local n
    for n in "${nodes[@]}"; do
        if answers "$n"; then wsrep_status "$n" wsrep_cluster_size; return 0; fi
    done
    echo 0
}

bootstrap() {
    local grastate
    grastate="$(ndir 1)/data/grastate.dat"
    # Node 1 is stopped last, so its state is the newest; a fixture may bootstrap from it.
    if [[ -f $grastate ]]; then sed -i 's/^safe_to_bootstrap: *0/safe_to_bootstrap: 1/' "$grastate"; fi
    touch "$(ndir 1)/.starting"
    launch 1 --wsrep-new-cluster
    wait_synced 1
    rm -f "$(ndir 1)/.starting"
}

write_env() {
    local n hosts=()
    for n in "${nodes[@]}"; do hosts+=("127.0.0.1:$(port_of "$n" 1)"); done
    {
        echo "HOSTS=$(IFS=,; echo "${hosts[*]}")"
        for n in "${nodes[@]}"; do
            echo "PORT$n=$(port_of "$n" 1)"
            echo "SOCKET$n=$(sock "$n")"
        done
    } >"$envfile.tmp"
    mv -f "$envfile.tmp" "$envfile"
}

do_start() {
    local n any=0
    prepare_dirs
    for n in "${nodes[@]}"; do
        if running_pid "$n" >/dev/null && answers "$n"; then any=$n; break; fi
    done
    if ((any == 0)); then
        for n in "${nodes[@]}"; do stop_node "$n"; done
        bootstrap
    fi
    for n in "${nodes[@]}"; do join_node "$n"; done
    # Loopback TCP clients arrive as 127.0.0.1 (names are not resolved); the grant replicates.
    local first
    for first in "${nodes[@]}"; do answers "$first" && break; done
    sql "$first" "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1'; GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION; FLUSH PRIVILEGES;" >/dev/null
    write_env
}

stop_node() {
    local n=$1 pid i
    if pid="$(running_pid "$n")"; then
        kill -CONT "$pid" 2>/dev/null || true
        kill -TERM "$pid" 2>/dev/null || true
        for i in $(seq 1 600); do
            pid_alive "$pid" || break
            sleep 0.1
        done
        if pid_alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
        while pid_alive "$pid"; do sleep 0.05; done
    fi
    rm -f "$(pidfile "$n")" "$(ndir "$n")/.starting"
}

signal_node() {
    local n=$1 sig=$2 pid
    if pid="$(running_pid "$n")"; then
        kill "-$sig" "$pid"
        if [[ $sig == KILL ]]; then
            while pid_alive "$pid"; do sleep 0.05; done
            rm -f "$(pidfile "$n")"
        fi
    fi
}

node_number() {
    [[ $node_arg =~ ^[123]$ ]] || usage
    echo "$node_arg"
}

case "$cmd" in
start) do_start ;;
stop)
    if [[ -d $top ]]; then
        stop_node 3
        stop_node 2
        stop_node 1
    fi
    ;;
start-node)
    n="$(node_number)"
    prepare_dirs
    if [[ $(cluster_size) == 0 ]]; then
        echo "galera.sh: no node of the cluster runs; start the cluster first" >&2
        exit 1
    fi
    join_node "$n"
    ;;
stop-node) stop_node "$(node_number)" ;;
kill) signal_node "$(node_number)" KILL ;;
pause) signal_node "$(node_number)" STOP ;;
resume) signal_node "$(node_number)" CONT ;;
*) usage ;;
esac
