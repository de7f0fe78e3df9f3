#!/bin/bash
# Video bit rate of recompressed joins against the profile's, by hand:
#   bench/recompress/bitrate.sh [build-dir] [seconds...]
# For each kind of content (test pattern, rotating hue, fractal, noise, a
# still grey) and each length (default 5 and 60 s), two 640x480 30 fps inputs
# that cannot be joined directly (WMV2 and MS-MPEG4 v3 video, sound at 44.1
# and 48 kHz) are joined with the default profile (video 1500 kbit/s), and
# the same pictures are encoded by one ffmpeg wmv2 encoder (-b:v 1500k -g 150
# -bf 0, the profile's settings) as a yardstick. Printed per case: kbit/s
# (the video packets' bytes x 8 / the file's duration) and the deviation
# from 1500 kbit/s for both, and reelknit's decoder error lines.
set -euo pipefail
build=${1:-build}
shift || true
lengths=${*:-5 60}
tool=$build/reelknit
[ -x "$tool" ] || { echo "no $tool; build the reelknit target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
target=1500

kbps() {  # video kbit/s of a file
    local d
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
    ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
        awk -v d="$d" '{ s += $1 } END { printf "%.0f", s * 8 / d / 1000 }'
}
off() { awk -v v="$1" -v t="$target" 'BEGIN { printf "%+.1f%%", (v - t) * 100 / t }'; }

printf '%-12s %6s %8s %8s %8s %7s\n' content length reelknit off ffmpeg off
for len in $lengths; do
    for kind in pattern hue fractal noise grey; do
        case $kind in
        pattern) src="testsrc2=size=640x480:rate=30" ;;
        hue) src="testsrc=size=640x480:rate=30,hue=H=t" ;;
        fractal) src="mandelbrot=size=640x480:rate=30" ;;
        noise) src="nullsrc=s=640x480:r=30,geq=random(1)*255:128:128" ;;
        grey) src="color=c=gray:s=640x480:r=30" ;;
        esac
        a=$work/$kind-a.wmv b=$work/$kind-b.wmv
        ffmpeg -nostdin -v error -y -f lavfi -i "$src,trim=duration=$len" \
            -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$len" -ac 2 \
            -c:v wmv2 -b:v 4000k -c:a wmav2 -b:a 128k "$a"
        ffmpeg -nostdin -v error -y -f lavfi -i "$src,trim=duration=$len" \
            -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$len" -ac 2 \
            -c:v msmpeg4 -b:v 4000k -c:a wmav2 -b:a 128k "$b"
        "$tool" "$work/ours.wmv" "$a" "$b" >/dev/null 2>&1 || { echo "reelknit failed on $kind $len s" >&2; exit 1; }
        ffmpeg -nostdin -v error -y -i "$a" -i "$b" -filter_complex \
            "[0:v]fps=30[v0];[1:v]fps=30[v1];[v0][v1]concat=n=2:v=1:a=0[v]" \
            -map "[v]" -c:v wmv2 -b:v 1500k -g 150 -bf 0 "$work/theirs.wmv"
        o=$(kbps "$work/ours.wmv") t=$(kbps "$work/theirs.wmv")
        e=$(ffmpeg -nostdin -v error -i "$work/ours.wmv" -f null - 2>&1 | wc -l)
        printf '%-12s %4s s %8s %8s %8s %7s  %s decoder error lines\n' "$kind" "$((2 * len))" "$o" "$(off "$o")" "$t" "$(off "$t")" "$e"
        rm -f "$a" "$b" "$work/ours.wmv" "$work/theirs.wmv"
    done
done
