#!/usr/bin/env python3
"""Checks that the code names in README.md, CONTRIBUTING.md and docs/*.md
exist in the tree, that the lists of files the pages and the seam's header
give are the tree's files, and that the figures of docs/performance.md are
make bench's.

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

The lists of files:
- the README's layout table has a row for every folder at the top of the
  tree and for every folder of src that holds sources, and each folder's
  row names each of its modules (a source file's name without its
  extension, or the whole name, in backticks);
- the opening comment of src/platform/platform.h names every file of
  src/platform, and no file that is not there.

The figures: make bench writes them into docs/performance.md
(scripts/bench_figures.py), each table into the fenced block after a line
<!-- make bench: TITLE -->, where TITLE is the title the benchmark prints
above it. So every such TITLE must be one the benchmarks print, the block
must begin with it, every fenced block of figures must be one of them or a
past build's record (after <!-- recorded: WHAT -->), and the prose around
them gives no measured figure of its own (a decimal number with a unit of
time, size or ratio; a goal, "within 1.3×", is none).

Prints each problem, with its page and line, and exits with 1 when there is
one.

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


LAYOUT_ROW = re.compile(r"^\| `([^`]+)` \| (.*) \|$")
MODULE_FILE = re.compile(r"\b([A-Za-z0-9_]+)\.(?:cpp|h)\b")
FIGURES_MARK = re.compile(r"^<!-- make bench: (.+) -->$")
RECORD_MARK = re.compile(r"^<!-- recorded: .+ -->$")
FIGURE_ROW = re.compile(r"\d+\.\d+ ms\b")
# A goal ("within 1.3×") is no measured figure.
PROSE_FIGURE = re.compile(r"(?<!within )(?<![\d.])\d+\.\d+ ?(?:ms|s|ns|MB|MiB|KB|GB|x|×)(?![A-Za-z])")
# The figures make bench prints before its tables.
MACHINE_TITLE = "Machine"


def stem(name: str) -> str:
    return pathlib.PurePosixPath(name).name.split(".")[0]


def layout_problems(root: pathlib.Path, files):
    """The README's layout table against the folders and modules of the tree."""
    readme = root / "README.md"
    rows = {}
    in_layout = False
    for number, line in enumerate(readme.read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("## "):
            in_layout = line == "## Layout"
        match = LAYOUT_ROW.match(line) if in_layout else None
        if match:
            rows[match.group(1)] = (number, INLINE_CODE.findall(match.group(2)))
    problems = []
    top = sorted({f.split("/")[0] for f in files if "/" in f and not f.startswith(".")})
    for folder in top:
        if not any(row == folder or row.startswith(folder + "/") for row in rows):
            problems.append(f"README.md: the layout table has no row for `{folder}`")
    modules = {}
    for f in files:
        if f.startswith("src/") and f.endswith((".cpp", ".h")):
            folder, name = f.rsplit("/", 1)
            modules.setdefault(folder, set()).add(stem(name))
    for folder, stems in sorted(modules.items()):
        if folder not in rows:
            problems.append(f"README.md: the layout table has no row for `{folder}`")
            continue
        number, named = rows[folder]
        for module in sorted(stems - {stem(text) for text in named}):
            problems.append(f"README.md:{number}: the row of `{folder}` does not name `{module}`")
    for folder, (number, _) in sorted(rows.items()):
        if not any(f.startswith(folder + "/") for f in files):
            problems.append(f"README.md:{number}: `{folder}` is no folder of the tree")
    return problems


def seam_list_problems(root: pathlib.Path):
    """The files src/platform/platform.h says implement it, against the folder."""
    header = root / "src/platform/platform.h"
    comment = []
    for line in header.read_text(encoding="utf-8").splitlines():
        if not line.startswith("//"):
            break
        comment.append(line[2:])
    named = {stem(name) for name in MODULE_FILE.findall("\n".join(comment))}
    present = {stem(p.name) for p in header.parent.iterdir() if p.suffix in (".cpp", ".h")}
    present.discard("platform")
    where = "src/platform/platform.h"
    return [f"{where}: its list of files leaves out `{m}`" for m in sorted(present - named)] + [
        f"{where}: its list of files names `{m}`, which src/platform lacks"
        for m in sorted(named - present)
    ]


def bench_titles(root: pathlib.Path):
    """The titles the benchmarks print above their tables: each PrintHeader's
    string literals joined, and each line that printf prints alone."""
    titles = {MACHINE_TITLE}
    for source in sorted((root / "bench").rglob("*.cpp")):
        text = source.read_text(encoding="utf-8")
        for call in re.finditer(r"PrintHeader\(((?:\s*\"(?:[^\"\\]|\\.)*\")+)\s*\)", text):
            titles.add("".join(re.findall(r'"((?:[^"\\]|\\.)*)"', call.group(1))))
        for line in re.findall(r'printf\("\\n([^"%]+)\\n"\)', text):
            titles.add(line)
    return titles


def figures_problems(root: pathlib.Path):
    """docs/performance.md's figures against what make bench writes there."""
    page = root / "docs/performance.md"
    titles = bench_titles(root)
    lines = page.read_text(encoding="utf-8").splitlines()
    problems = []
    where = "docs/performance.md"
    mark = None  # the title of the block that follows, or "" for a record
    fenced = False
    block = []
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            if not fenced:
                fenced, block, start = True, [], number
                continue
            fenced = False
            has_figures = any(FIGURE_ROW.search(row) for row in block)
            if mark:
                if mark not in titles:
                    problems.append(f"{where}:{start}: no benchmark prints the table `{mark}`")
                elif not block or not block[0].startswith(mark if mark != MACHINE_TITLE else
                                                          MACHINE_TITLE + ":"):
                    problems.append(f"{where}:{start}: the block is not make bench's `{mark}`")
            elif mark is None and has_figures:
                problems.append(f"{where}:{start}: figures that make bench did not write")
            mark = None
            continue
        if fenced:
            block.append(line)
            continue
        figures = FIGURES_MARK.match(line)
        if figures:
            mark = figures.group(1)
        elif RECORD_MARK.match(line):
            mark = ""
        elif line.strip() and not line.startswith("<!--"):
            if mark is None:
                for figure in PROSE_FIGURE.findall(line):
                    problems.append(f"{where}:{number}: `{figure}` is typed, not make bench's")
    return problems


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
    real_files = [p.relative_to(root).as_posix() for p in tree_files(root)]
    missing += layout_problems(root, real_files)
    missing += seam_list_problems(root)
    missing += figures_problems(root)
    for line in missing:
        print(line)
    if not missing:
        print("every code name in the docs exists in the tree, and their lists and figures hold")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
