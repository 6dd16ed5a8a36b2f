#!/usr/bin/env python3
"""Writes the tiny JPEG and GIF fixtures of the graphics tests as C++ byte arrays.

Standard library only: a small baseline JPEG encoder (no subsampling, one quantisation
table, Huffman tables built for the data) and a GIF89a writer with LZW. Run it and paste
the output into tests/platform/gfx/GfxImageTest.cpp when the fixtures need to change.
"""
import math
import struct

from command_line import read_command_line

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34,
          27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37,
          44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]


def fdct(block):
    out = [0.0] * 64
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += block[y * 8 + x] * math.cos((2 * x + 1) * u * math.pi / 16) * \
                        math.cos((2 * y + 1) * v * math.pi / 16)
            cu = 1 / math.sqrt(2) if u == 0 else 1
            cv = 1 / math.sqrt(2) if v == 0 else 1
            out[v * 8 + u] = 0.25 * cu * cv * s
    return out


def category(v):
    return 0 if v == 0 else abs(v).bit_length()


def bits_of(v, n):
    return v if v >= 0 else v + (1 << n) - 1


def huffman_table(symbols):
    """Equal-length codes; the all-ones code of that length is never used."""
    symbols = sorted(set(symbols))
    length = max(1, len(symbols).bit_length())
    codes = {s: (i, length) for i, s in enumerate(symbols)}
    counts = [0] * 16
    counts[length - 1] = len(symbols)
    return codes, bytes(counts) + bytes(symbols)


def jpeg(width, height, pixel):
    q = [2] * 64
    blocks = []  # per MCU, per component: zigzagged quantised coefficients
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            comps = [[], [], []]
            for y in range(8):
                for x in range(8):
                    r, g, b = pixel(min(bx + x, width - 1), min(by + y, height - 1))
                    yy = 0.299 * r + 0.587 * g + 0.114 * b
                    cb = -0.168736 * r - 0.331264 * g + 0.5 * b + 128
                    cr = 0.5 * r - 0.418688 * g - 0.081312 * b + 128
                    for c, val in enumerate((yy, cb, cr)):
                        comps[c].append(val - 128)
            blocks.append([[int(round(d / q[i])) for i, d in
                            enumerate(fdct(comp))] for comp in comps])
    # Symbols first, to build the tables.
    dc_syms, ac_syms, stream = [], [], []
    pred = [0, 0, 0]
    for mcu in blocks:
        for c, coef in enumerate(mcu):
            zz = [coef[ZIGZAG[i]] for i in range(64)]
            diff = zz[0] - pred[c]
            pred[c] = zz[0]
            n = category(diff)
            dc_syms.append(n)
            stream.append(('dc', n, bits_of(diff, n), n))
            run = 0
            last = max([i for i in range(1, 64) if zz[i] != 0], default=0)
            for i in range(1, last + 1):
                if zz[i] == 0:
                    run += 1
                    continue
                while run > 15:
                    ac_syms.append(0xF0)
                    stream.append(('ac', 0xF0, 0, 0))
                    run -= 16
                n = category(zz[i])
                ac_syms.append((run << 4) | n)
                stream.append(('ac', (run << 4) | n, bits_of(zz[i], n), n))
                run = 0
            if last < 63:
                ac_syms.append(0)
                stream.append(('ac', 0, 0, 0))
    dc_codes, dc_table = huffman_table(dc_syms)
    ac_codes, ac_table = huffman_table(ac_syms)
    bitbuf, nbits, data = 0, 0, bytearray()

    def put(value, n):
        nonlocal bitbuf, nbits
        for i in range(n - 1, -1, -1):
            bitbuf = (bitbuf << 1) | ((value >> i) & 1)
            nbits += 1
            if nbits == 8:
                data.append(bitbuf)
                if bitbuf == 0xFF:
                    data.append(0)
                bitbuf, nbits = 0, 0

    for kind, sym, extra, n in stream:
        code, length = (dc_codes if kind == 'dc' else ac_codes)[sym]
        put(code, length)
        put(extra, n)
    if nbits:
        put((1 << (8 - nbits)) - 1, 8 - nbits)

    def segment(marker, payload):
        return struct.pack('>BBH', 0xFF, marker, len(payload) + 2) + payload

    out = b'\xff\xd8'
    out += segment(0xDB, bytes([0]) + bytes(q[ZIGZAG[i]] for i in range(64)))
    out += segment(0xC0, struct.pack('>BHHB', 8, height, width, 3) +
                   bytes([1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0]))
    out += segment(0xC4, bytes([0x00]) + dc_table)
    out += segment(0xC4, bytes([0x10]) + ac_table)
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]))
    return out + bytes(data) + b'\xff\xd9'


def gif(width, height, palette, indices, transparent=None):
    min_code = 2
    clear, end = 1 << min_code, (1 << min_code) + 1
    # LZW with a clear code before every pixel keeps the encoder trivial: codes stay 3 bits.
    codes = []
    for i in indices:
        codes += [clear, i]
    codes.append(end)
    bits, nbits, raw = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += min_code + 1
        while nbits >= 8:
            raw.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        raw.append(bits & 0xFF)
    out = b'GIF89a' + struct.pack('<HHBBB', width, height, 0xF1, 0, 0)  # 4-colour table
    for rgb in palette:
        out += bytes(rgb)
    if transparent is not None:
        out += bytes([0x21, 0xF9, 4, 1, 0, 0, transparent, 0])
    out += b',' + struct.pack('<HHHHB', 0, 0, width, height, 0)
    out += bytes([min_code])
    for i in range(0, len(raw), 255):
        chunk = raw[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return out + b'\x00;'


def as_cpp(name, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append('    ' + ', '.join('0x%02x' % b for b in data[i:i + 16]) + ',')
    return 'const uint8_t %s[] = {\n%s\n};' % (name, '\n'.join(lines))


if __name__ == '__main__':
    read_command_line("gen_image_fixtures.py",
                           "usage: tools/gen_image_fixtures.py\n" + __doc__.strip())
    # 16 x 8: red on the left half, blue on the right.
    print(as_cpp('kJpeg16x8', jpeg(16, 8, lambda x, y: (255, 0, 0) if x < 8 else (0, 0, 255))))
    # 4 x 3: row 0 red, row 1 green, row 2 transparent except a blue last pixel.
    pal = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0)]
    print(as_cpp('kGif4x3', gif(4, 3, pal, [0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 2], transparent=3)))
