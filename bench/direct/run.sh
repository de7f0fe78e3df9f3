#!/bin/bash
# Direct join speed and memory, by hand:
#   bench/direct/run.sh [build-dir] [work-dir]
# Joins two 60 s 640x480 2 Mbit/s WMV2+WMA2 clips (page cache warm) and
# compares the median wall time of paired runs with ffmpeg's concat demuxer
# (-c copy) and with cat; then peak memory for 2 x 1 min against 10 x 10 min.
set -euo pipefail
build=${1:-build}
work=${2:-$(mktemp -d)}
runs=${RUNS:-7}
join="$(cd "$build" && pwd)/bench/direct/direct_join"
[ -x "$join" ] || { echo "build $join first (cmake --build $build --target direct_join)"; exit 1; }
mkdir -p "$work"
cd "$work"

clip() {  # name seconds size bitrate
    [ -f "$1" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$3:rate=25" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$2" \
        -c:v wmv2 -b:v "$4" -c:a wmav2 -b:a 128k -ac 2 "$1"
}
clip a.wmv 60 640x480 2M
clip b.wmv 60 640x480 2M
ls -l a.wmv b.wmv
printf "file '%s'\nfile '%s'\n" "$PWD/a.wmv" "$PWD/b.wmv" > list.txt
cat a.wmv b.wmv > /dev/null

now() { date +%s.%N; }
timed() { local t0; t0=$(now); "$@" > /dev/null 2>&1; echo "$(now) - $t0" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: > ours.txt; : > ffm.txt; : > cat.txt
for i in $(seq "$runs"); do
    timed "$join" out.wmv a.wmv b.wmv >> ours.txt
    timed ffmpeg -nostdin -v error -y -f concat -safe 0 -i list.txt -c copy ffout.wmv >> ffm.txt
    timed sh -c 'cat a.wmv b.wmv > catout.wmv' >> cat.txt
done
o=$(median < ours.txt); f=$(median < ffm.txt); c=$(median < cat.txt)
echo "median wall time over $runs paired runs: direct join ${o}s, ffmpeg concat ${f}s, cat ${c}s"
echo "direct/ffmpeg = $(echo "scale=3; $o / $f" | bc), direct/cat = $(echo "scale=3; $o / $c" | bc)"

# Memory: long inputs cheaply, by stream-copy loops of a short low-rate clip.
clip short.wmv 60 320x240 300k
[ -f long.wmv ] || ffmpeg -nostdin -v error -y -stream_loop 9 -i short.wmv -c copy long.wmv
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'; }
echo "peak RSS, 2 x 1 min (640x480):   $(peak "$join" m1.wmv a.wmv b.wmv) kB"
echo "peak RSS, 2 x 1 min (320x240):   $(peak "$join" m0.wmv short.wmv short.wmv) kB"
echo "peak RSS, 2 x 10 min (320x240):  $(peak "$join" m3.wmv long.wmv long.wmv) kB"
echo "peak RSS, 10 x 1 min (320x240):  $(peak "$join" m4.wmv short.wmv short.wmv short.wmv short.wmv short.wmv short.wmv short.wmv short.wmv short.wmv short.wmv) kB"
echo "peak RSS, 10 x 10 min (320x240): $(peak "$join" m2.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv) kB"
ls -l m1.wmv m2.wmv
ffmpeg -nostdin -v error -i m2.wmv -f null - && echo "10 x 10 min output decodes cleanly"
