#!/bin/sh
# Stands in for ffmpeg: records its arguments, one a line, in "ffmpeg-args" beside
# the link that started it. With "ffmpeg-fail" there it prints that file to standard
# error and exits 1; otherwise it prints "ffmpeg-progress" (if any) to standard
# output and writes a few bytes to the file named last.
here=$(dirname "$0")
: > "$here/ffmpeg-args.tmp"
for arg in "$@"; do printf '%s\n' "$arg" >> "$here/ffmpeg-args.tmp"; done
mv "$here/ffmpeg-args.tmp" "$here/ffmpeg-args"
if [ -f "$here/ffmpeg-fail" ]; then
  cat "$here/ffmpeg-fail" >&2
  exit 1
fi
[ -f "$here/ffmpeg-progress" ] && cat "$here/ffmpeg-progress"
for last in "$@"; do :; done
printf 'fake' > "$last"
