#!/usr/bin/env bash
# The package test: builds the .deb from the build dir given (scripts/package.sh), checks its
# file list with owners and modes, control data and maintainer scripts, runs lintian (no
# errors, no warnings), and systemd-analyze verify and security (exposure 4.0 at most) on its
# unit. As root, it runs the maintainer scripts against a scratch root (DPKG_ROOT) with
# stand-in user and group names: the modes they give, an administrator's statoverride kept,
# and symlinks planted by the group left alone. Only with VELMORA_TEST_INSTALL=1 (a machine
# to throw away), as root and without the package present, it also installs it on this
# machine, checks the user, owners and modes, and purges it again.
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
# Modes: programs 0755, every other file 0644, directories 0755, links 0777; nothing else.
while read -r perms _ _ _ _ name _; do
    case "$perms" in
    d*) want=drwxr-xr-x ;;
    l*) want=lrwxrwxrwx ;;
    *) case "$name" in ./opt/velmorapro/bin/*) want=-rwxr-xr-x ;; *) want=-rw-r--r-- ;; esac ;;
    esac
    [[ $perms == "$want" ]] || bad "$name is $perms, not $want"
done <"$work/list"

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

# The maintainer scripts: POSIX sh that parses; the service is stopped through the helpers
# that honour the local policy, never by systemctl itself.
for s in postinst prerm postrm; do
    sh -n "$work/control/$s" || bad "$s does not parse"
done
grep -En 'systemctl[^|;]*(stop|start|enable|disable|restart)' "$work/control/prerm" "$work/control/postrm" &&
    bad "a maintainer script calls systemctl for more than daemon-reload"
# Nothing inside conf/ is changed by owner or mode: the group may have replaced any of it.
grep -En '(chown|chmod)[^#]*SysInit|(chown|chmod) .*-R' "$work/control/postinst" &&
    bad "postinst changes the owner or mode of what the group can replace"

# lintian: no errors and no warnings.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
    bad "lintian reports errors or warnings"
cat "$work/lintian"

dpkg-deb -x "$deb" "$work/root"
# The polkit rule: JavaScript that parses, granting start and stop of this unit only.
rules="$work/root/usr/share/polkit-1/rules.d/50-velmorapro.rules"
if command -v node >/dev/null; then
    cp "$rules" "$work/rules.js"
    node --check "$work/rules.js" 2>"$work/rules.err" || bad "the polkit rule does not parse: $(cat "$work/rules.err")"
fi
grep -q '"velmorapro.service"' "$rules" && grep -q 'isInGroup("velmorapro")' "$rules" ||
    bad "the polkit rule is not limited to the unit and the group"

# The unit, from the extracted package (so its ExecStart exists under --root).
unit="$work/root/lib/systemd/system/velmorapro.service"
for line in User=velmorapro Group=velmorapro UMask=0007 LimitCORE=0 NoNewPrivileges=yes ProtectSystem=strict \
    PrivateTmp=yes ProtectHome=yes \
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


# The maintainer scripts against a scratch root: DPKG_ROOT points them there (as dpkg does
# for an installation into another root), and the daemon's user and group are stand-ins that
# exist on every Debian system, so nothing is added to this machine.
if [[ $(id -u) -ne 0 ]]; then
    echo "maintainer scripts check skipped: needs root (they set owners)"
else
    su_user=nobody su_group=nogroup
    getent group "$su_group" >/dev/null || su_group="$(id -gn nobody)"
    mkdir -p "$work/scripts"
    for s in postinst prerm postrm; do
        sed -e "s/^user=velmorapro\$/user=$su_user/" -e "s/^group=velmorapro\$/group=$su_group/" \
            "$work/control/$s" >"$work/scripts/$s"
    done
    grep -qx "group=$su_group" "$work/scripts/postinst" || bad "postinst names its group other than by group="
    # A scratch root holding the package's files and an empty dpkg database.
    fresh_root() {
        local r="$work/sroot-$1"
        rm -rf "$r"
        mkdir -p "$r/var/lib/dpkg"
        : >"$r/var/lib/dpkg/statoverride"
        dpkg-deb -x "$deb" "$r"
        echo "$r"
    }
    run_script() {
        local r=$1 s=$2
        shift 2
        DPKG_ROOT="$r" sh "$work/scripts/$s" "$@" >"$work/script.out" 2>&1 ||
            { cat "$work/script.out" >&2; bad "$s $* failed in $r"; }
    }
    # Owner, group, mode, link target and content of a path (without following a link).
    fingerprint() {
        if [[ -L $1 ]]; then
            echo "link -> $(readlink "$1")"
        elif [[ -f $1 ]]; then
            echo "$(stat -c '%U:%G %a %i' "$1") $(md5sum <"$1")"
        elif [[ -e $1 ]]; then
            stat -c '%F %U:%G %a %i' "$1"
        else
            echo missing
        fi
    }
    modes() { stat -c '%U:%G %a' "$1" 2>&1; }

    # A first install: the directories and an empty settings file, root's and the group's.
    r="$(fresh_root first)"
    app="$r/opt/velmorapro"
    run_script "$r" postinst configure
    for d in conf log spool; do
        [[ $(modes "$app/$d") == "root:$su_group 2770" ]] || bad "first install: $d/ is $(modes "$app/$d")"
        DPKG_ROOT="$r" dpkg-statoverride --list "/opt/velmorapro/$d" >/dev/null || bad "no statoverride for $d/"
    done
    [[ $(modes "$app/conf/SysInit.ini") == "root:$su_group 660" ]] ||
        bad "first install: SysInit.ini is $(modes "$app/conf/SysInit.ini")"
    [[ -s $app/conf/SysInit.ini ]] && bad "first install: SysInit.ini is not empty"
    [[ -e $app/.SysInit.ini.new ]] && bad "first install: the new settings file is left beside conf/"
    # Every file and directory the scripts made, with its mode: nothing else appeared.
    (cd "$r" && find opt/velmorapro -path opt/velmorapro/bin -prune -o -path opt/velmorapro/help -prune -o \
        -printf '%p %u:%g %m\n' | sort) >"$work/made"
    printf '%s\n' "opt/velmorapro root:root 755" \
        "opt/velmorapro/conf root:$su_group 2770" "opt/velmorapro/conf/SysInit.ini root:$su_group 660" \
        "opt/velmorapro/log root:$su_group 2770" \
        "opt/velmorapro/spool root:$su_group 2770" | sort >"$work/made.want"
    diff -u "$work/made.want" "$work/made" >&2 || bad "the files postinst makes differ (above)"

    # An upgrade: the settings the programs saved keep owner, mode and content.
    printf '[Database]\r\nDBPassword=secret\r\n' >"$app/conf/SysInit.ini.saved"
    chown "$su_user:$su_group" "$app/conf/SysInit.ini.saved"
    chmod 600 "$app/conf/SysInit.ini.saved"
    mv "$app/conf/SysInit.ini.saved" "$app/conf/SysInit.ini"
    before="$(fingerprint "$app/conf/SysInit.ini")"
    run_script "$r" postinst configure 1.0.0
    [[ $(fingerprint "$app/conf/SysInit.ini") == "$before" ]] ||
        bad "upgrade: SysInit.ini changed: $before -> $(fingerprint "$app/conf/SysInit.ini")"

    # Symlinks the group planted (in conf/, in log/, and conf/ itself from an older layout in a
    # root made by hand): left alone, their targets unchanged, nothing created through them.
    target="$work/root-only"
    printf 'root secret\n' >"$target"
    chmod 600 "$target"
    mkdir -m 700 "$work/elsewhere"
    r="$(fresh_root planted)"
    app="$r/opt/velmorapro"
    mkdir -p "$app/conf" "$app/log"
    chown "$su_user:$su_group" "$app/conf" "$app/log"
    chmod 2770 "$app/conf" "$app/log"
    ln -s "$target" "$app/conf/SysInit.ini"
    ln -s "$target" "$app/log/system_2026-12-13.log"
    target_before="$(fingerprint "$target")"
    elsewhere_before="$(fingerprint "$work/elsewhere")"
    run_script "$r" postinst configure 1.0.0
    for l in conf/SysInit.ini log/system_2026-12-13.log; do
        [[ $(fingerprint "$app/$l") == "link -> $target" ]] || bad "planted $l: $(fingerprint "$app/$l")"
    done
    [[ $(fingerprint "$target") == "$target_before" ]] ||
        bad "the target of a planted symlink changed: $target_before -> $(fingerprint "$target")"
    r="$(fresh_root conflink)"
    app="$r/opt/velmorapro"
    ln -s "$work/elsewhere" "$app/conf"
    run_script "$r" postinst configure
    [[ $(fingerprint "$app/conf") == "link -> $work/elsewhere" ]] || bad "conf/ as a symlink: $(fingerprint "$app/conf")"
    [[ $(fingerprint "$work/elsewhere") == "$elsewhere_before" ]] || bad "the directory conf/ pointed to changed"
    [[ -z $(ls -A "$work/elsewhere") ]] || bad "postinst created files through the conf/ symlink: $(ls -A "$work/elsewhere")"

    # An administrator's own statoverride for log/ is kept, at install and at upgrade.
    r="$(fresh_root override)"
    app="$r/opt/velmorapro"
    DPKG_ROOT="$r" dpkg-statoverride --add root "$su_group" 2750 /opt/velmorapro/log
    run_script "$r" postinst configure
    [[ $(modes "$app/log") == "root:$su_group 2750" ]] || bad "statoverride not kept at install: $(modes "$app/log")"
    run_script "$r" postinst configure 1.0.0
    [[ $(modes "$app/log") == "root:$su_group 2750" ]] || bad "statoverride not kept at upgrade: $(modes "$app/log")"

    # Remove and purge: prerm touches nothing in another root; purge takes conf/, log/, spool/
    # and their statoverrides, and does not follow the planted links.
    r="$work/sroot-planted"
    app="$r/opt/velmorapro"
    run_script "$r" prerm remove
    run_script "$r" postrm remove
    [[ -d $app/conf && -d $app/log ]] || bad "remove took conf/ or log/"
    run_script "$r" postrm purge
    for d in conf log spool; do
        [[ -e $app/$d || -L $app/$d ]] && bad "purge left $d/"
    done
    grep -q /opt/velmorapro "$r/var/lib/dpkg/statoverride" && bad "purge left statoverrides: $(cat "$r/var/lib/dpkg/statoverride")"
    [[ $(fingerprint "$target") == "$target_before" ]] || bad "purge changed the target of a planted symlink"
    echo "maintainer scripts checked in scratch roots"
fi

# Install, look, purge on this machine: only when asked (VELMORA_TEST_INSTALL=1, on a machine
# to throw away), as root, and where the package is not installed.
if [[ ${VELMORA_TEST_INSTALL:-0} != 1 ]]; then
    echo "install check skipped: it installs on this machine; set VELMORA_TEST_INSTALL=1 to run it"
elif [[ $(id -u) -ne 0 ]]; then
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
        for d in conf log spool; do
            [[ $(modes /opt/velmorapro/$d) == "root:velmorapro 2770" ]] || bad "$d/: $(modes /opt/velmorapro/$d)"
        done
        [[ $(modes /opt/velmorapro/conf/SysInit.ini) == "root:velmorapro 660" ]] ||
            bad "SysInit.ini: $(modes /opt/velmorapro/conf/SysInit.ini)"
        velmoractl --version | grep -q '^velmoractl ' || bad "velmoractl is not on the PATH"
        pgrep -u velmorapro >/dev/null && bad "something runs as velmorapro after the install"
        dpkg --purge velmorapro >"$work/purge" 2>&1 || { cat "$work/purge" >&2; bad "dpkg --purge failed"; }
        [[ -e /opt/velmorapro ]] && bad "/opt/velmorapro is left after the purge: $(find /opt/velmorapro | head)"
        [[ -e /lib/systemd/system/velmorapro.service ]] && bad "the unit is left after the purge"
        dpkg-statoverride --list '/opt/velmorapro/*' && bad "statoverrides are left after the purge"
        # The system user stays, as Debian packages keep theirs (files elsewhere may be its).
        getent passwd velmorapro >/dev/null || bad "the purge removed the system user"
        echo "installed, checked and purged (the velmorapro user stays)"
    fi
fi
exit "$fail"
