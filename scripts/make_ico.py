#!/usr/bin/env python3
"""Packs square PNG pictures of one icon into a Windows .ico file.

Usage: make_ico.py OUTPUT PNG...

Each PNG (8-bit RGBA, as rsvg-convert writes them) becomes one image of the
icon. Pictures under 256 pixels are stored as 32-bit bitmaps with an AND
mask, which every Windows reads; the 256-pixel one stays a PNG, as Windows
stores its large icons, which keeps the file small.
"""
import struct
import sys
import zlib
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_png(data, name):
    """Returns (width, height, rows of RGBA bytes) of an 8-bit RGBA PNG."""
    if not data.startswith(PNG_SIGNATURE):
        sys.exit(f"make_ico.py: {name} is not a PNG file")
    pos = len(PNG_SIGNATURE)
    header = None
    compressed = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        sys.exit(f"make_ico.py: {name} has no image header")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        sys.exit(f"make_ico.py: {name} is not an 8-bit RGBA picture without interlacing")
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                row[i] = (row[i] + predictor) & 0xFF
            elif kind != 0:
                sys.exit(f"make_ico.py: {name} has an unknown row filter {kind}")
        rows.append(bytes(row))
        previous = row
    return width, height, rows


def bitmap_image(width, height, rows):
    # A bottom-up 32-bit BGRA bitmap, then the AND mask (rows padded to four
    # bytes), whose set bits mark the fully transparent pixels.
    pixels = b""
    mask = b""
    mask_stride = (width + 31) // 32 * 4
    for row in reversed(rows):
        bits = 0
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            bits = (bits << 1) | (a == 0)
        mask += (bits << (mask_stride * 8 - width)).to_bytes(mask_stride, "big")
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make_ico.py OUTPUT PNG...")
    images = []
    for name in sys.argv[2:]:
        data = Path(name).read_bytes()
        width, height, rows = read_png(data, name)
        if width != height or not 1 <= width <= 256:
            sys.exit(f"make_ico.py: {name} is {width} x {height}, not a square of 1 to 256 pixels")
        image = data if width == 256 else bitmap_image(width, height, rows)
        images.append((width, image))
    images.sort(key=lambda entry: entry[0])

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, image in images:
        # A size of 256 is written as 0 in the entry's one byte.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                               len(image), offset)
        offset += len(image)
    Path(sys.argv[1]).write_bytes(directory + entries + b"".join(image for _, image in images))


if __name__ == "__main__":
    main()
