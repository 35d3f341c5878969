#!/usr/bin/env python3
"""Checks that each folder of src/ includes only the layers it may use.

The layers, in order (docs/architecture.md): a file may include headers of
its own layer and of the layers before it, never of a later one. Qt headers
appear only in src/ui, <windows.h> only in files whose name holds "_win32".
No module (a header and its source, data/holdings.*) includes a module that
includes it back.
Prints each include that breaks a rule, with its file and line, and exits
with 1 when there is one.

Usage: check_layers.py SRC_FOLDER
"""
import pathlib
import re
import sys

LAYERS = ["text", "common", "platform", "data", "convert", "front", "cli", "ui"]
OWN_INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s+<Q")
WINDOWS_INCLUDE = re.compile(r"^\s*#\s*include\s+<windows\.h>", re.IGNORECASE)


def faults(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in LAYERS:
            yield f"{path}: in no known layer ({layer}); add it to {__file__}"
            continue
        allowed = LAYERS[: LAYERS.index(layer) + 1]
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            own = OWN_INCLUDE.match(line)
            if own and own.group(1) in LAYERS and own.group(1) not in allowed:
                yield f"{where}: {layer} may not include {own.group(1)}: {line.strip()}"
            if QT_INCLUDE.match(line) and layer != "ui":
                yield f"{where}: Qt outside src/ui: {line.strip()}"
            if WINDOWS_INCLUDE.match(line) and "_win32" not in path.name:
                yield f"{where}: <windows.h> outside a _win32 file: {line.strip()}"


PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def cycles(src: pathlib.Path):
    """Each pair of modules that include each other, once."""
    includes = {}
    for path in sorted(src.rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            module = path.relative_to(src).with_suffix("").as_posix()
            text = path.read_text(encoding="utf-8", errors="replace")
            named = {str(pathlib.PurePosixPath(i).with_suffix("")) for i in PROJECT_INCLUDE.findall(text)}
            includes.setdefault(module, set()).update(named - {module})
    for module, named in sorted(includes.items()):
        for other in sorted(named):
            if other > module and module in includes.get(other, ()):
                yield f"src/{module} and src/{other} include each other"


def main() -> int:
    found = list(faults(pathlib.Path(sys.argv[1]))) + list(cycles(pathlib.Path(sys.argv[1])))
    for fault in found:
        print(fault)
    if not found:
        print("every include keeps to its layer")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
