#!/usr/bin/env python3
"""Prints the sizes of the icon images a Windows program carries, one line
per icon group: its sizes in pixels, smallest first. Each image is read as
well, and must be as large as its group entry says.

Usage: exe_icons.py PROGRAM.exe
"""
import struct
import sys
from pathlib import Path

RT_ICON = 3
RT_GROUP_ICON = 14


def fail(message):
    sys.exit(f"exe_icons.py: {message}")


def resources(data):
    """{type: {id: bytes}} of the program's resources (first language)."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        fail("not a Windows program")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        fail(f"no section holds the address {rva:#x}")

    base = offset(resource_rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", data, base + at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, kind_dir in entries(0):
        for ident, ident_dir in entries(kind_dir & 0x7FFFFFFF):
            _, leaf = next(entries(ident_dir & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + leaf)
            found.setdefault(kind, {})[ident] = data[offset(rva):offset(rva) + size]
    return found


def image_size(image):
    if image.startswith(b"\x89PNG\r\n\x1a\n"):
        return struct.unpack_from(">II", image, 16)
    width, height = struct.unpack_from("<ii", image, 4)
    return width, height // 2  # a bitmap's height counts its mask too


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: exe_icons.py PROGRAM.exe")
    found = resources(Path(sys.argv[1]).read_bytes())
    icons = found.get(RT_ICON, {})
    groups = found.get(RT_GROUP_ICON, {})
    if not groups:
        fail("the program carries no icon")
    for _, group in sorted(groups.items()):
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        sizes = []
        for i in range(count):
            width, height, *_, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            width, height = width or 256, height or 256
            if ident not in icons:
                fail(f"the icon group names the missing image {ident}")
            if image_size(icons[ident]) != (width, height):
                fail(f"image {ident} is {image_size(icons[ident])}, its entry says {(width, height)}")
            if width != height:
                fail(f"image {ident} is not square")
            sizes.append(width)
        print(" ".join(str(size) for size in sorted(sizes)))


if __name__ == "__main__":
    main()
