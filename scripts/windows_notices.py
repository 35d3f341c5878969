#!/usr/bin/env python3
"""Writes NOTICES.txt for the Windows zip: the terms of the runtime that the
statically linked programs carry, with CR LF line ends.

Usage: windows_notices.py MINGW_COPYRIGHT OUTPUT

MINGW_COPYRIGHT is the copyright file of Debian's MinGW-w64 package (in the
machine-readable Debian format), from which the notices of the parts linked
into the programs are copied: the runtime's own terms, those of its number
formatting, and those of its POSIX threads library (winpthreads). GCC's
libraries need no notice; the file says why.
"""
import sys
from pathlib import Path

# The paragraphs of the copyright file whose files end up in the programs,
# by the first pattern of their Files field: the runtime in general, the
# number conversion and formatting behind printf, and winpthreads (its
# tests are not part of the library).
WANTED = (
    "*",
    "mingw-w64-crt/gdtoa/*",
    "mingw-w64-libraries/winpthreads/",
)
UNWANTED = ("mingw-w64-libraries/winpthreads/tests_pthread/",)

HEADER = """\
Notices for the runtime inside the programs
===========================================

qurno-to-zanmo.exe and qurno-to-zanmo-cli.exe are built with GCC and
MinGW-w64 and linked statically, so they need no DLLs beyond Windows' own.
Besides the programs' own code, whose licence is in LICENSE.txt, they carry
parts of these libraries:

* GCC's C++ library (libstdc++) and support library (libgcc). They are
  under the GNU General Public License, version 3, with the GCC Runtime
  Library Exception, version 3.1, which lets programs compiled with GCC
  carry them under the programs' own terms and asks for no notice. They
  are named here so that the terms of every part are known.

* MinGW-w64's runtime and its POSIX threads library (winpthreads), whose
  notices follow as the copyright file of Debian's MinGW-w64 package
  gives them.
"""


def paragraphs(text):
    """The file's paragraphs, each a dict of field name to its lines."""
    result = []
    fields = {}
    name = None
    for line in text.splitlines() + [""]:
        if not line.strip():
            if fields:
                result.append(fields)
            fields, name = {}, None
        elif line[0] in " \t":
            if name is None:
                sys.exit("windows_notices.py: a continuation line outside a field")
            fields[name].append(line)
        else:
            name, _, value = line.partition(":")
            fields[name] = [value.strip()]
    return result


def licence_text(lines):
    """A field's continuation lines as plain text: the one space or tab
    that starts each gone (further indentation is the text's own), and a
    line of one '.' standing for an empty line."""
    out = []
    for line in lines:
        line = line[1:].rstrip()
        out.append("" if line.strip() == "." else line)
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: windows_notices.py MINGW_COPYRIGHT OUTPUT")
    source = Path(sys.argv[1])
    try:
        text = source.read_text(encoding="utf-8")
    except OSError as error:
        sys.exit(f"windows_notices.py: cannot read {source}: {error.strerror} "
                 "(the copyright file of the MinGW-w64 package, mingw-w64-x86-64-dev)")
    parts = paragraphs(text)
    licences = {p["License"][0]: licence_text(p["License"][1:])
                for p in parts if "Files" not in p and "License" in p}

    out = HEADER.splitlines()
    found = set()
    for part in parts:
        if "Files" not in part:
            continue
        first = part["Files"][0]
        wanted = next((w for w in WANTED if first == w or (w.endswith("/") and first.startswith(w))),
                      None)
        if wanted is None or first.startswith(UNWANTED):
            continue
        found.add(wanted)
        name = part["License"][0]
        body = licence_text(part["License"][1:]) or licences.get(name)
        if not body:
            sys.exit(f"windows_notices.py: {source} gives no text for the licence {name}")
        out += ["", "-" * 75, ""]
        out += ["Files: " + " ".join(f.strip() for f in part["Files"])]
        out += ["Copyright: " + "\n           ".join(c.strip() for c in part["Copyright"] if c.strip())]
        out += ["License: " + name, ""] + body
    missing = [w for w in WANTED if w not in found]
    if missing:
        sys.exit(f"windows_notices.py: {source} has no paragraph for {', '.join(missing)}")

    notices = "\r\n".join(out) + "\r\n"
    try:
        data = notices.encode("ascii")
    except UnicodeEncodeError as error:
        sys.exit(f"windows_notices.py: a notice holds a character beyond ASCII: {error}")
    Path(sys.argv[2]).write_bytes(data)


if __name__ == "__main__":
    main()
