#!/usr/bin/env bash
# Checks the Debian package DEB that scripts/package.sh built: its control fields (Depends as
# dpkg-shlibdeps found it), its DEP-5 copyright file, lintian without errors, and then, unpacked
# into a scratch root with dpkg -x, the installed tree and both programs started from there
# (checktree.sh).
set -euo pipefail
deb=$1
fail() {
  echo "checkpackage: $*" >&2
  exit 1
}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

[ "$(dpkg-deb -f "$deb" Package)" = sonavix ] || fail "the package is not called sonavix"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libportaudio2 libsndfile1 libsoxr0 libasound2; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
lintian_args=()
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
if lintian "${lintian_args[@]}" "$deb" | grep '^E:'; then fail "lintian found errors"; fi

dpkg -x "$deb" "$root"
copyright=$root/usr/share/doc/sonavix/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -qx 'License: GPL-3.0+' "$copyright" || fail "the copyright file names another licence"
zcat "$root/usr/share/doc/sonavix/changelog.gz" | head -1 | grep -q "^sonavix ($(dpkg-deb -f "$deb" Version))" ||
  fail "the changelog is not of this version"
"$(dirname "$0")/checktree.sh" "$root" /usr share/doc/sonavix/copyright share/doc/sonavix/changelog.gz
echo "checkpackage: $deb passed"
