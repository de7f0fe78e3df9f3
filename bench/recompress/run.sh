#!/bin/bash
# Recompression against ffmpeg at equal work, by hand:
#   bench/recompress/run.sh [build-dir] [seconds] [pairs]
# Two 640x480 30 fps clips of the given length (default 60) that cannot be
# joined directly (WMV2 and MS-MPEG4 v3 video, sound at 44.1 and 48 kHz) are
# joined by reelknit with its default profile (WMV2 640x480 30 fps 1500
# kbit/s, WMA2 128 kbit/s 44.1 kHz stereo) and by ffmpeg decoding,
# concatenating, scaling to 640x480, converting to 30 fps and encoding with
# -c:v wmv2 -b:v 1500k -c:a wmav2 -b:a 128k -ac 2. Runs alternate in pairs
# (default 5); medians of wall and CPU time, peak resident sizes, and what
# each output holds are printed.
#
# Pinned: PIN=<cpu list> (e.g. PIN=0) runs both tools under taskset -c with
# those cores only, so that CPU time compares the work itself; reelknit
# counts only the cores it may run on, as it does by default.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/paired.sh"
build=${1:-build}
len=${2:-60}
pairs=${3:-5}
tool=$build/reelknit
[ -x "$tool" ] || { echo "no $tool; build the reelknit target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30:duration=$len" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$len" -ac 2 \
    -c:v wmv2 -b:v 2000k -c:a wmav2 -b:a 128k "$work/a.wmv"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=640x480:rate=30:duration=$len,hue=H=t" \
    -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$len" -ac 2 \
    -c:v msmpeg4 -b:v 2000k -c:a wmav2 -b:a 128k "$work/b.wmv"

pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
i=0
while [ $i -lt "$pairs" ]; do
    measure "$work/ours" "${pin[@]}" "$tool" "$work/ours.wmv" "$work/a.wmv" "$work/b.wmv"
    measure "$work/theirs" "${pin[@]}" ffmpeg -nostdin -v error -y -i "$work/a.wmv" -i "$work/b.wmv" -filter_complex \
        "[0:v]scale=640:480,fps=30,setsar=1[v0];[1:v]scale=640:480,fps=30,setsar=1[v1];\
[0:a]aresample=44100[a0];[1:a]aresample=44100[a1];\
[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]" \
        -map "[v]" -map "[a]" -c:v wmv2 -b:v 1500k -c:a wmav2 -b:a 128k -ac 2 "$work/theirs.wmv"
    i=$((i + 1))
done

describe() {  # what an output holds: length, video frames and bit rate, key frames, decoding, size
    local d n s v k e
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
    n=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1")
    v=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
        awk -v d="$d" '{ s += $1 } END { printf "%d", s * 8 / d / 1000 }')
    k=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" | grep -c K)
    e=$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1 | wc -l)
    s=$(stat -c %s "$1")
    echo "$d s, $n video frames at $v kbit/s, $k key frames, $e decoder error lines, $((s / 1024)) kB"
}
o=$(median 1 < "$work/ours"); t=$(median 1 < "$work/theirs")
oc=$(median 2 < "$work/ours"); tc=$(median 2 < "$work/theirs")
echo "clips: 2 x $len s 640x480 30 fps, medians of $pairs paired runs${PIN:+, pinned to cores $PIN}"
summary reelknit "$work/ours"
summary ffmpeg "$work/theirs"
echo "  wall reelknit/ffmpeg = $(ratio "$o" "$t"), cpu reelknit/ffmpeg = $(ratio "$oc" "$tc")"
echo "  outputs: reelknit $(describe "$work/ours.wmv"); ffmpeg $(describe "$work/theirs.wmv")"
