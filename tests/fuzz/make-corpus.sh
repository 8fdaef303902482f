#!/usr/bin/env bash
# Writes a seed corpus for MediaFileFuzz into the folder given (default
# ./fuzz-corpus): one short file of each format, prefixed with the selector
# byte that makes the fuzzer open it under that extension.
set -euo pipefail
out="${1:-fuzz-corpus}"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

n=0
make () { # selector extension ffmpeg-arguments...
  local selector="$1" ext="$2"; shift 2
  n=$((n + 1))
  ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=44100:d=0.15" \
    -metadata title=T -metadata artist=A "$@" "$tmp/seed$ext"
  { printf "\\x$(printf %02x "$selector")"; cat "$tmp/seed$ext"; } > "$out/seed-$n-$selector$ext"
}

make 0 .wav  -c:a pcm_s16le -f wav
make 1 .aiff -c:a pcm_s16be -f aiff
make 2 .flac -c:a flac
make 3 .ogg  -c:a libvorbis
make 4 .mp3  -c:a libmp3lame -b:a 64k
make 5 .m4a  -c:a aac -b:a 64k
make 6 .mp4  -c:a aac -b:a 64k -movflags +faststart
make 7 .aac  -c:a aac -b:a 64k -write_id3v2 1
make 8 .wma  -c:a wmav2 -b:a 64k -f asf
make 9 .flac -c:a flac
make 0 .wav  -c:a pcm_s24le -f wav -rf64 always
make 2 .flac -c:a flac -sample_fmt s32 -ac 1
make 3 .ogg  -c:a libvorbis -ac 1 -ar 22050
make 0 .wav  -c:a pcm_f32le -f wav
make 0 .wav  -c:a pcm_f64le -f wav
make 1 .aiff -c:a pcm_f32be -f aiff
make 1 .aiff -c:a pcm_f64be -f aiff
