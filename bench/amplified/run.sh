#!/bin/bash
# Header and index objects that count far more entries than they hold, by hand:
#   bench/amplified/run.sh [build-dir] [work-dir]
# Makes two-second WMV2 + WMA2 clips, and from the first two sparse files
# (a few hundred KB on disk): one whose header holds a Codec List of 26 M
# empty entries (208 MB), one followed by four Index Objects of 15 M zero
# entries each (60 MB each). Each is joined with a clip of the same
# encoding (the direct road) and with one of another (recompression), next
# to the same joins of the plain clip, and the wall time and peak resident
# size of each run are printed. The target: a peak under 256 MB on both
# roads, about the time of the plain join.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
clip="-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi -i sine=duration=2"
ffmpeg -nostdin -v error -y $clip -c:v wmv2 -c:a wmav2 "$work/a.wmv"
ffmpeg -nostdin -v error -y $clip -c:v wmv2 -c:a wmav2 "$work/b.wmv"
ffmpeg -nostdin -v error -y $clip -c:v wmv1 -c:a wmav2 "$work/other.wmv"
# The objects are laid out here from the file format; their zeros are holes.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
codec_list = bytes.fromhex("4052d1861d31d011a3a400a0c90348f6")
codec_reserved = bytes.fromhex("4152d1861d31d011a3a400a0c90348f6")
index = bytes.fromhex("d329e2d6da35d111903400a0c90349be")
clip = open(f"{work}/a.wmv", "rb").read()
def write(name, in_header, after):
    added = sum(len(h) + z for h, z in in_header)
    size, count = struct.unpack_from("<QI", clip, 16)
    head = bytearray(clip[:30])
    struct.pack_into("<QI", head, 16, size + added, count + len(in_header))
    with open(f"{work}/{name}", "wb") as out:
        out.write(head)
        for h, zeros in in_header:
            out.write(h)
            out.seek(zeros, 1)
        out.write(clip[30:])
        for h, zeros in after:
            out.write(h)
            out.seek(zeros, 1)
        out.truncate(out.tell())
n = 26_000_000
write("codecs.wmv", [(codec_list + struct.pack("<Q", 44 + n * 8) + codec_reserved + struct.pack("<I", n), n * 8)], [])
n = 15_000_000
one = index + struct.pack("<Q", 50 + n * 4) + struct.pack("<IHIHHIQ", 1000, 1, 1, 1, 1, n, 0)
write("indexes.wmv", [], [(one, n * 4)] * 4)
PY
ls -ls "$work"/*.wmv
for second in b.wmv other.wmv; do
    for first in a.wmv codecs.wmv indexes.wmv; do
        /usr/bin/time -f "%e s, peak %M KiB" "$build/reelknit" "$work/out.wmv" "$work/$first" "$work/$second" \
            2>"$work/stderr.txt" >/dev/null || true
        echo "$first + $second: $(tail -1 "$work/stderr.txt")"
    done
done
