#!/bin/bash
# Thousands of inputs, by hand:
#   bench/many/run.sh [build-dir] [work-dir]
# Joins COUNT (default 2000) one-second WMV2 + WMA2 inputs (320x240) under a
# descriptor limit of 1,024, as a user's shell usually has, and prints the
# road taken, the wall time, the peak resident size and the output's length
# as ffprobe reads it. The direct road must be taken, with
# a peak under 64 MB.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d)}
count=${COUNT:-2000}
mkdir -p "$work/in"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=15:duration=1 -f lavfi -i sine=duration=1 \
    -c:v wmv2 -c:a wmav2 "$work/one.wmv"
for i in $(seq -w 1 "$count"); do cp "$work/one.wmv" "$work/in/in$i.wmv"; done
(
    ulimit -n 1024
    /usr/bin/time -f "wall %e s, peak %M KiB" "$build/reelknit" "$work/out.wmv" "$work"/in/in*.wmv 2>"$work/stderr.txt" || true
)
if grep -q "Attempting recompression" "$work/stderr.txt"; then echo "road: recompression (the direct road failed)"; else echo "road: direct"; fi
grep -E "^wall" "$work/stderr.txt" || cat "$work/stderr.txt"
echo "output: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out.wmv") s"
