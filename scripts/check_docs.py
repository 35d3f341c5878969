#!/usr/bin/env python3
"""Checks that the code names in README.md, CONTRIBUTING.md and docs/*.md
exist in the tree.

Every text in backticks that looks like code is looked for, so that a rename
or a removal that leaves a page behind fails:
- a path: a text with a "/" (src/data/profile.h, fuzz/, front/form_logic.*),
  or a file name with a source extension (log_reader.h, check_layers.py),
  must end a path in the tree or one the build generates ("*" matches
  anything);
- a name: Foo::Bar, FooBar(...), CamelCase with a lower-case letter
  (LogReader, kWholeFileLimit), snake_case with an underscore (qz_data,
  posix_files) or QZ_SNAKE_CASE, must be a word of some file in the tree
  outside these pages, or a file's name without its extension; each part of
  Foo::Bar is looked for.
Not looked for: texts with spaces (commands), with characters outside ASCII,
leading "-", "$", "~", "/" or ".", keys and package names (a "+" or a "-"
outside a path), single words (Text, Error, HOME), build output (build/),
and the names in OUTSIDE, which the system or a library defines.

Prints each name that names nothing, with its page and line, and exits with
1 when there is one.

Usage: check_docs.py SOURCE_FOLDER
"""
import fnmatch
import os
import pathlib
import re
import sys

# Names that exist outside the tree: functions, constants and classes of
# the systems and libraries that a page names and no file of the tree uses.
OUTSIDE: set = set()

# Folders that are not the tree's own files.
SKIPPED_FOLDERS = {".git", "build", "__pycache__"}

SOURCE_EXTENSIONS = (".cpp", ".h", ".py", ".sh", ".cmake", ".md", ".in", ".svg", ".png")
BINARY = (".png", ".ico", ".gz", ".zip")
GENERATED = re.compile(r"\$\{QZ_GENERATED\}/([A-Za-z0-9_./]+)")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
INLINE_CODE = re.compile(r"`([^`\n]+)`")
FENCE = re.compile(r"^\s*```")
CALL = re.compile(r"^([A-Za-z_][A-Za-z0-9_:]*)\(.*\)$")
QUALIFIED = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)+$")
CAMEL = re.compile(r"^(?=[A-Za-z0-9_]*[a-z])([A-Z][a-z0-9]*[A-Z]|[a-z]+[A-Z])[A-Za-z0-9_]*$")
SNAKE = re.compile(r"^[a-z][a-z0-9]*(_[a-z0-9]+)+$|^QZ_[A-Z0-9_]+$")
PATH_CHARACTERS = re.compile(r"^[A-Za-z0-9_./*-]+$")


def pages(root: pathlib.Path):
    for name in ("README.md", "CONTRIBUTING.md"):
        if (root / name).is_file():
            yield root / name
    yield from sorted((root / "docs").glob("*.md"))


def tree_files(root: pathlib.Path):
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS)
        for name in sorted(files):
            yield pathlib.Path(folder) / name


def inline_code(page: pathlib.Path):
    """Each text in backticks, with its line, outside fenced blocks."""
    fenced = False
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            for match in INLINE_CODE.finditer(line):
                yield number, match.group(1)


def kind_of(text: str):
    """("path", text), ("names", [parts]) or None for what is not looked for."""
    if not text.isascii() or " " in text or text[0] in "-$~/." or "+" in text:
        return None
    if "/" in text or text.endswith(SOURCE_EXTENSIONS):
        if text.startswith("build/") or not PATH_CHARACTERS.match(text):
            return None
        return ("path", text)
    call = CALL.match(text)
    if call:
        text = call.group(1)
    if QUALIFIED.match(text):
        return ("names", text.split("::"))
    if (call and WORD.fullmatch(text)) or CAMEL.match(text) or SNAKE.match(text):
        return ("names", [text])
    return None


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    checked = list(pages(root))
    paths = []
    words = set()
    for path in tree_files(root):
        relative = path.relative_to(root).as_posix()
        paths.append(relative)
        if path in checked or path.suffix in BINARY:
            continue
        words.add(path.name)
        words.add(path.name.split(".")[0])
        text = path.read_text(encoding="utf-8", errors="replace")
        words.update(WORD.findall(text))
        if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
            # What the build generates, by the names it gives it.
            paths.extend(GENERATED.findall(text))
    # Folders as paths too, with and without their trailing "/".
    folders = set()
    for path in paths:
        parts = path.split("/")[:-1]
        for end in range(1, len(parts) + 1):
            folder = "/".join(parts[:end])
            folders.update({folder, folder + "/"})
    everything = paths + sorted(folders)

    def path_exists(text: str) -> bool:
        return any(
            fnmatch.fnmatchcase(candidate, text) or fnmatch.fnmatchcase(candidate, "*/" + text)
            for candidate in everything
        )

    missing = []
    for page in checked:
        for number, text in inline_code(page):
            kind = kind_of(text)
            if kind is None or text in OUTSIDE:
                continue
            what, value = kind
            if what == "path":
                found = path_exists(value)
            else:
                found = all(part in words or part in OUTSIDE for part in value)
            if not found:
                where = f"{page.relative_to(root)}:{number}"
                missing.append(f"{where}: `{text}` names nothing in the tree")
    for line in missing:
        print(line)
    if not missing:
        print("every code name in the docs exists in the tree")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
