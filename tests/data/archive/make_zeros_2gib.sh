#!/bin/sh
# Rebuilds zeros_2gib.7z: eight LZMA2 entries of 256 MiB of zeros each, about
# 300 KB on disk, 2 GiB once unpacked. Needs 7zz (Debian package 7zip).
set -e
out="$(dirname "$0")/zeros_2gib.7z"
rm -f "$out"
for i in 1 2 3 4 5 6 7 8; do
    head -c 256M /dev/zero | 7zz a -bd -mx9 -si"zeros$i.bin" "$out" >/dev/null
done
