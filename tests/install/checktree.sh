#!/usr/bin/env bash
# Checks an installed Sonavix: ROOT/PREFIX holds exactly the files a desktop needs (the two
# programs, the desktop entry, the icon as SVG and PNGs of the right sizes, the AppStream data, the
# manuals, the language files, and EXTRA files such as a package's documentation), the validators
# pass on them, the manuals name every option the programs' --help lists, and both programs start
# from there: sonavix-filter filters a recording, sonavix shows its window under Xvfb, speaks the
# English of ROOT's language file under an English locale and keeps its settings in XDG_CONFIG_HOME.
#
# checktree.sh ROOT PREFIX [EXTRA...]   (EXTRA: further files below ROOT/PREFIX, relative to it)
set -euo pipefail
root=$1
prefix=$2
shift 2
tree=$root$prefix
id=org.sonavix.Sonavix
sizes=(16 22 24 32 48 64 128 256)
fail() {
  echo "checktree: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# 1. Every file, and no other.
expected=(bin/sonavix bin/sonavix-filter "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml" "share/icons/hicolor/scalable/apps/$id.svg"
  share/sonavix/english.lng share/sonavix/deutsch.lng "$@")
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x$s/apps/$id.png"); done
man=(share/man/man1/sonavix.1 share/man/man1/sonavix-filter.1)
gz=
[ -e "$tree/${man[0]}.gz" ] && gz=.gz
for m in "${man[@]}"; do expected+=("$m$gz"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$tree" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
  fail "the installed files differ from the expected ones (< expected, > installed)"
[ -x "$tree/bin/sonavix" ] && [ -x "$tree/bin/sonavix-filter" ] || fail "a program is not executable"

# 2. The icon: each PNG its size, RGBA, rendered from the SVG.
for s in "${sizes[@]}"; do
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(26); assert d[:8]==b"\x89PNG\r\n\x1a\n"; w,h=struct.unpack(">II",d[16:24]); print(w,h,d[25])' \
    "$tree/share/icons/hicolor/${s}x$s/apps/$id.png")
  [ "$got" = "$s $s 6" ] || fail "the ${s} px icon is '$got' (width height colour type), not '$s $s 6'"
done
grep -q '<svg' "$tree/share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG icon is no SVG"

# 3. The validators.
desktop-file-validate "$tree/share/applications/$id.desktop" || fail "desktop-file-validate failed"
grep -qx "Icon=$id" "$tree/share/applications/$id.desktop" || fail "the desktop entry names another icon"
grep -qx "Exec=sonavix" "$tree/share/applications/$id.desktop" || fail "the desktop entry runs another program"
appstreamcli validate --no-net "$tree/share/metainfo/$id.metainfo.xml" >"$scratch/appstream.txt" ||
  fail "appstreamcli validate failed: $(cat "$scratch/appstream.txt")"
for m in "${man[@]}"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$tree/$m$gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $m warns: $warnings"
  MANWIDTH=80 man -l "$tree/$m$gz" 2>/dev/null | grep -q 'EXIT STATUS' || fail "$m renders no EXIT STATUS"
done

# 4. Every option --help lists is in the manual.
for p in sonavix sonavix-filter; do
  page=$(MANWIDTH=200 man -l "$tree/share/man/man1/$p.1$gz" 2>/dev/null)
  for opt in $("$tree/bin/$p" --help | grep -oE '(^|[ ,])--[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
    grep -qF -- "$opt" <<<"$page" || fail "the manual of $p lacks $opt"
  done
done

# 5. sonavix-filter from there: a recording through the hum filter.
python3 - "$scratch/in.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(11025)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 50 * i / 11025))) for i in range(11025)))
PY
"$tree/bin/sonavix-filter" --version | grep -q '0\.7' || fail "sonavix-filter --version"
"$tree/bin/sonavix-filter" -q --set volume=1 --set hum=1 "$scratch/in.wav" "$scratch/out.wav" ||
  fail "sonavix-filter could not filter a recording"
[ "$(stat -c %s "$scratch/out.wav")" -ge 22050 ] || fail "sonavix-filter wrote a short file"

# 6. sonavix from there, under its own X server, in an empty working directory.
exec 5>"$scratch/displayfd"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/displayfd" ] && break; sleep 0.1; done
display=:$(head -1 "$scratch/displayfd")
mkdir "$scratch/work" "$scratch/config"
(cd "$scratch/work" && exec env -u LC_ALL -u LC_MESSAGES DISPLAY="$display" LANG=en_US.UTF-8 \
  XDG_CONFIG_HOME="$scratch/config" HOME="$scratch" "$tree/bin/sonavix" 2>"$scratch/sonavix.err") &
prog=$!
pids+=("$prog")
for _ in $(seq 200); do
  [ -n "$(DISPLAY=$display xdotool search --onlyvisible --pid "$prog" 2>/dev/null)" ] && break
  kill -0 "$prog" 2>/dev/null || fail "sonavix ended at once: $(cat "$scratch/sonavix.err")"
  sleep 0.1
done
[ -n "$(DISPLAY=$display xdotool search --onlyvisible --pid "$prog" 2>/dev/null)" ] || fail "sonavix showed no window"
kill -TERM "$prog"
wait "$prog" || fail "sonavix ended with status $?: $(cat "$scratch/sonavix.err")"
grep -qF "sonavix: settings in $scratch/config/sonavix; language: English ($tree/share/sonavix/english.lng)" \
  "$scratch/sonavix.err" || fail "sonavix said: $(cat "$scratch/sonavix.err")"
[ "$(stat -c %s "$scratch/config/sonavix/config.dat")" = 1452 ] || fail "no config.dat in XDG_CONFIG_HOME"
[ -z "$(ls -A "$scratch/work")" ] || fail "sonavix left files in its working directory"
echo "checktree: $tree: ${#expected[@]} files, validators passed, both programs ran"
