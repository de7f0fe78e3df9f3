#!/bin/sh
# package_test.sh <reelknit_<version>_<arch>.deb>
# Checks the Debian package: its fields and file list, its dependencies
# against the libraries its files link, lintian, and the tool run from an
# unpacked copy on both roads. As root with CI=true or RK_PACKAGE_INSTALL=1
# (a machine to throw away), it also installs it with apt, runs it, reads
# its manual page and removes it again, checking that nothing of it is left.
set -eu
deb=$(readlink -f "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rk-package-XXXXXX")
installed_here=no
cleanup() {
    if [ "$installed_here" = yes ]; then
        DEBIAN_FRONTEND=noninteractive timeout 300 apt-get remove -y reelknit </dev/null >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $1"
unset LD_LIBRARY_PATH

# Fields: the version is the one debian/changelog gives the source tree.
field() { dpkg-deb -f "$deb" "$1"; }
version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
[ "$(field Package)" = reelknit ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), the source tree's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
dpkg-deb -I "$deb" >"$work/info.txt" || fail "dpkg-deb -I"

# Files: exactly these (and the folders that hold them).
dpkg-deb -c "$deb" >"$work/contents.txt" || fail "dpkg-deb -c"
awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' "$work/contents.txt" | sort >"$work/files.txt"
cat >"$work/expected-files.txt" <<EOF
/usr/bin/reelknit
/usr/lib/reelknit/libreelknit-codec.so
/usr/share/doc/reelknit/changelog.gz
/usr/share/doc/reelknit/copyright
/usr/share/man/man1/reelknit.1.gz
EOF
diff "$work/expected-files.txt" "$work/files.txt" || fail "the package holds other files than these"
awk '$1 ~ /^d/ { sub(/^\./, "", $6); sub(/\/$/, "", $6); if ($6 != "") print $6 }' "$work/contents.txt" |
while read -r folder; do
    grep -q "^$folder/" "$work/expected-files.txt" || fail "the package has an empty folder $folder"
done

# Unpacked copy.
root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
tool="$root/usr/bin/reelknit"
module="$root/usr/lib/reelknit/libreelknit-codec.so"

# Depends names exactly the packages of the libraries that the tool and its
# module link (the packages that hold them here).
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
owner() {
    # ldd gives where the loader finds the library; dpkg knows it under that
    # path, or under the other half of the merged /usr.
    # (the dynamic loader itself is listed by its path alone).
    path=$(ldd "$2" | awk -v lib="$1" '$1 == lib && $2 == "=>" { print $3 }
                                       $1 ~ "/" && substr($1, length($1) - length(lib)) == "/" lib { print $1 }')
    [ -n "$path" ] || fail "ldd does not find $1 for $2"
    for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
        if pkg=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1) && [ -n "$pkg" ]; then
            echo "${pkg%%:*}"
            return
        fi
    done
    fail "no package holds $path"
}
: >"$work/linked.txt"
for elf in "$tool" "$module"; do
    for lib in $(needed "$elf"); do owner "$lib" "$elf" >>"$work/linked.txt"; done
done
sort -u "$work/linked.txt" >"$work/linked-packages.txt"
field Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/:any//; s/ //g' | grep . | sort -u >"$work/depends.txt"
diff "$work/linked-packages.txt" "$work/depends.txt" ||
    fail "Depends ($(field Depends)) differs from the packages of the linked libraries"
grep -q '^libavcodec' "$work/depends.txt" || fail "Depends does not name libavcodec"

# lintian: no errors (warnings are printed).
if command -v lintian >/dev/null; then
    lintian --fail-on error --info "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian reports errors"; }
    grep -v 'running with root privileges' "$work/lintian.txt" >"$work/tags.txt" || true
    if [ -s "$work/tags.txt" ]; then cat "$work/tags.txt"; else echo "lintian: no tags"; fi
else
    echo "skip: lintian is not installed (scripts/setup installs it)"
fi

# Inputs: a and b encoded alike (the direct road), c otherwise (recompression).
media="$work/media"
mkdir "$media"
lavfi() { ffmpeg -nostdin -v error -y "$@"; }
lavfi -f lavfi -i testsrc=size=160x120:rate=15:duration=0.5 -f lavfi -i sine=sample_rate=22050:duration=0.5 \
      -c:v wmv2 -c:a wmav2 "$media/a.wmv"
lavfi -f lavfi -i testsrc2=size=160x120:rate=15:duration=0.5 -f lavfi -i sine=sample_rate=22050:duration=0.5 \
      -c:v wmv2 -c:a wmav2 "$media/b.wmv"
lavfi -f lavfi -i testsrc2=size=176x144:rate=10:duration=0.5 -f lavfi -i sine=sample_rate=16000:duration=0.5 \
      -c:v wmv1 -c:a wmav2 "$media/c.wmv"

# Runs the tool from a folder of its own on both roads, and checks the
# outputs with ffprobe; `codec_dir` is where its codec module must come from.
joins() {
    tool=$1 codec_dir=$2 folder=$3
    mkdir "$folder"
    cd "$folder"
    status=0
    timeout 60 "$tool" >usage.txt 2>&1 </dev/null || status=$?
    [ "$status" -eq 255 ] || fail "$tool: usage ended with $status"
    grep -q '^Reelknit$' usage.txt || fail "$tool: no usage text"

    timeout 120 "$tool" direct.wmv "$media/a.wmv" "$media/b.wmv" 2>direct.err </dev/null ||
        fail "$tool: direct join failed: $(cat direct.err)"
    [ "$(cat direct.err)" = "Attempting direct concatenation without recompression..." ] ||
        fail "$tool: the direct join said: $(cat direct.err)"
    packets=$(ffprobe -v error -show_entries packet=stream_index -of csv=p=0 direct.wmv | wc -l)
    inputs=$(for f in a b; do
                 ffprobe -v error -show_entries packet=stream_index -of csv=p=0 "$media/$f.wmv"; done | wc -l)
    [ "$packets" -eq "$inputs" ] || fail "$tool: the direct join has $packets packets, its inputs $inputs"

    LD_DEBUG=files LD_DEBUG_OUTPUT="$folder/ld" timeout 120 "$tool" -12 mixed.wmv "$media/a.wmv" "$media/c.wmv" \
        2>mixed.err </dev/null || fail "$tool: recompression failed: $(cat mixed.err)"
    grep -q '^Attempting recompression' mixed.err || fail "$tool: the mixed join did not recompress: $(cat mixed.err)"
    streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 mixed.wmv | sort | tr '\n' ' ')
    [ "$streams" = "wmav2 wmv2 " ] || fail "$tool: the recompressed file has streams: $streams"
    loaded=$(sed -n 's/.*file=\([^ ]*libreelknit-codec\.so\) .*generating link map.*/\1/p' ld.* | head -n 1)
    [ -n "$loaded" ] || fail "$tool: the recompression did not load the codec module"
    [ "$(dirname "$(readlink -f "$loaded")")" = "$codec_dir" ] ||
        fail "$tool: the codec module came from $loaded, not from $codec_dir"
    cd "$work"
}

# The page names the package's version and renders.
page_check() {
    grep -q "^NAME\$" "$1" || fail "the manual page has no NAME: $(head -5 "$1")"
    grep -q "reelknit $version" "$1" || fail "the manual page does not carry the version $version"
}

joins "$tool" "$root/usr/lib/reelknit" "$work/unpacked"
MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/reelknit.1.gz" >"$work/page.txt" 2>"$work/page.err" ||
    fail "man -l failed: $(cat "$work/page.err")"
page_check "$work/page.txt"
echo "package $(basename "$deb"): contents, Depends and the unpacked tool ok"

# Installing for real changes the machine: only where asked to.
if [ "$(id -u)" -ne 0 ] || { [ "${CI:-}" != true ] && [ "${RK_PACKAGE_INSTALL:-}" != 1 ]; }; then
    echo "skip: apt install and remove (only as root with CI=true or RK_PACKAGE_INSTALL=1)"
    exit 0
fi
if [ "$(dpkg-query -W -f='${db:Status-Status}' reelknit 2>/dev/null || true)" = installed ]; then
    echo "skip: apt install and remove (reelknit is installed here already)"
    exit 0
fi
apt() { DEBIAN_FRONTEND=noninteractive timeout 600 apt-get "$@" </dev/null >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get $*"; }; }
installed_here=yes
apt install -y "$deb"
[ "$(command -v reelknit)" = /usr/bin/reelknit ] || fail "reelknit is not /usr/bin/reelknit: $(command -v reelknit)"
dpkg -L reelknit >"$work/installed.txt"
joins reelknit /usr/lib/reelknit "$work/installed"
MANPAGER=cat MANWIDTH=80 man reelknit >"$work/man.txt" 2>"$work/man.err" || fail "man reelknit failed: $(cat "$work/man.err")"
page_check "$work/man.txt"

apt remove -y reelknit
installed_here=no
status=$(dpkg-query -W -f='${db:Status-Status}' reelknit 2>/dev/null || true)
[ "$status" = not-installed ] || [ -z "$status" ] || fail "after removal reelknit is $status"
while read -r path; do
    if [ -d "$path" ]; then
        # Folders of other packages stay; ours must go.
        case "$path" in
            */reelknit) fail "left behind: $path" ;;
        esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "left behind: $path"
    fi
done <"$work/installed.txt"
! command -v reelknit >/dev/null || fail "reelknit is still found at $(command -v reelknit)"
echo "package $(basename "$deb"): apt install, both roads, man reelknit and apt remove ok"
