#!/usr/bin/env bash
# Gives an application directory a database server to talk to.
#   scripts/ensure-database.sh APP_DIR
# When the server configured in APP_DIR/conf/SysInit.ini ([Database] Host, Port; defaults
# localhost:3306) does not answer, a private MariaDB server is started (or reused) in
# APP_DIR/../mariadb-state with tests/servers/mariadb.sh: its root has a random password and
# no TCP login, it never runs as root (a root caller runs it as mysql) and reads or writes
# files only in a directory of its own. The configured account (DBUsername, default root) is
# given access to it from 127.0.0.1; without a configured password it gets a random one.
# Host, Port and that password are written into SysInit.ini (0600); every other line of the
# file stays as it is. Passwords reach the client programs through 0600 option files, never
# their command lines.
# Prints the state directory of the private server on standard output (nothing when the
# configured server answers), so the caller can stop it with tests/servers/mariadb.sh stop.
#   VELMORA_DB_STATE   the private server's state directory
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${1:-}"
if [[ -z "$app" ]]; then
    echo "usage: $0 APP_DIR" >&2
    exit 2
fi
mkdir -p "$app/conf"
app="$(cd "$app" && pwd)"
ini="$app/conf/SysInit.ini"
state="${VELMORA_DB_STATE:-$(dirname "$app")/mariadb-state}"
umask 077

# The value of KEY in [Database] ("" when absent); keys and section names ignore case.
ini_value() {
    [[ -f "$ini" ]] || return 0
    awk -v want="$1" '
        { sub(/\r$/, "") }
        /^[ \t]*\[/ { s = tolower($0); gsub(/[ \t]/, "", s); insec = (s == "[database]"); next }
        insec {
            eq = index($0, "="); if (eq == 0) next
            k = substr($0, 1, eq - 1); gsub(/^[ \t]+|[ \t]+$/, "", k)
            if (tolower(k) == tolower(want)) { v = substr($0, eq + 1); found = 1 }
        }
        END { if (found) print v }
    ' "$ini"
}

host="$(ini_value Host)"; host="${host:-localhost}"
port="$(ini_value Port)"; port="${port:-3306}"
user="$(ini_value DBUsername)"; user="${user:-root}"
password="$(ini_value DBPassword)"

find_bin() {
    local n d
    for n in "$@"; do
        if command -v "$n" >/dev/null 2>&1; then command -v "$n"; return 0; fi
        for d in /usr/sbin /usr/bin; do [[ -x "$d/$n" ]] && { echo "$d/$n"; return 0; }; done
    done
    return 1
}
admin="$(find_bin mariadb-admin mysqladmin)" || { echo "ensure-database: mariadb-admin not found" >&2; exit 1; }
client="$(find_bin mariadb mysql)" || { echo "ensure-database: mariadb client not found" >&2; exit 1; }

# An option file (0600, removed at exit) with the client's login: passwords stay off the
# command line, where every local user could read them.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
option_value() {
    local v="${1//\\/\\\\}"
    printf '"%s"' "${v//\"/\\\"}"
}
printf '[client]\nuser=%s\npassword=%s\n' "$(option_value "$user")" "$(option_value "$password")" \
    >"$scratch/login.cnf"

# A server that answers at all (even refusing the login) is the administrator's choice.
if "$admin" --defaults-file="$scratch/login.cnf" -h "$host" -P "$port" --connect-timeout=3 ping \
    >/dev/null 2>&1; then
    exit 0
fi

# As root the private server runs as mysql, which must be able to reach its state directory:
# one under a closed home (/root) moves to a directory of its own under /var/lib.
if [[ -z ${VELMORA_DB_STATE:-} && $(id -u) -eq 0 ]] && getent passwd mysql >/dev/null; then
    mkdir -p "$state"
    chmod 711 "$state"
    if ! runuser -u mysql -- test -x "$state"; then
        state="/var/lib/velmora-devdb/$(echo -n "$app" | md5sum | cut -c1-12)"
        install -d -m 711 /var/lib/velmora-devdb "$state"
    fi
fi

echo "ensure-database: no database server answers at $host:$port; using a private one in $state" >&2
mkdir -p "$state"
if [[ $(id -u) -eq 0 ]]; then chmod 711 "$state"; else chmod 700 "$state"; fi
VELMORA_MARIADB_PRIVATE=1 bash "$root/tests/servers/mariadb.sh" start "$state" >&2
newport="$(sed -n 's/^PORT=//p' "$state/mariadb.env")"

# The configured account, with a random password when none is configured, may log in over
# TCP from loopback. The statements go in on standard input.
newpassword=""
if [[ -z "$password" ]]; then
    newpassword="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')"
    password="$newpassword"
fi
q_user="${user//\\/\\\\}"; q_user="${q_user//\'/\\\'}"
q_pass="${password//\\/\\\\}"; q_pass="${q_pass//\'/\\\'}"
"$client" --defaults-file="$state/mariadb-admin.cnf" --protocol=socket <<SQL
CREATE USER IF NOT EXISTS '$q_user'@'127.0.0.1' IDENTIFIED BY '$q_pass';
ALTER USER '$q_user'@'127.0.0.1' IDENTIFIED BY '$q_pass';
GRANT ALL PRIVILEGES ON *.* TO '$q_user'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL

# Host, Port (and a new password) of [Database] replaced or added; the file's own line ends
# are kept.
tmp="$(mktemp "$app/conf/.SysInit.ini.XXXXXX")"
chmod 600 "$tmp"
{ [[ -f "$ini" ]] && cat "$ini"; true; } | NEWPASSWORD="$newpassword" awk -v host="127.0.0.1" -v port="$newport" '
    function eolOf(line) { return (line ~ /\r$/) ? "\r" : "" }
    function addMissing() {
        if (!doneHost) printf "Host=%s%s\n", host, eol
        if (!donePort) printf "Port=%s%s\n", port, eol
        if (!donePass && pass != "") printf "DBPassword=%s%s\n", pass, eol
        doneHost = donePort = donePass = 1
    }
    BEGIN { pass = ENVIRON["NEWPASSWORD"] }
    NR == 1 { eol = eolOf($0) }
    {
        line = $0; sub(/\r$/, "", line)
        if (line ~ /^[ \t]*\[/) {
            if (insec) addMissing()
            s = tolower(line); gsub(/[ \t]/, "", s)
            insec = (s == "[database]")
            if (insec) seen = 1
            print; next
        }
        if (insec) {
            eq = index(line, "=")
            if (eq > 0) {
                k = substr(line, 1, eq - 1); gsub(/^[ \t]+|[ \t]+$/, "", k); k = tolower(k)
                if (k == "host") { printf "Host=%s%s\n", host, eolOf($0); doneHost = 1; next }
                if (k == "port") { printf "Port=%s%s\n", port, eolOf($0); donePort = 1; next }
                if (k == "dbpassword" && pass != "") {
                    printf "DBPassword=%s%s\n", pass, eolOf($0); donePass = 1; next
                }
            }
        }
        print
    }
    END {
        if (NR == 0) eol = "\r"
        if (insec) addMissing()
        if (!seen) { printf "[Database]%s\n", eol; addMissing() }
    }
' >"$tmp"
mv -f "$tmp" "$ini"
chmod 600 "$ini"
echo "ensure-database: $ini now points at 127.0.0.1:$newport" >&2
echo "$state"
