#!/usr/bin/env bash
# nginx on 127.0.0.1 with an HTTP and an HTTPS port (self-signed certificate made here) and
# the pages the URL check tests use. Usage: nginx.sh start|stop STATE_DIR
# Writes STATE_DIR/nginx.env: PORT (HTTP), TLS_PORT, CERT (the certificate, usable as root),
# USER / PASSWORD of the basic-auth page, COOKIE the cookie the guarded page wants,
# CHAIN_PORT an HTTPS port whose certificate is issued by an intermediate CA (sent along) under
# the test root CHAIN_ROOT.
# /delay/MS and /delay/MS/hops/N are proxied to a slow upstream (slow_upstream.py): the
# answer's head comes only after MS milliseconds, and N redirects of that pace lead to the page.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/common-port.sh"
cmd=${1:?start|stop}
state=${2:?state dir}
dir="$state/nginx"

stop() {
    stop_pidfile "$dir/nginx.pid"
    stop_pidfile "$dir/upstream.pid"
    rm -f "$state/nginx.env"
}

if [[ $cmd == stop ]]; then
    stop
    exit 0
fi

stop
rm -rf "$dir"
mkdir -p "$dir"/{html/auth,html/chain,temp,logs}
http_port=$(free_port)
tls_port=$(free_port)
while [[ $tls_port == "$http_port" ]]; do tls_port=$(free_port); done
chain_port=$(free_port)
while [[ $chain_port == "$http_port" || $chain_port == "$tls_port" ]]; do chain_port=$(free_port); done

openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
# A test root, an intermediate CA under it and a server certificate issued by the intermediate.
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > "$dir/ca.ext"
printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$dir/leaf.ext"
openssl req -x509 "${ec[@]}" -days 30 -subj "/CN=Velmora Test Root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout "$dir/root.key" -out "$dir/root.pem" >/dev/null 2>&1
openssl req "${ec[@]}" -subj "/CN=Velmora Test Intermediate" -keyout "$dir/inter.key" -out "$dir/inter.csr" >/dev/null 2>&1
openssl x509 -req -in "$dir/inter.csr" -CA "$dir/root.pem" -CAkey "$dir/root.key" -set_serial 2 -days 30 \
    -extfile "$dir/ca.ext" -out "$dir/inter.pem" >/dev/null 2>&1
openssl req "${ec[@]}" -subj /CN=localhost -keyout "$dir/leaf.key" -out "$dir/leaf.csr" >/dev/null 2>&1
openssl x509 -req -in "$dir/leaf.csr" -CA "$dir/inter.pem" -CAkey "$dir/inter.key" -set_serial 3 -days 30 \
    -extfile "$dir/leaf.ext" -out "$dir/leaf.pem" >/dev/null 2>&1
cat "$dir/leaf.pem" "$dir/inter.pem" > "$dir/chain.pem"
printf 'checker:%s\n' "$(openssl passwd -apr1 'Se cret')" > "$dir/htpasswd"

echo 'hello from the test server' > "$dir/html/index.html"
echo 'the end of the chain' > "$dir/html/ok.html"
echo 'inside the protected area' > "$dir/html/auth/index.html"
head -c 200000 /dev/zero | tr '\0' 'x' > "$dir/html/big.txt"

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
absolute_redirect off;
location = /notmodified { return 304; }
location = /chain/1 { return 302 /chain/2; }
location = /chain/2 { return 302 /chain/3; }
location = /chain/3 { return 302 /ok.html; }
location = /loop { return 302 /loop; }
location = /created { add_header Location /ok.html always; return 201 "made\n"; }
location /auth/ { auth_basic "Velmora test"; auth_basic_user_file $dir/htpasswd; }
location = /cookie {
    default_type text/plain;
    if (\$cookie_session != "opensesame") { return 403; }
    return 200 "cookie accepted\n";
}
location = /slow { alias $dir/html/big.txt; limit_rate 1; limit_rate_after 0; }
location = /trickle { alias $dir/html/big.txt; limit_rate 2k; limit_rate_after 0; }
location = /method { default_type text/plain; return 200 "\$request_method\n"; }
location = /to-http { return 302 http://127.0.0.1:$http_port/v_same.xml; }
location = /to-https { return 302 https://127.0.0.1:$tls_port/v_same.xml; }
location /delay/ { proxy_pass http://127.0.0.1:$upstream_port; proxy_read_timeout 3600s; proxy_buffering off; }
CONF

# As root the workers stay root too (they read the pages under a private state directory);
# an ordinary user's nginx runs as that user anyway.
run_as=""
if [[ $(id -u) -eq 0 ]]; then run_as="user root;"; fi
cat > "$dir/nginx.conf" <<CONF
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
    default_type text/html;
    server {
        listen 127.0.0.1:$http_port;
        server_name localhost;
        include $dir/pages.conf;
    }
    server {
        listen 127.0.0.1:$tls_port ssl;
        server_name localhost;
        ssl_certificate $dir/cert.pem;
        ssl_certificate_key $dir/key.pem;
        include $dir/pages.conf;
    }
    server {
        listen 127.0.0.1:$chain_port ssl;
        server_name localhost;
        ssl_certificate $dir/chain.pem;
        ssl_certificate_key $dir/leaf.key;
        include $dir/pages.conf;
    }
}
CONF

nginx -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf"
if ! wait_port "$http_port" || ! wait_port "$tls_port" || ! wait_port "$chain_port"; then
    cat "$dir/logs/error.log" >&2 || true
    stop
    exit 1
fi
cat > "$state/nginx.env" <<ENV
HOST=127.0.0.1
PORT=$http_port
TLS_PORT=$tls_port
CERT=$dir/cert.pem
USER=checker
PASSWORD=Se cret
COOKIE=opensesame
CHAIN_PORT=$chain_port
CHAIN_ROOT=$dir/root.pem
LOG=$dir/logs/access.log
ENV
