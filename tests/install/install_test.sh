#!/bin/sh
# install_test.sh <cmake> <build folder>
set -eu
cmake=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/rk-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/stage"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
tool="$prefix/bin/reelknit"
page="$prefix/share/man/man1/reelknit.1"
[ -x "$tool" ] || fail "no executable at $tool"
[ -f "$page" ] || fail "no manual page at $page"

# The executable works from any folder: usage text with the profile list.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
status=0
ASAN_OPTIONS=detect_leaks=0 "$tool" >usage.txt 2>&1 || status=$?
[ "$status" -eq 255 ] || fail "usage ended with $status"
grep -q '^Reelknit$' usage.txt || fail "no usage text"
sed -n 's/^\t\([0-9][0-9]*\)\. \(.*\)$/\1 \2/p' usage.txt >profiles-usage.txt
[ -s profiles-usage.txt ] || fail "no profiles in the usage text"

# The page lists the same profiles with the same numbers (".TP", ".B n", name).
awk '/^\.SH / { inside = $0 == ".SH STOCK PROFILES"; next }
     !inside { next }
     /^\.TP$/ { tp = 1; next }
     tp && /^\.B [0-9]+$/ { n = $2; getline name; sub(/^\\&/, "", name);
                            gsub(/\\-/, "-", name); gsub(/\\e/, "\\", name); print n " " name }
     { tp = 0 }' "$page" >profiles-page.txt
diff profiles-usage.txt profiles-page.txt || fail "the manual page's profiles differ from the usage text"

# The page renders without complaint.
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
if command -v man >/dev/null; then
    MANPAGER=cat MANWIDTH=80 man -l "$page" >page.txt 2>page.err || fail "man -l failed: $(cat page.err)"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "STOCK PROFILES" "EXIT STATUS" ENVIRONMENT EXAMPLES; do
        grep -q "^$section\$" page.txt || fail "the rendered page has no $section"
    done
    grep -q REELKNIT_DEBUG page.txt || fail "the page does not name REELKNIT_DEBUG"
fi

# A recompressed join by the installed tool alone (everything it loads is
# installed with it).
lavfi() { ffmpeg -nostdin -v error -y "$@"; }
lavfi -f lavfi -i testsrc=size=160x120:rate=15:duration=0.5 -f lavfi -i sine=sample_rate=22050:duration=0.5 \
      -c:v wmv2 -c:a wmav2 a.wmv
lavfi -f lavfi -i testsrc2=size=176x144:rate=10:duration=0.5 -f lavfi -i sine=sample_rate=16000:duration=0.5 \
      -c:v wmv1 -c:a wmav2 b.wmv
ASAN_OPTIONS=detect_leaks=0 "$tool" -12 out.wmv a.wmv b.wmv 2>join.err || fail "join failed: $(cat join.err)"
streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 out.wmv | sort | tr '\n' ' ')
[ "$streams" = "wmav2 wmv2 " ] || fail "the joined file has streams: $streams"
echo "install into $prefix: ok"
