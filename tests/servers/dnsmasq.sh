#!/usr/bin/env bash
# Private name servers for the DNS check tests: dnsmasq on 127.0.0.1 at free high ports,
# answering from their own records only (A and PTR for names under velmora.test, NXDOMAIN for
# other names there), never forwarding. The name big.velmora.test carries 4,060 addresses
# (10.0.0.0 upwards): a reply of about 65 KB. Two instances with the same records: the first
# sends UDP replies of at most dnsmasq's default EDNS0 size, so big.velmora.test comes
# truncated and needs TCP; the second sends UDP replies of up to 65,535 bytes.
#   dnsmasq.sh start|stop STATE_DIR   -> STATE_DIR/dnsmasq.env: HOST, PORT, PORT_LARGE_UDP
set -euo pipefail
name=dnsmasq
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/morechecks-lib.sh"
usage_and_args "$@"

# The instances: pid-file stem and the extra configuration line.
instances=(dnsmasq dnsmasq-large-udp)
declare -A extra=([dnsmasq]="" [dnsmasq-large-udp]="edns-packet-max=65535")

big_hosts() {
    local i
    for ((i = 0; i < 4060; i++)); do
        printf '10.0.%d.%d big.velmora.test\n' $((i / 256)) $((i % 256))
    done
}

# start_instance STEM PORT
start_instance() {
    local stem="$1" port="$2"
    pidfile="$dir/$stem.pid"
    cat >"$dir/$stem.conf" <<CONF
port=$port
listen-address=127.0.0.1
bind-interfaces
no-resolv
no-hosts
no-poll
user=root
group=root
pid-file=$pidfile
log-facility=$dir/$stem.log
log-queries
local=/velmora.test/
host-record=www.velmora.test,127.0.0.10
host-record=mail.velmora.test,127.0.0.20
addn-hosts=$dir/big.hosts
${extra[$stem]}
CONF
    rm -f "$dir/$stem.log"
    dnsmasq --conf-file="$dir/$stem.conf"
    if ! wait_for "running_pid >/dev/null" 50; then
        echo "dnsmasq.sh: dnsmasq ($stem) did not start" >&2
        cat "$dir/$stem.log" >&2 || true
        return 1
    fi
}

# Waits until instance STEM has read the big hosts file: it answers nothing before (reading
# 4,060 addresses of one name takes it a few seconds).
wait_loaded() {
    local stem="$1"
    if ! wait_for "grep -q 'big.hosts - 4060 names' '$dir/$stem.log' 2>/dev/null" 600; then
        echo "dnsmasq.sh: dnsmasq ($stem) did not read its hosts file" >&2
        cat "$dir/$stem.log" >&2 || true
        return 1
    fi
}

do_start() {
    if all_running && [[ -f "$envfile" ]]; then return 0; fi
    stop_all
    big_hosts >"$dir/big.hosts"
    local port large
    port="$(free_port)"
    start_instance dnsmasq "$port"
    large="$(free_port)"
    start_instance dnsmasq-large-udp "$large"
    wait_loaded dnsmasq
    wait_loaded dnsmasq-large-udp
    write_env "HOST=127.0.0.1" "PORT=$port" "PORT_LARGE_UDP=$large"
}

case "$cmd" in
start) do_start ;;
stop) stop_all; rm -f "$envfile" ;;
*) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
