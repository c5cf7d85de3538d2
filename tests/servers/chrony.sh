#!/usr/bin/env bash
# Private time servers for the SNTP check tests: chronyd serving its own clock (-x: it never
# sets the system clock) on 127.0.0.1 at free high UDP ports, with configuration, pid and
# drift files under the state dir and no command port or socket (several instances can run
# side by side). Two instances: one synchronised to its local clock (stratum 8), and one with
# neither sources nor a local reference, which answers "not synchronised" (leap indicator 3,
# stratum 0).
#   chrony.sh start|stop STATE_DIR   -> STATE_DIR/chrony.env: HOST, PORT, PORT_UNSYNCHRONISED
set -euo pipefail
name=chrony
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/morechecks-lib.sh"
usage_and_args "$@"
skip_unless_root chrony "needs root (chronyd refuses to start without it)"

# The instances: pid-file stem and the extra configuration line.
instances=(chrony chrony-unsynchronised)
declare -A extra=([chrony]="local stratum 8" [chrony-unsynchronised]="")

# start_instance STEM PORT
start_instance() {
    local stem="$1" port="$2"
    pidfile="$dir/$stem.pid"
    cat >"$dir/$stem.conf" <<CONF
port $port
bindaddress 127.0.0.1
allow 127.0.0.0/8
${extra[$stem]}
cmdport 0
bindcmdaddress /
pidfile $pidfile
driftfile $dir/$stem.drift
logdir $dir
CONF
    chronyd -x -u root -f "$dir/$stem.conf" -l "$dir/$stem.log"
    if ! wait_for "running_pid >/dev/null" 50; then
        echo "chrony.sh: chronyd ($stem) did not start" >&2
        cat "$dir/$stem.log" >&2 || true
        return 1
    fi
}

do_start() {
    if all_running && [[ -f "$envfile" ]]; then return 0; fi
    stop_all
    local port unsynchronised
    port="$(free_port)"
    start_instance chrony "$port"
    unsynchronised="$(free_port)"
    start_instance chrony-unsynchronised "$unsynchronised"
    write_env "HOST=127.0.0.1" "PORT=$port" "PORT_UNSYNCHRONISED=$unsynchronised"
}

case "$cmd" in
start) do_start ;;
stop) stop_all; rm -f "$envfile" ;;
*) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
