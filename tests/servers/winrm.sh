#!/usr/bin/env bash
# The fixture WS-Management endpoint of the WMI check tests (winrm_fixture.py) on 127.0.0.1:
# HTTP with Negotiate (NTLM users from an NTLM user file, Kerberos with the keytab of the
# private realm of krb5kdc.sh, started here too) and sealed messages, and HTTPS with Basic.
#   winrm.sh start|stop STATE_DIR -> STATE_DIR/winrm.env: HOST, PORT, TLS_PORT, CA_FILE, USER,
#   PASSWORD, NTLM_DOMAIN, KRB5_CONFIG, REALM, KRB_USER, KRB_PASSWORD, LOG (the fixture's log)
set -euo pipefail
name=winrm
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/morechecks-lib.sh"
usage_and_args "$@"

do_start() {
    if running_pid >/dev/null && [[ -f "$envfile" ]]; then return 0; fi
    stop_by_pidfile
    bash "$here/krb5kdc.sh" start "$state"
    # shellcheck disable=SC1091
    source "$state/krb5kdc.env"
    bash "$here/testcert.sh" "$dir/tls"
    # DOMAIN:user:password; an empty domain matches a user given without one.
    printf '%s\n' "VELMORA:wmiadmin:wmipass" ":wmiadmin:wmipass" >"$dir/ntlm-users"
    local port tls_port
    port="$(free_port)"
    tls_port="$(free_port)"
    while [[ $tls_port == "$port" ]]; do tls_port="$(free_port)"; done
    NTLM_USER_FILE="$dir/ntlm-users" KRB5_CONFIG="$KRB5_CONFIG" KRB5_KTNAME="FILE:$KEYTAB" \
        KRB5RCACHETYPE=none \
        /usr/bin/python3 "$here/winrm_fixture.py" "$port" --tls-port "$tls_port" \
        --cert "$dir/tls/cert.pem" --key "$dir/tls/key.pem" >"$dir/winrm.log" 2>&1 &
    echo $! >"$pidfile"
    if ! wait_for "tcp_in_use $port && tcp_in_use $tls_port" 50; then
        echo "winrm.sh: fixture did not start" >&2
        cat "$dir/winrm.log" >&2 || true
        stop_by_pidfile
        return 1
    fi
    write_env "HOST=127.0.0.1" "PORT=$port" "TLS_PORT=$tls_port" "CA_FILE=$dir/tls/cert.pem" \
        "USER=wmiadmin" "PASSWORD=wmipass" "NTLM_DOMAIN=VELMORA" "KRB5_CONFIG=$KRB5_CONFIG" \
        "REALM=$REALM" "KRB_USER=$KRB_USER" "KRB_PASSWORD=$KRB_PASSWORD" "LOG=$dir/winrm.log"
}

case "$cmd" in
start) do_start ;;
stop)
    stop_by_pidfile
    rm -f "$envfile"
    bash "$here/krb5kdc.sh" stop "$state"
    ;;
*) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
