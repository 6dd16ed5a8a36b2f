#!/usr/bin/env python3
"""Writes the application's message sound, app/resources/msg.caf.

Standard library only. A Core Audio Format file of our own: 16-bit big-endian linear PCM,
8000 Hz mono, a 0.15 s two-tone chirp with a short fade at each end. The output is the same
on every run.
"""
import math
import os
import struct
import sys

from command_line import read_command_line

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "app", "resources", "msg.caf")
RATE = 8000


def samples():
    count = int(RATE * 0.15)
    fade = int(RATE * 0.01)
    for i in range(count):
        freq = 880.0 if i < count // 2 else 1320.0
        gain = min(1.0, i / fade, (count - 1 - i) / fade)
        yield int(12000 * gain * math.sin(2 * math.pi * freq * i / RATE))


def caf():
    pcm = b"".join(struct.pack(">h", s) for s in samples())
    # 'desc': sample rate, format 'lpcm', flags (0: big-endian integers), bytes per packet,
    # frames per packet, channels, bits per channel.
    desc = struct.pack(">d4sIIIII", float(RATE), b"lpcm", 0, 2, 1, 1, 16)
    data = struct.pack(">I", 0) + pcm  # edit count, then the samples
    return (b"caff" + struct.pack(">HH", 1, 0) +
            b"desc" + struct.pack(">q", len(desc)) + desc +
            b"data" + struct.pack(">q", len(data)) + data)


def main():
    read_command_line("make_placeholder_sound.py",
                           "usage: tools/make_placeholder_sound.py\n" + __doc__.strip())
    with open(OUT, "wb") as f:
        f.write(caf())
    print("%s %d bytes" % (os.path.relpath(OUT), os.path.getsize(OUT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
