#!/usr/bin/python3
"""Draws the small pictures the composite-box tests register under ":/" (the
station's own resource collection is empty). Standard library only; run once
after changing a design, the files are committed."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(name, w, h, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def lzw(indices, min_size):
    # A clear code before every second index, so codes never widen.
    clear, end = 1 << min_size, (1 << min_size) + 1
    width = min_size + 1
    bits, nbits, out = 0, 0, bytearray()

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xff)
            bits >>= 8
            nbits -= 8

    for i, v in enumerate(indices):
        if i % 2 == 0:
            put(clear)
        put(v)
    put(end)
    if nbits:
        out.append(bits & 0xff)
    return bytes(out)


def gif(name, w, h, frames, palette):
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xf1, 0, 0))
    for c in palette:
        data += bytes(c)
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for frame in frames:
        data += b"\x21\xf9\x04\x00\x0a\x00\x00\x00"  # 100 ms
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        packed = lzw([frame(x, y) for y in range(h) for x in range(w)], 2)
        data += b"\x02"
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            data += bytes([len(block)]) + block
        data += b"\x00"
    data += b"\x3b"
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


GREEN, RED, GREY, BLUE, WHITE = (46, 160, 67), (214, 40, 40), (90, 90, 90), (52, 152, 219), (255, 255, 255)

png("right.png", 35, 35, lambda x, y: GREEN)
png("error.png", 35, 35, lambda x, y: RED)
png("fork.png", 40, 40, lambda x, y: RED if abs(x - y) < 3 or abs(x + y - 39) < 3 else WHITE)
png("go-down.png", 16, 16, lambda x, y: BLUE if y >= 4 and abs(x - 7.5) <= 11 - y else WHITE)
png("go-up.png", 16, 16, lambda x, y: BLUE if y <= 11 and abs(x - 7.5) <= y + 0 else WHITE)
gif("wait.gif", 35, 35,
    [lambda x, y: 1 if x < 18 else 0, lambda x, y: 1 if x >= 18 else 0],
    [WHITE, BLUE, GREY, GREY])
