#!/usr/bin/env bash
# Makes the generated seeds of the fuzz targets. The binary targets' seeds (received
# bytes, media made with ffmpeg, information responses) go to fuzz/corpus/<target>/,
# which git ignores; the text targets keep a committed, minimised corpus there and
# hand-written seeds in fuzz/seeds/<target>/, so the virtual board's sample scripts,
# texts and speaker definitions go to BUILD_DIR/corpus/<target>/ beside what the runs
# find. Existing files are kept (the fuzzers add to them).
# Usage: scripts/fuzz_corpus.sh [BUILD_DIR]   (a build holding src/qz4702-board)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/fuzz}"
corpus=fuzz/corpus
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

binary_targets=(receive mp4_probe album_art track_info stream_inspector board_media board_chip)
for t in "${binary_targets[@]}"; do mkdir -p "$corpus/$t"; done

# Received bytes: 8 bytes of split seed, then what a board might send.
seed() { printf '%b' "$2" > "$corpus/receive/$1"; }
split='\x00\x00\x00\x00\x00\x00\x00\x01'
seed status_ok   "$split\x06\x00\x09\x00\x00\x00\x06\x00\x0b\x00\x45\x40"
seed version     "$split\x14\x00\x06\x00\x01\x02\x01\x0a\x78\x56\x34\x12\xef\xcd\xab\x89\x07\x00\x00\x00"
seed ready_ind   "$split\x14\x00\x6f\x00\x10\x27\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00"
seed card_seq    "\xff\xff\xff\xff\xff\xff\xff\xff\x05\x00\x86\x00\x02\x06\x00\xcc\x00\xff\xff\x06\x00\xcc\x00\x03\x00"
seed block_resp  "$split\x08\x00\x07\x00\x00\x00\x02\x00\x04\x00\xfe\x00"
seed short_len   "$split\x02\x00\x09\x00\x00\x00\x06\x00\x09\x00\x00\x00"
seed long_len    "\x00\x00\x00\x00\x00\x00\x00\x03\x68\x10\x09\x00\x00\x00\x06\x00\x09\x00\x00\x00"
seed zero_len    "\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x04\x00\xfe\x00"

# The board's sample scripts, texts and speaker definition files.
board="$build/src/qz4702-board"
if [ -x "$board" ] && "$board" --make-samples "$work/samples" >/dev/null 2>&1; then
  mkdir -p "$build/corpus/script" "$build/corpus/text_directives" "$build/corpus/speaker_definition"
  cp "$work"/samples/*.isc "$build/corpus/script/" 2>/dev/null || true
  cp "$work"/samples/playlist/*.txt "$build/corpus/text_directives/" 2>/dev/null || true
  cp "$work"/samples/*.spd "$build/corpus/speaker_definition/" 2>/dev/null || true
else
  echo "fuzz_corpus: no board samples ($board)" >&2
fi

# Media: MP4 files with AAC in several layouts, and a JPEG for the album art.
if command -v ffmpeg >/dev/null; then
  ff() { ffmpeg -hide_banner -loglevel error -y "$@" </dev/null; }
  tone="sine=frequency=440:duration=0.1"
  ff -f lavfi -i "$tone:sample_rate=44100" -ac 2 -c:a aac -b:a 32k "$corpus/mp4_probe/stereo_44k.mp4" || true
  ff -f lavfi -i "$tone:sample_rate=8000" -ac 1 -c:a aac -b:a 16k -movflags +faststart \
     "$corpus/mp4_probe/mono_8k_faststart.mp4" || true
  ff -f lavfi -i "$tone:sample_rate=48000" -af "aformat=channel_layouts=5.1" -c:a aac -b:a 64k \
     "$corpus/mp4_probe/surround_48k.mp4" || true
  ff -f lavfi -i "$tone:sample_rate=7350" -ac 1 -c:a aac -b:a 8k "$corpus/mp4_probe/rate_index_12.mp4" || true
  ff -f lavfi -i "testsrc=size=32x24:duration=0.1:rate=5" -f lavfi -i "$tone:sample_rate=22050" \
     -c:v mjpeg -c:a aac -b:a 16k -shortest "$corpus/mp4_probe/video_first.mp4" || true
  ff -f lavfi -i "testsrc=size=48x32" -frames:v 1 "$work/art.jpg" || true
  if [ -s "$work/art.jpg" ]; then
    # album_art input: one byte of data coding, then the picture bytes.
    { printf '\x00'; cat "$work/art.jpg"; } > "$corpus/album_art/plain.bin"
    { printf '\x01'; perl -0777 -pe 's/\xff/\xff\x00/g' "$work/art.jpg"; } > "$corpus/album_art/unsynchronised.bin"
  fi
  # Stream inspector input: one configuration byte (0 MPEG, 1 AAC, 2 raw MP4 data),
  # then the stream. Short streams keep the runs fast.
  si="$corpus/stream_inspector"
  ff -f lavfi -i "$tone:sample_rate=22050" -ac 1 -c:a libmp3lame -b:a 32k "$work/plain.mp3" || true
  ff -f lavfi -i "$tone:sample_rate=22050" -ac 1 -c:a libmp3lame -b:a 32k -write_xing 0 "$work/cbr.mp3" || true
  if [ -s "$work/art.jpg" ]; then
    for version in 3 4; do
      ff -i "$work/plain.mp3" -i "$work/art.jpg" -map 0 -map 1 -c copy -id3v2_version "$version" \
         -metadata title="Tone" -metadata artist="Hostdeck" -metadata track="3/12" "$work/art_v$version.mp3" || true
    done
  fi
  ff -f lavfi -i "$tone:sample_rate=16000" -ac 1 -c:a aac -b:a 16k -f adts "$work/tone.aac" || true
  for f in plain cbr art_v3 art_v4; do
    [ ! -s "$work/$f.mp3" ] || { printf '\x00'; head -c 6000 "$work/$f.mp3"; } > "$si/$f.bin"
  done
  [ ! -s "$work/tone.aac" ] || { printf '\x01'; head -c 3000 "$work/tone.aac"; } > "$si/adts.bin"
  [ ! -s "$corpus/mp4_probe/mono_8k_faststart.mp4" ] ||
    { printf '\x01'; head -c 3000 "$corpus/mp4_probe/mono_8k_faststart.mp4"; } > "$si/mp4.bin"
  # The board's format decoders: one selector byte (0 MPEG, 1 ADTS, 2 raw AAC: an ADTS
  # chain is fed as bare access units), then the stream.
  bm="$corpus/board_media"
  ff -f lavfi -i "$tone:sample_rate=8000" -ac 1 -c:a libmp3lame -b:a 8k -id3v2_version 0 -write_xing 0 "$work/low.mp3" || true
  ff -f lavfi -i "$tone:sample_rate=44100" -ac 2 -c:a aac -b:a 64k -f adts "$work/stereo.aac" || true
  [ ! -s "$work/cbr.mp3" ] || { printf '\x00'; head -c 2000 "$work/cbr.mp3"; } > "$bm/cbr.bin"
  [ ! -s "$work/low.mp3" ] || { printf '\x00'; head -c 1000 "$work/low.mp3"; } > "$bm/low_rate.bin"
  for f in tone stereo; do
    [ -s "$work/$f.aac" ] || continue
    { printf '\x01'; head -c 1500 "$work/$f.aac"; } > "$bm/adts_$f.bin"
    # Whole frames only, so the chain reaches the last byte.
    perl -0777 -ne 'my $o = 0; while ($o + 7 <= length && $o < 1500) {
        my $n = ((ord(substr($_, $o + 3, 1)) & 3) << 11) | (ord(substr($_, $o + 4, 1)) << 3) | (ord(substr($_, $o + 5, 1)) >> 5);
        last if $n < 7 || $o + $n > length; $o += $n } print "\x02", substr($_, 0, $o)' "$work/$f.aac" > "$bm/raw_$f.bin"
  done
  # The chip fed a stream through its requests: a configuration byte (see
  # fuzz/board_chip_fuzz.cpp), the decoder configuration, data requests, close.
  stream_requests() {  # config codec channels rate file bytes
    perl -0777 -e '
      my ($config, $codec, $channels, $rate, $file, $bytes) = @ARGV;
      open my $f, "<:raw", $file or exit 1; local $/; my $data = substr(<$f>, 0, $bytes);
      sub msg { my ($id, $p) = @_; pack("v v", 4 + length $p, $id) . $p }
      my $out = chr($config) . msg(107, pack("x C C C V x24", $codec, 3, $channels, $rate));
      for (my $o = 0; $o < length $data; $o += 1000) {
        my $d = substr($data, $o, 1000); $out .= msg(109, pack("V", length $d) . $d . (length($d) % 2 ? "\0" : ""));
      }
      print $out . msg(118, "\0\0") . msg(116, "\0\0");' -- "$@"
  }
  bc="$corpus/board_chip"
  [ ! -s "$work/cbr.mp3" ] || stream_requests 16 1 1 22050 "$work/cbr.mp3" 3000 > "$bc/mp3.bin" || true
  [ ! -s "$work/art_v3.mp3" ] || stream_requests 20 1 1 22050 "$work/art_v3.mp3" 4000 > "$bc/mp3_tagged_heard.bin" || true
  [ ! -s "$work/tone.aac" ] || stream_requests 21 2 1 16000 "$work/tone.aac" 2000 > "$bc/adts_heard_paced.bin" || true
else
  echo "fuzz_corpus: ffmpeg missing, no media seeds" >&2
fi
# ADIF header (no copyright id, constant rate 64000, one front channel element), raw
# access units, and an ID3v2.4 tag with an unsynchronised picture ahead of ADTS.
printf '\x01ADIF\x00\x00\x3e\x80\x00\x00\x10\x98\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  > "$corpus/stream_inspector/adif.bin"
printf '\x02\x21\x10\x05\x00\x00\x00\x00\x00' > "$corpus/stream_inspector/raw.bin"
printf '\x01ID3\x04\x00\x00\x00\x00\x00\x27APIC\x00\x00\x00\x1d\x00\x03\x00image/jpeg\x00\x03\x00\xff\x00\xd8\xff\x00\xe0\x00\x10\x00\x00\x00\x00\xff\xf1\x50\x80\x01\x1f\xfc\x21\x00' \
  > "$corpus/stream_inspector/id3_unsync_picture.bin"
printf '\x01\xff\x00\xe3\xff\x00\xff\x00\xe0\xff' > "$corpus/album_art/ff00_cases.bin"

# Information responses: stream length and remaining bytes, then payloads separated by
# FE FE (see fuzz/track_info_fuzz.cpp). Field layout of ISC_AUDIODEC_INFO_RESP.
info() {  # flags channels rate_index codec file_type bit_rate length duration meta_type track tracks image_size coding
  perl -e '
    my ($f,$ch,$ri,$co,$ft,$br,$len,$dur,$mt,$tr,$trs,$isz,$cod) = @ARGV;
    print pack("v x2 V V V C C v C C C C V V V C a3 V a64 a64 a64 a64 v v V V C C C x",
      0, 44100, 0, 4096, $f, $ch, $ri, $co, $ft, 2, 0, $br, $len, $dur, $mt, "\3\0\0", 10,
      "Hostdeck Test Artist", "Virtual Board Tone", "Sample Album", "Test Composer",
      $tr, $trs, 1024, $isz, 3, 1, $cod);' -- "$@"
}
{ printf '\x00\x10\x00\x00\x00\x08\x00\x00'; info 1 2 7 1 0 128000 4123000 257 3 3 12 5000 1; } \
  > "$corpus/track_info/mp3_tagged.bin"
{ printf '\x00\x10\x00\x00\x00\x00\x00\x00'; info 1 1 8 2 4 0 4294967295 4294967295 0 0 0 0 0; \
  printf '\xfe\xfe'; info 3 6 3 3 7 96000 1000 60 2 1 0 0 0; } > "$corpus/track_info/aac_vbr_then_mp4.bin"

for t in "${binary_targets[@]}"; do
  printf '%-20s %4d seeds\n' "$t" "$(find "$corpus/$t" -type f | wc -l)"
done
