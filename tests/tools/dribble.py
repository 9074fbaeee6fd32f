#!/usr/bin/env python3
"""Copies one file to standard output and another to standard error in chunks
of uneven sizes, flushing after each, so lines reach a reader split anywhere."""
import random
import sys

rng = random.Random(7)
streams = []
for path, stream in ((sys.argv[1], sys.stdout.buffer), (sys.argv[2], sys.stderr.buffer)):
    with open(path, "rb") as f:
        streams.append([f.read(), 0, stream])
while any(at < len(data) for data, at, _ in streams):
    for entry in streams:
        data, at, stream = entry
        if at >= len(data):
            continue
        size = rng.choice((1, 2, 3, 7, 100, 4096, 5000, 70000))
        stream.write(data[at:at + size])
        stream.flush()
        entry[1] = at + size
