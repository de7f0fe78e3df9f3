#!/bin/bash
# Direct join speed and memory against cat and ffmpeg's concat demuxer
# (-c copy), by hand:
#   bench/direct/run.sh [build-dir] [work-dir]
# Two cases, all 640x480 2 Mbit/s WMV2 + WMA2 (page cache warm): 2 x 60 s,
# and 10 x 10 min. Each round runs reelknit, ffmpeg and cat one after
# another; the medians over the rounds and the peak resident sizes are
# printed. RUNS (default 7) and RUNS_LONG (default 3) set the rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/paired.sh"
build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-7}
runs_long=${RUNS_LONG:-3}
tool="$build/reelknit"
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build --target reelknit)"; exit 1; }
mkdir -p "$work"
cd "$work"

[ -f a.wmv ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x480:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 60 \
    -c:v wmv2 -b:v 2M -c:a wmav2 -b:a 128k -ac 2 a.wmv
[ -f b.wmv ] || cp a.wmv b.wmv
# Ten minutes by stream-copy loops of the minute.
[ -f long.wmv ] || ffmpeg -nostdin -v error -y -stream_loop 9 -i a.wmv -c copy long.wmv

# round CASE INPUTS...: one run of each contender on the inputs.
round() {
    local case=$1; shift
    local list=$case.list f
    : > "$list"
    for f in "$@"; do printf "file '%s'\n" "$PWD/$f" >> "$list"; done
    # Outputs go as soon as they are measured (ours stays for a check at
    # the end), so that dirty pages of earlier runs throttle no later one.
    rm -f "$case.out.wmv"
    measure "$case.ours" "$tool" "$case.out.wmv" "$@"
    measure "$case.ffmpeg" ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$list" -c copy "$case.ff.wmv"
    rm -f "$case.ff.wmv"
    measure "$case.cat" sh -c 'out=$1; shift; cat "$@" > "$out"' sh "$case.cat.wmv" "$@"
    rm -f "$case.cat.wmv"
}

# bench CASE ROUNDS INPUTS...
bench() {
    local case=$1 n=$2 i; shift 2
    rm -f "$case".ours "$case".ffmpeg "$case".cat
    cat "$@" > /dev/null
    for i in $(seq "$n"); do round "$case" "$@"; done
    local o f c
    o=$(median 1 < "$case.ours"); f=$(median 1 < "$case.ffmpeg"); c=$(median 1 < "$case.cat")
    echo "$case: $(( $(stat -c %s "$@" | paste -sd+ | bc) >> 20 )) MiB of input, medians of $n paired rounds"
    summary reelknit "$case.ours"
    summary "ffmpeg concat" "$case.ffmpeg"
    summary cat "$case.cat"
    echo "  reelknit/cat = $(ratio "$o" "$c"), reelknit/ffmpeg = $(ratio "$o" "$f")"
}

bench "2x60s" "$runs" a.wmv b.wmv
bench "10x10min" "$runs_long" long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv long.wmv
ffmpeg -nostdin -v error -i 10x10min.out.wmv -f null - && echo "10 x 10 min output decodes cleanly"
rm -f ./*.out.wmv
