#!/usr/bin/env bash
# Builds the Debian package build/sonavix_VERSION_ARCH.deb: a release build with Debian's hardening
# flags in build/package, installed stripped under /usr into a staging tree, with the copyright
# file, the changelog and the md5sums; Depends comes from dpkg-shlibdeps, that is from the shared
# libraries the programs link. Then lintian checks it; the script fails on any lintian error.
# SONAVIX_MAINTAINER overrides the package's Maintainer field.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

version=$(sed -n 's/^project(sonavix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
maintainer=${SONAVIX_MAINTAINER:-The Sonavix developers <sonavix@sonavix.org>}
b=build/package
stage=$b/stage
deb=build/sonavix_${version}_$arch.deb

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
  cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSONAVIX_BENCH=OFF >/dev/null
ninja -C "$b" sonavix sonavix-filter sonavix_data
rm -rf "$stage"
DESTDIR=$PWD/$stage cmake --install "$b" --strip >/dev/null
strip --remove-section=.comment --remove-section=.note "$stage"/usr/bin/*

# What Debian's policy asks beyond the install: compressed manuals, the copyright file and the
# changelog in the documentation directory, files and directories owned by root (dpkg-deb's
# --root-owner-group), no write access for others.
gzip -9n "$stage"/usr/share/man/man1/*.1
doc=$stage/usr/share/doc/sonavix
install -d -m 0755 "$doc"
install -m 0644 packaging/copyright "$doc/copyright"
gzip -9n -c packaging/changelog >"$doc/changelog.gz"
chmod -R u=rwX,go=rX "$stage"

# Depends: the packages of the shared libraries the programs link.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debian"
printf 'Source: sonavix\n\nPackage: sonavix\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "$OLDPWD/$stage/usr/bin/sonavix" \
  "$OLDPWD/$stage/usr/bin/sonavix-filter" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
  -e "s|@SIZE@|$size|" -e "s|@DEPENDS@|$depends|" packaging/control.in >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package: $deb"
echo "Depends: $depends"
# lintian: errors fail the build; warnings and notes are shown. (As root it needs to be told.)
lintian_args=(--info --display-info --pedantic)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
set +e
lintian "${lintian_args[@]}" "$deb" | tee "$b/lintian.txt"
set -e
if grep -q '^E:' "$b/lintian.txt"; then
  echo "package: lintian found errors" >&2
  exit 1
fi
echo "package: lintian: $(grep -c '^E:' "$b/lintian.txt") errors, $(grep -c '^W:' "$b/lintian.txt") warnings, $(grep -c '^[IPX]:' "$b/lintian.txt") notes"
