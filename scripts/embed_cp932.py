#!/usr/bin/env python3
"""Turns a UTF-8 text table into a C++ header of code page 932 byte strings.

Usage: embed_cp932.py INPUT OUTPUT

Each byte is written as a \\x escape so the header means the same to every
compiler whatever its execution character set; the UTF-8 text follows as a
comment. A text that code page 932 cannot hold stops the build.
"""
import sys


def escaped(data: bytes) -> str:
    return "".join(f"\\x{b:02x}" for b in data)


def main() -> int:
    source, target = sys.argv[1], sys.argv[2]
    scalars = []
    arrays = {}
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            name, sep, text = line.partition(" = ")
            if not sep:
                sys.exit(f"{source}:{number}: expected 'name = text'")
            try:
                data = text.encode("cp932")
            except UnicodeEncodeError as e:
                sys.exit(f"{source}:{number}: not in code page 932: {e}")
            if name.endswith("[]"):
                arrays.setdefault(name[:-2], []).append((text, data))
            else:
                scalars.append((name, text, data))

    out = [
        "// Generated from texts.txt by embed_cp932.py. Do not edit.",
        "#pragma once",
        "#include <array>",
        "#include <string_view>",
        "",
        "namespace qz::texts {",
        "",
    ]
    for name, text, data in scalars:
        out.append(f"// {text}")
        out.append(f'inline constexpr std::string_view {name}{{"{escaped(data)}", {len(data)}}};')
    for name, items in arrays.items():
        out.append("")
        out.append(f"inline constexpr std::array<std::string_view, {len(items)}> {name}{{")
        for text, data in items:
            out.append(f'    std::string_view{{"{escaped(data)}", {len(data)}}},  // {text}')
        out.append("};")
    out += ["", "}  // namespace qz::texts", ""]
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
