#!/bin/bash
# Picture quality of a recompressed join against ffmpeg's, by hand:
#   bench/recompress/quality.sh [build-dir] [seconds]
# Two 640x480 30 fps inputs of the given length (default 8): WMV2 with a
# test pattern and MS-MPEG4 v3 with a fractal, which cannot be joined
# directly. reelknit joins them with its default profile; ffmpeg joins them
# with the same codecs and bit rates (-c:v wmv2 -b:v 1500k -c:a wmav2 -b:a
# 128k). For each output: frame rate and frame count, video bit rate, the
# largest distance between key frames (and to the end), and the PSNR of its
# pictures against the inputs' pictures, frame by frame in order: the
# reference is the inputs concatenated at 30 fps by their times; each output
# is decoded picture by picture as stored (-fps_mode passthrough, so that
# sound that starts before the first picture adds no copies of it). PSNR is
# given over all frames (ffmpeg's mean square error) and as the mean of the
# frames' own values; SSIM over all frames (and in dB).
set -euo pipefail
build=${1:-build}
len=${2:-8}
tool=$build/reelknit
[ -x "$tool" ] || { echo "no $tool; build the reelknit target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=30:duration=$len" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$len" -ac 2 \
    -c:v wmv2 -b:v 4000k -c:a wmav2 -b:a 128k "$work/a.wmv"
ffmpeg -v error -y -f lavfi -i "mandelbrot=size=640x480:rate=30,trim=duration=$len" \
    -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$len" -ac 2 \
    -c:v msmpeg4 -b:v 4000k -c:a wmav2 -b:a 128k "$work/b.wmv"

"$tool" "$work/ours.wmv" "$work/a.wmv" "$work/b.wmv" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
ffmpeg -v error -y -i "$work/a.wmv" -i "$work/b.wmv" -filter_complex \
    "[0:v]scale=640:480,fps=30,setsar=1[v0];[1:v]scale=640:480,fps=30,setsar=1[v1];\
[0:a]aresample=44100,aformat=channel_layouts=stereo[a0];[1:a]aresample=44100,aformat=channel_layouts=stereo[a1];\
[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]" \
    -map "[v]" -map "[a]" -c:v wmv2 -b:v 1500k -c:a wmav2 -b:a 128k "$work/theirs.wmv"
ffmpeg -v error -y -i "$work/a.wmv" -i "$work/b.wmv" -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0,fps=30" \
    -f rawvideo -pix_fmt yuv420p "$work/ref.yuv"
raw="-f rawvideo -pix_fmt yuv420p -s 640x480 -framerate 30"

report() {
    local name=$1 file=$2
    local duration rate frames kbps gap psnr
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
    rate=$(ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 "$file")
    frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$file")
    kbps=$(ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$file" |
        awk -v d="$duration" '{ s += $1 } END { printf "%.0f", s * 8 / d / 1000 }')
    gap=$(ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 "$file" |
        awk -F, -v d="$duration" '$2 ~ /K/ { if (n++ && $1 - k > g) g = $1 - k; k = $1 }
                                 END { if (d - k > g) g = d - k; printf "%.2f", g }')
    ffmpeg -v error -y -i "$file" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$work/out.yuv"
    psnr=$(ffmpeg -hide_banner $raw -i "$work/out.yuv" $raw -i "$work/ref.yuv" \
        -lavfi "psnr=stats_file=$work/psnr.txt" -f null - 2>&1 | sed -n 's/.*PSNR \(.*\) min.*/\1/p')
    mean=$(sed -n 's/.*psnr_avg:\([0-9.]*\).*/\1/p' "$work/psnr.txt" | awk '{ s += $1; n++ } END { printf "%.2f", s / n }')
    ssim=$(ffmpeg -hide_banner $raw -i "$work/out.yuv" $raw -i "$work/ref.yuv" -lavfi ssim -f null - 2>&1 |
        sed -n 's/.*SSIM \(.*\)$/\1/p')
    echo "$name: $rate fps, $frames frames in $duration s, video $kbps kbit/s, key frames at most $gap s apart"
    echo "    PSNR $psnr, mean of frames $mean dB"
    echo "    SSIM $ssim"
}
echo "inputs: 2 x $len s 640x480 30 fps (WMV2 test pattern, MS-MPEG4 fractal)"
report reelknit "$work/ours.wmv"
report ffmpeg "$work/theirs.wmv"
