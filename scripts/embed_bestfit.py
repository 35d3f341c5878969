#!/usr/bin/env python3
"""Turns a best-fit table of Windows' code page format into a C++ header.

Usage: embed_bestfit.py INPUT OUTPUT

Reads the records of the WCTABLE section (a UTF-16 code unit, its code page
bytes as one number, a comment) and writes them as a sorted constexpr array
of {unit, code} pairs; a code above 0xFF stands for its two bytes, high byte
first. Comment lines (';') and the other sections are skipped. A malformed
record, a unit given twice, or more records than the section's header states
stops the build.
"""
import re
import sys

RECORD = re.compile(r"0x([0-9a-fA-F]{4})\s+0x([0-9a-fA-F]{2,4})\s*(;.*)?$")


def main() -> int:
    source, target = sys.argv[1], sys.argv[2]
    stated = None
    records = {}
    with open(source, encoding="utf-8") as f:
        section = None
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith(";"):
                continue
            words = line.split()
            if not line.startswith("0x"):
                section = words[0]
                if section == "WCTABLE":
                    stated = int(words[1])
                continue
            if section != "WCTABLE":
                continue
            match = RECORD.match(line)
            if not match:
                sys.exit(f"{source}:{number}: expected '0xUUUU 0xCCCC ;comment'")
            unit, code = int(match[1], 16), int(match[2], 16)
            if unit in records:
                sys.exit(f"{source}:{number}: U+{unit:04X} given twice")
            if code > 0xFF and not 0x81 <= code >> 8 <= 0xFC:
                sys.exit(f"{source}:{number}: 0x{code:04x} is no double-byte character")
            records[unit] = code
    if stated is None:
        sys.exit(f"{source}: no WCTABLE section")
    if len(records) > stated:
        sys.exit(f"{source}: {len(records)} records, more than the {stated} stated")

    out = [
        "// Generated from bestfit932.txt by embed_bestfit.py. Do not edit.",
        "#pragma once",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace qz::encoding::bestfit {",
        "",
        "struct Record {",
        "  char16_t unit;",
        "  std::uint16_t code;  // one byte, or a lead byte (high) and a trail byte",
        "};",
        "",
        f"inline constexpr std::array<Record, {len(records)}> kCodePage932{{{{",
    ]
    out += [f"    {{0x{unit:04x}, 0x{code:04x}}}," for unit, code in sorted(records.items())]
    out += ["}};", "", "}  // namespace qz::encoding::bestfit", ""]
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
