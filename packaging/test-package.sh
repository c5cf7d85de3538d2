#!/usr/bin/env bash
# The package test: builds the .deb from the build dir given (scripts/package.sh), checks its
# file list, control data and maintainer scripts, runs lintian (no errors allowed), and
# systemd-analyze verify and security (exposure 4.0 at most) on its unit. As root on a
# machine without the package, it also installs it, checks the user, owners and modes, and
# purges it again, checking that nothing is left.
#   test-package.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?build dir}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

deb="$(VELMORA_PACKAGE_NO_BUILD=1 VELMORA_BUILD_DIR="$build" "$root/scripts/package.sh" "$work/out")"
echo "package: $deb"

# File list: the programs and help under /opt/velmorapro, the unit, desktop entry, icon,
# manual pages, completion; nothing of conf/ or log/ (made by postinst); all owned by root.
dpkg-deb -c "$deb" >"$work/list"
for want in ./opt/velmorapro/bin/VelmoraProService ./opt/velmorapro/bin/VelmoraPro ./opt/velmorapro/bin/velmoractl \
    ./opt/velmorapro/help/ ./lib/systemd/system/velmorapro.service ./usr/share/applications/velmorapro.desktop \
    ./usr/share/icons/hicolor/scalable/apps/velmorapro.svg ./usr/share/man/man1/velmoractl.1.gz \
    ./usr/share/man/man1/VelmoraPro.1.gz ./usr/share/man/man8/VelmoraProService.8.gz \
    ./usr/share/bash-completion/completions/velmoractl ./usr/share/doc/velmorapro/copyright \
    ./usr/share/polkit-1/rules.d/50-velmorapro.rules \
    ./usr/bin/velmoractl; do
    awk '{print $6}' "$work/list" | grep -qxF "$want" || bad "the package lacks $want"
done
[[ $(awk '{print $6}' "$work/list" | grep -c '^./opt/velmorapro/help/.') -gt 0 ]] || bad "no help pages"
awk '{print $6}' "$work/list" | grep -E '^\./opt/velmorapro/(conf|log|spool)' && bad "conf/, log/ or spool/ in the package"
awk '$2 != "root/root" {print}' "$work/list" | grep . && bad "files not owned by root"

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == velmorapro ]] || bad "Package is $(field Package)"
[[ $(field Version) == "$(sed -n 's/^project(VelmoraPro VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ]] ||
    bad "Version is $(field Version)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || bad "Architecture is $(field Architecture)"
for dep in adduser libc6 libmariadb3 libqt6widgets6; do
    field Depends | grep -q "\b$dep\b" || bad "Depends lacks $dep: $(field Depends)"
done
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
grep -q 'adduser --system' "$work/control/postinst" || bad "postinst makes no system user"
# Nothing is started or enabled on install.
if grep -En 'systemctl[^|;]*(start|enable|restart)|deb-systemd-invoke' "$work/control/postinst"; then
    bad "postinst starts or enables the service"
fi

# lintian: no errors (warnings are printed).
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || bad "lintian reports errors"
cat "$work/lintian"

# The unit, from the extracted package (so its ExecStart exists under --root).
dpkg-deb -x "$deb" "$work/root"
unit="$work/root/lib/systemd/system/velmorapro.service"
for line in User=velmorapro Group=velmorapro NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes ProtectHome=yes \
    "AmbientCapabilities=CAP_NET_RAW CAP_NET_BIND_SERVICE" "CapabilityBoundingSet=CAP_NET_RAW CAP_NET_BIND_SERVICE"; do
    grep -qxF "$line" "$unit" || bad "the unit lacks $line"
done
# verify resolves the targets the unit names under the root: give it the system's units.
cp -rn /lib/systemd/system/. "$work/root/lib/systemd/system/" 2>/dev/null || true
if ! systemd-analyze verify --root="$work/root" "$unit" >"$work/verify" 2>&1; then
    bad "systemd-analyze verify: $(cat "$work/verify")"
fi
grep -v "^$" "$work/verify" || echo "systemd-analyze verify: no complaints"
systemd-analyze security --offline=true --root="$work/root" "$unit" >"$work/security" 2>&1 || true
exposure="$(sed -n 's/.*Overall exposure level for velmorapro.service: \([0-9.]*\).*/\1/p' "$work/security")"
echo "exposure: ${exposure:-none}"
if [[ -z $exposure ]] || awk -v e="$exposure" 'BEGIN {exit !(e > 4.0)}'; then
    cat "$work/security" >&2
    bad "exposure ${exposure:-unknown} is above 4.0"
fi

# Install, look, purge: only as root and where the package is not installed.
if [[ $(id -u) -ne 0 ]]; then
    echo "install check skipped: needs root"
elif dpkg-query -W velmorapro >/dev/null 2>&1 || [[ -e /opt/velmorapro ]]; then
    echo "install check skipped: velmorapro is installed here already"
else
    DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/install" 2>&1 || {
        cat "$work/install" >&2
        # Missing dependencies: leave the system as it was.
        dpkg --purge velmorapro >/dev/null 2>&1 || true
        bad "dpkg -i failed"
    }
    if dpkg-query -W velmorapro >/dev/null 2>&1; then
        getent passwd velmorapro >/dev/null || bad "no velmorapro user"
        [[ $(stat -c '%U:%G %a' /opt/velmorapro/conf) == "velmorapro:velmorapro 2770" ]] || bad "conf/: $(stat -c '%U:%G %a' /opt/velmorapro/conf)"
        [[ $(stat -c '%U:%G %a' /opt/velmorapro/log) == "velmorapro:velmorapro 2775" ]] || bad "log/: $(stat -c '%U:%G %a' /opt/velmorapro/log)"
        [[ $(stat -c '%U:%G %a' /opt/velmorapro/conf/SysInit.ini) == "velmorapro:velmorapro 660" ]] ||
            bad "SysInit.ini: $(stat -c '%U:%G %a' /opt/velmorapro/conf/SysInit.ini)"
        velmoractl --version | grep -q '^velmoractl ' || bad "velmoractl is not on the PATH"
        pgrep -u velmorapro >/dev/null && bad "something runs as velmorapro after the install"
        dpkg --purge velmorapro >"$work/purge" 2>&1 || { cat "$work/purge" >&2; bad "dpkg --purge failed"; }
        [[ -e /opt/velmorapro ]] && bad "/opt/velmorapro is left after the purge: $(find /opt/velmorapro | head)"
        [[ -e /lib/systemd/system/velmorapro.service ]] && bad "the unit is left after the purge"
        echo "installed, checked and purged"
    fi
fi
exit "$fail"
