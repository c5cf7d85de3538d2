#!/usr/bin/env bash
# Prepares an application directory for the programs of a build:
#   scripts/prepare-app.sh APP_DIR
# bin/ gets VelmoraProService, VelmoraPro and velmoractl as small wrappers that run the
# build's programs with APP_DIR as their application directory, so each works from any
# terminal and picks up every rebuild. conf/, log/ and spool/ are made closed to others (0700:
# the settings hold the database password), help/ gets the help pages, and
# scripts/ensure-database.sh gives the directory a database server (its state directory is
# printed when it is a private one).
#   VELMORA_BUILD_DIR   the build whose programs are run (default ./build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${1:?usage: $0 APP_DIR}"
build="${VELMORA_BUILD_DIR:-$root/build}"
build="$(cd "$build" && pwd)"

install -d -m 755 "$app" "$app/bin" "$app/help"
app="$(cd "$app" && pwd)"
for d in conf log spool; do
    [[ -d $app/$d ]] || install -d -m 700 "$app/$d"
done

# A word for a shell script: single quotes, with each quote inside closed and reopened.
quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

for prog in service/VelmoraProService console/VelmoraPro cli/velmoractl; do
    name="${prog#*/}"
    [[ -x $build/$prog ]] || { echo "prepare-app: $build/$prog is not built" >&2; exit 1; }
    tmp="$(mktemp "$app/bin/.$name.XXXXXX")"
    printf '#!/bin/sh\n# %s of the build in %s, with this directory above bin/ as its application directory.\nVELMORA_APP_DIR=%s exec %s "$@"\n' \
        "$name" "$build" "$(quoted "$app")" "$(quoted "$build/$prog")" >"$tmp"
    chmod 755 "$tmp"
    # A link left by an older version is replaced, not written through.
    mv -fT "$tmp" "$app/bin/$name"
done
cp -rf "$root"/help/. "$app/help/"

"$root/scripts/ensure-database.sh" "$app"
