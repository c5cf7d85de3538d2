#!/usr/bin/env bash
# Installs what is missing, builds, prepares an application directory and runs the
# monitoring daemon in the foreground. Ctrl-C stops it, and then the private database server
# it used, if any (VELMORA_KEEP_DATABASE=1 leaves that running).
#   VELMORA_APP_DIR   application directory (default ./var/app)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
./scripts/install-deps.sh
./scripts/build.sh
export VELMORA_APP_DIR="${VELMORA_APP_DIR:-$root/var/app}"

dbstate="$(./scripts/prepare-app.sh "$VELMORA_APP_DIR")"
VELMORA_APP_DIR="$(cd "$VELMORA_APP_DIR" && pwd)"
stop_database() {
    if [[ -n $dbstate && ${VELMORA_KEEP_DATABASE:-0} != 1 ]]; then
        echo "Velmora Pro: stopping the private database server in $dbstate" >&2
        bash "$root/tests/servers/mariadb.sh" stop "$dbstate" || true
    fi
}
trap stop_database EXIT

echo "Velmora Pro: application directory $VELMORA_APP_DIR" >&2
"$VELMORA_APP_DIR/bin/VelmoraProService" &
daemon=$!
# Ctrl-C or a TERM to this script stops the daemon as the service manager would; the script
# waits until it has stored its results and ended, then stops the database.
trap 'kill -TERM "$daemon" 2>/dev/null || true' INT TERM
status=0
while :; do
    wait "$daemon" && status=0 || status=$?
    kill -0 "$daemon" 2>/dev/null || break
done
exit "$status"
