#!/usr/bin/env bash
# Builds the Debian package of Velmora Pro from this tree:
#   ./scripts/package.sh [OUT_DIR]          (default ./dist)
# Builds with scripts/build.sh (build dir $VELMORA_BUILD_DIR, default ./build; set
# VELMORA_PACKAGE_NO_BUILD=1 to pack what is built already), installs the programs and help
# pages under /opt/velmorapro in a staging root, adds the systemd unit, the desktop entry and
# icon, the manual pages, bash completion and the maintainer scripts of packaging/, and packs
# it with dpkg-deb. Prints the path of the .deb on standard output.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/dist}"
build="${VELMORA_BUILD_DIR:-$root/build}"
pk="$root/packaging"
app=/opt/velmorapro

if [[ ${VELMORA_PACKAGE_NO_BUILD:-0} != 1 ]]; then
    "$root/scripts/build.sh" >&2
fi
for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (./scripts/install-deps.sh)" >&2; exit 1; }
done

version="$(sed -n 's/^project(VelmoraPro VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
arch="$(dpkg --print-architecture)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
umask 022
pkg="$stage/velmorapro"

DESTDIR="$pkg" cmake --install "$build" --prefix "$app" --strip >/dev/null
# The unit goes where systemd looks for units of packages.
mkdir -p "$pkg/lib/systemd/system"
# The unit is written for this installation's prefix by the same code the console uses.
"$build/service/velmora-unit-file" "$app" "$pkg/lib/systemd/system/velmorapro.service"
rm -rf "${pkg:?}$app/lib"
chmod 644 "$pkg/lib/systemd/system/velmorapro.service"

install -Dm644 "$pk/velmorapro.desktop" "$pkg/usr/share/applications/velmorapro.desktop"
install -Dm644 "$pk/velmorapro.svg" "$pkg/usr/share/icons/hicolor/scalable/apps/velmorapro.svg"
install -Dm644 "$pk/velmoractl.bash-completion" "$pkg/usr/share/bash-completion/completions/velmoractl"
# Lets the velmorapro group stop and start the daemon (the console's pause while it runs).
install -Dm644 "$pk/polkit/50-velmorapro.rules" "$pkg/usr/share/polkit-1/rules.d/50-velmorapro.rules"
install -Dm644 "$pk/deb/lintian-overrides" "$pkg/usr/share/lintian/overrides/velmorapro"
for page in "$pk"/man/*.[18]; do
    section="${page##*.}"
    install -d "$pkg/usr/share/man/man$section"
    gzip -9n <"$page" >"$pkg/usr/share/man/man$section/$(basename "$page").gz"
    chmod 644 "$pkg/usr/share/man/man$section/$(basename "$page").gz"
done
install -Dm644 "$pk/deb/copyright" "$pkg/usr/share/doc/velmorapro/copyright"
gzip -9n <"$pk/deb/changelog" >"$pkg/usr/share/doc/velmorapro/changelog.gz"
chmod 644 "$pkg/usr/share/doc/velmorapro/changelog.gz"
# The tool and the console on the PATH; the daemon beside the other system programs.
install -d "$pkg/usr/bin" "$pkg/usr/sbin"
ln -s "$app/bin/velmoractl" "$pkg/usr/bin/velmoractl"
ln -s "$app/bin/VelmoraPro" "$pkg/usr/bin/VelmoraPro"
ln -s "$app/bin/VelmoraProService" "$pkg/usr/sbin/VelmoraProService"

# Shared-library dependencies of the programs, as dpkg-shlibdeps finds them.
mkdir -p "$stage/src/debian"
printf 'Source: velmorapro\n\nPackage: velmorapro\nArchitecture: any\n' >"$stage/src/debian/control"
depends="$(cd "$stage/src" && dpkg-shlibdeps -O -e"$pkg$app/bin/VelmoraProService" -e"$pkg$app/bin/VelmoraPro" \
    -e"$pkg$app/bin/velmoractl" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[[ -n $depends ]] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$pkg/DEBIAN"
size="$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    "$pk/deb/control.in" >"$pkg/DEBIAN/control"
install -m755 "$pk/deb/postinst" "$pk/deb/prerm" "$pk/deb/postrm" "$pkg/DEBIAN/"
(cd "$pkg" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    >"$pkg/DEBIAN/md5sums"
chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

mkdir -p "$out"
deb="$(cd "$out" && pwd)/velmorapro_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "$deb"
