#!/bin/sh
# Recompression against ffmpeg, by hand:
#   bench/recompress/run.sh [build-dir] [seconds] [pairs]
# Two clips of the given length at 640x480 that cannot be joined directly
# (wmv2 at 30 fps and msmpeg4 at 25 fps, sound at 44.1 and 48 kHz) are
# joined by reelknit with its default profile (WMV2 640x480 30 fps 1500
# kbit/s, WMA2 128 kbit/s 44.1 kHz stereo) and by ffmpeg decoding, scaling,
# concatenating (concat filter) and encoding to the same codecs, size, frame
# rate and bit rates. Runs alternate in pairs; the medians of wall time and
# the peak resident sizes are printed.
set -eu
BUILD=${1:-build}
SECONDS_LONG=${2:-60}
PAIRS=${3:-5}
TOOL=$BUILD/reelknit
[ -x "$TOOL" ] || { echo "no $TOOL; build the reelknit target first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=30:duration=$SECONDS_LONG \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=$SECONDS_LONG -ac 2 \
    -c:v wmv2 -b:v 2000k -c:a wmav2 -b:a 128k "$WORK/a.wmv"
ffmpeg -v error -y -f lavfi -i "testsrc=size=640x480:rate=25:duration=$SECONDS_LONG,hue=H=t" \
    -f lavfi -i sine=frequency=660:sample_rate=48000:duration=$SECONDS_LONG -ac 2 \
    -c:v msmpeg4 -b:v 2000k -c:a wmav2 -b:a 128k "$WORK/b.wmv"

# Prints "seconds kilobytes" for one run of the command.
measure() {
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/log" || { cat "$WORK/log" >&2; exit 1; }
    cat "$WORK/time"
}

: >"$WORK/ours"
: >"$WORK/theirs"
i=0
while [ $i -lt "$PAIRS" ]; do
    measure "$TOOL" "$WORK/ours.wmv" "$WORK/a.wmv" "$WORK/b.wmv" >>"$WORK/ours"
    measure ffmpeg -v error -y -i "$WORK/a.wmv" -i "$WORK/b.wmv" -filter_complex \
        "[0:v]scale=640:480,fps=30,setsar=1[v0];[1:v]scale=640:480,fps=30,setsar=1[v1];\
[0:a]aresample=44100,aformat=channel_layouts=stereo[a0];[1:a]aresample=44100,aformat=channel_layouts=stereo[a1];\
[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]" \
        -map "[v]" -map "[a]" -c:v wmv2 -b:v 1500k -c:a wmav2 -b:a 128k "$WORK/theirs.wmv" >>"$WORK/theirs"
    i=$((i + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "clips: 2 x ${SECONDS_LONG} s 640x480, $PAIRS paired runs"
echo "reelknit: median $(cut -d' ' -f1 "$WORK/ours" | median) s, peak $(cut -d' ' -f2 "$WORK/ours" | sort -n | tail -1) KiB"
echo "ffmpeg:   median $(cut -d' ' -f1 "$WORK/theirs" | median) s, peak $(cut -d' ' -f2 "$WORK/theirs" | sort -n | tail -1) KiB"
echo "output lengths: reelknit $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/ours.wmv") s," \
     "ffmpeg $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/theirs.wmv") s"
