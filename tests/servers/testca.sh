#!/usr/bin/env bash
# Makes a test CA and a certificate it signed for 127.0.0.1 / localhost, once:
#   testca.sh DIR -> DIR/ca.pem (the CA), DIR/leaf.pem and DIR/leaf-key.pem (the server's)
set -euo pipefail
dir="$1"
mkdir -p "$dir"
if [[ ! -s "$dir/ca.pem" || ! -s "$dir/leaf.pem" || ! -s "$dir/leaf-key.pem" ]]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Velmora Test CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$dir/ca-key.pem" -out "$dir/ca.pem" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$dir/leaf-key.pem" \
        -out "$dir/leaf.csr" >/dev/null 2>&1
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        >"$dir/leaf.ext"
    openssl x509 -req -in "$dir/leaf.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca-key.pem" -CAcreateserial \
        -days 3650 -extfile "$dir/leaf.ext" -out "$dir/leaf.pem" >/dev/null 2>&1
fi
