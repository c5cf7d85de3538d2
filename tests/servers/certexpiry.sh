#!/usr/bin/env bash
# nginx on 127.0.0.1 with certificates of a test CA made here, each on its own HTTPS port:
#   SOON_PORT     leaf that expires in 5 days
#   LATER_PORT    leaf that expires in 40 days
#   EXPIRED_PORT  leaf that expired yesterday
#   INTER_PORT    leaf of 40 days issued by an intermediate (sent along) that expires in 10
# and on HTTP_PORT (and every HTTPS port) the pages of the content tests:
#   /status.html  a 200 page with "all systems nominal"
#   /error.html   a 200 page with "Fatal error: database unavailable"
#   /latin1       a page in ISO-8859-1, declared so by its Content-Type
#   /aaaa         1 MiB of "a"
#   /delay/MS     answers after MS milliseconds (proxied to slow_upstream.py)
# Usage: certexpiry.sh start|stop STATE_DIR. Writes STATE_DIR/certexpiry.env with the ports,
# ROOT (the test CA's certificate) and the notAfter date of each certificate in UTC
# (SOON_DATE, LATER_DATE, EXPIRED_DATE, INTER_DATE).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/common-port.sh"
cmd=${1:?start|stop}
state=${2:?state dir}
dir="$state/certexpiry"

stop() {
    stop_pidfile "$dir/nginx.pid"
    stop_pidfile "$dir/upstream.pid"
    rm -f "$state/certexpiry.env"
}

if [[ $cmd == stop ]]; then
    stop
    exit 0
fi

stop
rm -rf "$dir"
mkdir -p "$dir"/{html,temp,logs,ca/newcerts}

ports=()
for _ in 1 2 3 4 5; do
    p=$(free_port)
    while [[ " ${ports[*]} " == *" $p "* ]]; do p=$(free_port); done
    ports+=("$p")
done
http_port=${ports[0]} soon_port=${ports[1]} later_port=${ports[2]} expired_port=${ports[3]} inter_port=${ports[4]}

# --- the test CA and its certificates, with validity periods set to the second ---
now=$(date -u +%s)
stamp() { date -u -d "@$1" +%Y%m%d%H%M%SZ; }
day() { date -u -d "@$1" +%F; }
touch "$dir/ca/index.txt"
echo 1000 > "$dir/ca/serial"
cat > "$dir/ca/ca.cnf" <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
database = $dir/ca/index.txt
new_certs_dir = $dir/ca/newcerts
serial = $dir/ca/serial
default_md = sha256
policy = any_name
unique_subject = no
[ any_name ]
commonName = supplied
CNF
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > "$dir/ca.ext"
printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' \
    > "$dir/leaf.ext"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -days 3650 -subj "/CN=Velmora Expiry Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/root.key" -out "$dir/root.pem" >/dev/null 2>&1

# issue NAME CN ISSUER EXT START END: NAME.pem and NAME.key, signed by ISSUER(.pem/.key).
issue() {
    openssl req "${ec[@]}" -subj "/CN=$2" -keyout "$dir/$1.key" -out "$dir/$1.csr" >/dev/null 2>&1
    openssl ca -batch -notext -config "$dir/ca/ca.cnf" -cert "$dir/$3.pem" -keyfile "$dir/$3.key" \
        -extfile "$dir/$4" -startdate "$(stamp "$5")" -enddate "$(stamp "$6")" \
        -in "$dir/$1.csr" -out "$dir/$1.pem" >/dev/null 2>&1
}
hour=3600 d=86400
soon_end=$((now + 5 * d + hour))
later_end=$((now + 40 * d + hour))
expired_end=$((now - d))
inter_end=$((now + 10 * d + hour))
issue soon localhost root leaf.ext $((now - d)) "$soon_end"
issue later localhost root leaf.ext $((now - d)) "$later_end"
issue expired localhost root leaf.ext $((now - 30 * d)) "$expired_end"
issue inter "Velmora Expiry Test Intermediate" root ca.ext $((now - d)) "$inter_end"
issue interleaf localhost inter leaf.ext $((now - d)) "$later_end"
cat "$dir/interleaf.pem" "$dir/inter.pem" > "$dir/interchain.pem"

# --- pages ---
printf '<html><body><p>Status: all systems nominal</p></body></html>\n' > "$dir/html/status.html"
printf '<html><body><p>Fatal error: database unavailable</p></body></html>\n' > "$dir/html/error.html"
printf '<html><body><p>Gr\xfc\xdfe aus K\xf6ln</p></body></html>\n' > "$dir/html/latin1.bin"
head -c 1048576 /dev/zero | tr '\0' 'a' > "$dir/html/aaaa.bin"

rm -f "$dir/upstream.port"
setsid /usr/bin/python3 "$here/slow_upstream.py" "$dir/upstream.port" >"$dir/logs/upstream.log" 2>&1 </dev/null &
echo $! > "$dir/upstream.pid"
for _ in $(seq 100); do
    [[ -f "$dir/upstream.port" ]] && break
    sleep 0.1
done
[[ -f "$dir/upstream.port" ]] || { cat "$dir/logs/upstream.log" >&2; stop; exit 1; }
upstream_port=$(cat "$dir/upstream.port")

cat > "$dir/pages.conf" <<CONF
root $dir/html;
location = /latin1 { default_type "text/html; charset=ISO-8859-1"; alias $dir/html/latin1.bin; }
location = /aaaa { default_type text/plain; alias $dir/html/aaaa.bin; }
location /delay/ { proxy_pass http://127.0.0.1:$upstream_port; proxy_read_timeout 3600s; proxy_buffering off; }
CONF

tls_server() {
    printf '    server {\n        listen 127.0.0.1:%s ssl;\n        server_name localhost;\n' "$1"
    printf '        ssl_certificate %s;\n        ssl_certificate_key %s;\n' "$2" "$3"
    printf '        include %s/pages.conf;\n    }\n' "$dir"
}
run_as=""
if [[ $(id -u) -eq 0 ]]; then run_as="user root;"; fi
{
    cat <<CONF
$run_as
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 64; }
http {
    access_log $dir/logs/access.log;
    client_body_temp_path $dir/temp/body;
    proxy_temp_path $dir/temp/proxy;
    fastcgi_temp_path $dir/temp/fastcgi;
    uwsgi_temp_path $dir/temp/uwsgi;
    scgi_temp_path $dir/temp/scgi;
    default_type "text/html; charset=utf-8";
    server {
        listen 127.0.0.1:$http_port;
        server_name localhost;
        include $dir/pages.conf;
    }
CONF
    tls_server "$soon_port" "$dir/soon.pem" "$dir/soon.key"
    tls_server "$later_port" "$dir/later.pem" "$dir/later.key"
    tls_server "$expired_port" "$dir/expired.pem" "$dir/expired.key"
    tls_server "$inter_port" "$dir/interchain.pem" "$dir/interleaf.key"
    echo "}"
} > "$dir/nginx.conf"

nginx -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf"
for p in "${ports[@]}"; do
    if ! wait_port "$p"; then
        cat "$dir/logs/error.log" >&2 || true
        stop
        exit 1
    fi
done
cat > "$state/certexpiry.env" <<ENV
HOST=127.0.0.1
PORT=$http_port
HTTP_PORT=$http_port
SOON_PORT=$soon_port
LATER_PORT=$later_port
EXPIRED_PORT=$expired_port
INTER_PORT=$inter_port
ROOT=$dir/root.pem
SOON_DATE=$(day "$soon_end")
LATER_DATE=$(day "$later_end")
EXPIRED_DATE=$(day "$expired_end")
INTER_DATE=$(day "$inter_end")
ENV
