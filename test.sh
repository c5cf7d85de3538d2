#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. The real servers the
# integration tests need are started and stopped by CTest itself (fixtures). Extra arguments
# go to ctest (e.g. -L unit). After the run, the reason of every skipped test is listed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
./scripts/install-deps.sh
./scripts/build.sh
build="${VELMORA_BUILD_DIR:-$root/build}"
cd "$build"
printed="$(mktemp)"
trap 'rm -f "$printed"' EXIT
set +e
ctest --output-on-failure --no-tests=error "$@" | tee "$printed"
status=${PIPESTATUS[0]}
set -e
"$root/scripts/skip-reasons.sh" "$build" "$printed" || true
exit "$status"
