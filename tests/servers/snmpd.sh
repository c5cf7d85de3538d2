#!/usr/bin/env bash
# snmpd on 127.0.0.1 with one free UDP port, for the SNMP check: a v1/v2c read community and
# v3 users (SHA/AES, SHA-512/AES-256, MD5/DES, MD5 without privacy), and fixed system values (sysLocation,
# sysContact, sysServices 72). Private configuration and persistent directory; no MIB files.
#   snmpd.sh start|stop STATE_DIR
#   -> STATE_DIR/snmpd.env: PORT, COMMUNITY, V3_USER, V3_AUTH_PASSWORD, V3_PRIV_PASSWORD,
#      V3_STRONG_USER, V3_STRONG_PASSWORD, V3_MD5_USER, V3_MD5_PASSWORD, V3_DES_USER,
#      V3_DES_PASSWORD, LOCATION
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common-port.sh"
cmd="$1"
state="$(mkdir -p "$2" && cd "$2" && pwd)"
dir="$state/snmpd"
env="$state/snmpd.env"
community=velmoraread
user=checkuser
authpass=checkauth123
privpass=checkpriv456
strong=strongcheck
strongpass=strongpass789
md5user=md5check
md5pass=md5pass1234
desuser=descheck
despass=despass5678
location="Velmora test rack 7"

stop() {
    stop_pidfile "$dir/pid"
    rm -f "$env"
}

case "$cmd" in
start)
    stop
    rm -rf "$dir/persist"
    mkdir -p "$dir/persist"
    port="$(free_port)"
    cat >"$dir/snmpd.conf" <<CONF
rocommunity $community 127.0.0.1
createUser $user SHA "$authpass" AES "$privpass"
rouser $user priv
createUser $strong SHA-512 "$strongpass" AES256 "$strongpass"
rouser $strong priv
createUser $md5user MD5 "$md5pass"
rouser $md5user auth
createUser $desuser MD5 "$despass" DES "$despass"
rouser $desuser priv
sysLocation $location
sysContact ops@example.test
sysServices 72
CONF
    # -C: only this configuration; -f: foreground; -Lf: log to a file.
    SNMP_PERSISTENT_DIR="$dir/persist" MIBS="" MIBDIRS="" setsid /usr/sbin/snmpd -f -C -c "$dir/snmpd.conf" \
        -Lf "$dir/server.log" -p "$dir/snmpd.pid" "udp:127.0.0.1:$port" >"$dir/stdout.log" 2>&1 </dev/null &
    echo $! >"$dir/pid"
    # Ready once it answers a GET of sysServices.0.
    for _ in $(seq 100); do
        if snmpget -v2c -c "$community" -t 0.2 -r 0 -On -Ovq "udp:127.0.0.1:$port" 1.3.6.1.2.1.1.7.0 2>/dev/null |
            grep -q 72; then
            break
        fi
        sleep 0.1
    done
    snmpget -v2c -c "$community" -t 0.5 -r 1 -On "udp:127.0.0.1:$port" 1.3.6.1.2.1.1.7.0 >/dev/null 2>&1 ||
        { cat "$dir/server.log" "$dir/stdout.log" >&2; stop; exit 1; }
    {
        printf 'PORT=%s\nCOMMUNITY=%s\n' "$port" "$community"
        printf 'V3_USER=%s\nV3_AUTH_PASSWORD=%s\nV3_PRIV_PASSWORD=%s\n' "$user" "$authpass" "$privpass"
        printf 'V3_STRONG_USER=%s\nV3_STRONG_PASSWORD=%s\n' "$strong" "$strongpass"
        printf 'V3_MD5_USER=%s\nV3_MD5_PASSWORD=%s\n' "$md5user" "$md5pass"
        printf 'V3_DES_USER=%s\nV3_DES_PASSWORD=%s\n' "$desuser" "$despass"
        printf 'LOCATION=%s\n' "$location"
    } >"$env"
    ;;
stop) stop ;;
*) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
