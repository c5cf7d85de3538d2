#!/usr/bin/env bash
# A Prometheus server on 127.0.0.1 that scrapes one target every second: the metrics endpoint
# a test starts on TARGET_PORT with the bearer TOKEN. Usage: prometheus.sh start|stop STATE_DIR
# Writes STATE_DIR/prometheus.env: PORT (Prometheus' own web API), TARGET_PORT, TOKEN.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/common-port.sh"
cmd=${1:?start|stop}
state=${2:?state dir}
dir="$state/prometheus"

stop() {
    stop_pidfile "$dir/prometheus.pid"
    rm -f "$state/prometheus.env"
}

if [[ $cmd == stop ]]; then
    stop
    exit 0
fi

stop
rm -rf "$dir"
mkdir -p "$dir/data"
port=$(free_port)
target_port=$(free_port)
while [[ $target_port == "$port" ]]; do target_port=$(free_port); done
token="scrape-$RANDOM$RANDOM"

cat > "$dir/prometheus.yml" <<CONF
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: velmora
    authorization:
      type: Bearer
      credentials: $token
    static_configs:
      - targets: ["127.0.0.1:$target_port"]
CONF
setsid prometheus --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/data" \
    --web.listen-address="127.0.0.1:$port" --log.level=warn \
    >"$dir/prometheus.log" 2>&1 </dev/null &
echo $! > "$dir/prometheus.pid"
if ! wait_port "$port" 300; then
    cat "$dir/prometheus.log" >&2 || true
    stop
    exit 1
fi
printf 'HOST=127.0.0.1\nPORT=%s\nTARGET_PORT=%s\nTOKEN=%s\nLOG=%s\n' "$port" "$target_port" \
    "$token" "$dir/prometheus.log" > "$state/prometheus.env"
