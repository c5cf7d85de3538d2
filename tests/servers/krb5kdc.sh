#!/usr/bin/env bash
# A private Kerberos realm on 127.0.0.1 (MIT krb5kdc) for the WMI check tests: its own
# krb5.conf and kdc.conf, database, a user principal with a password and the keytab of the
# WS-Management fixture's HTTP service, all under STATE_DIR/krb5kdc.
#   krb5kdc.sh start|stop STATE_DIR -> STATE_DIR/krb5kdc.env: KRB5_CONFIG, KRB5_KDC_PROFILE,
#   REALM, KDC_PORT, KRB_USER, KRB_PASSWORD, KEYTAB (HTTP/127.0.0.1 and HTTP/localhost)
set -euo pipefail
name=krb5kdc
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/morechecks-lib.sh"
usage_and_args "$@"

realm=VELMORA.TEST
user=wmikrb
password='Krb-pass-1'

do_start() {
    if running_pid >/dev/null && [[ -f "$envfile" ]]; then return 0; fi
    stop_by_pidfile
    rm -rf "${dir:?}"/db "$dir"/*.keytab "$dir"/*.conf
    mkdir -p "$dir/db"
    local port
    port="$(free_port)"
    cat >"$dir/krb5.conf" <<CONF
[libdefaults]
    default_realm = $realm
    dns_lookup_kdc = false
    dns_lookup_realm = false
    rdns = false
    dns_canonicalize_hostname = false
    udp_preference_limit = 1
    default_ccache_name = FILE:$dir/ccache
[realms]
    $realm = {
        kdc = 127.0.0.1:$port
    }
[domain_realm]
    127.0.0.1 = $realm
    localhost = $realm
CONF
    cat >"$dir/kdc.conf" <<CONF
[kdcdefaults]
    kdc_listen = 127.0.0.1:$port
    kdc_tcp_listen = 127.0.0.1:$port
[realms]
    $realm = {
        database_name = $dir/db/principal
        key_stash_file = $dir/db/stash
        acl_file = $dir/kadm5.acl
        kdc_listen = 127.0.0.1:$port
        kdc_tcp_listen = 127.0.0.1:$port
        supported_enctypes = aes256-cts-hmac-sha1-96:normal aes128-cts-hmac-sha1-96:normal
        max_life = 10h
    }
[logging]
    kdc = FILE:$dir/kdc.log
CONF
    : >"$dir/kadm5.acl"
    export KRB5_CONFIG="$dir/krb5.conf" KRB5_KDC_PROFILE="$dir/kdc.conf"
    # The realm's tools write into setup.log; when one fails, the log says why.
    trap 'echo "krb5kdc.sh: setting up the realm failed at line $LINENO; its log:" >&2; cat "$dir/setup.log" >&2' ERR
    kdb5_util create -s -r "$realm" -P "master-$RANDOM$RANDOM" >"$dir/setup.log" 2>&1
    kadmin.local -r "$realm" -q "addprinc +requires_preauth -pw $password $user" >>"$dir/setup.log" 2>&1
    kadmin.local -r "$realm" -q "addprinc -randkey HTTP/127.0.0.1" >>"$dir/setup.log" 2>&1
    kadmin.local -r "$realm" -q "addprinc -randkey HTTP/localhost" >>"$dir/setup.log" 2>&1
    kadmin.local -r "$realm" -q "ktadd -k $dir/http.keytab HTTP/127.0.0.1 HTTP/localhost" >>"$dir/setup.log" 2>&1
    krb5kdc -n -r "$realm" >>"$dir/kdc.out" 2>&1 &
    echo $! >"$pidfile"
    if ! wait_for "tcp_in_use $port" 50; then
        echo "krb5kdc.sh: the KDC did not start" >&2
        cat "$dir/setup.log" "$dir/kdc.out" "$dir/kdc.log" >&2 || true
        stop_by_pidfile
        return 1
    fi
    write_env "KRB5_CONFIG=$dir/krb5.conf" "KRB5_KDC_PROFILE=$dir/kdc.conf" "REALM=$realm" \
        "KDC_PORT=$port" "KRB_USER=$user" "KRB_PASSWORD=$password" "KEYTAB=$dir/http.keytab"
}

case "$cmd" in
start) do_start ;;
stop) stop_by_pidfile; rm -f "$envfile" ;;
*) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
