#!/bin/sh
# The C example against the command line: the same bytes for a small dump
# and, when the corpus is there, a packed YM5 file, by both rule sets.
set -eu
example=$1 ymscore=$2 scratch=$3/example corpus=$4
rm -rf "$scratch" && mkdir -p "$scratch"
# Four bytes of header and fourteen streams of two frames: channel A at
# period 0x011C, level 15.
printf 'YM3!\034\034\001\001\0\0\0\0\0\0\0\0\0\0\0\0\017\017\0\0\0\0\0\0\0\0\0\0' > "$scratch/tiny.ym"
inputs="$scratch/tiny.ym"
if [ -f "$corpus/ym5/002d3a2cca50.ym" ]; then
  inputs="$inputs $corpus/ym5/002d3a2cca50.ym"
else
  echo "corpus not found at $corpus: the small dump only"
fi
for input in $inputs; do
  "$example" "$input" "$scratch/example.mid"
  "$ymscore" "$input" -o "$scratch/cli.mid"
  cmp "$scratch/example.mid" "$scratch/cli.mid"
  "$example" "$input" "$scratch/example.mid" classic
  "$ymscore" --classic "$input" -o "$scratch/cli.mid"
  cmp "$scratch/example.mid" "$scratch/cli.mid"
done
"$example" "$scratch/missing.ym" "$scratch/x.mid" 2>/dev/null && { echo "a missing input converted"; exit 1; }
printf 'YM4!LeOnArD!' > "$scratch/ym4.ym"
message=$("$example" "$scratch/ym4.ym" "$scratch/x.mid" 2>&1) && { echo "a YM4 file converted"; exit 1; }
[ "$message" = "$scratch/ym4.ym: a YM4 file, which is not supported" ] || { echo "wrong message: $message"; exit 1; }
echo "example: same bytes as the command line"
