#!/usr/bin/env python3
"""Writes make bench's figures into docs/performance.md.

The benchmarks print their tables, each under a title line and ending at a
blank line, after a first line "Machine: ..." that says where they ran. In
the page, each fenced block that follows a line <!-- make bench: TITLE -->
becomes the table printed under TITLE (TITLE "Machine": that first line).
A table the run did not print (a run of one benchmark alone) leaves its
block as it was. scripts/check_docs.py checks that the page's figures are
such blocks.

Usage: bench_figures.py OUTPUT PAGE   (OUTPUT: what make bench printed)
"""
import re
import sys

MARK = re.compile(r"^<!-- make bench: (.+) -->$")
FENCE = "```"


def tables(output: str):
    """Each table of the output by its title: its lines, the title first."""
    found = {}
    lines = output.splitlines()
    if lines and lines[0].startswith("Machine: "):
        found["Machine"] = [lines[0]]
    table = None
    for line in lines[1:]:
        if not line.strip():
            table = None
        elif table is None:
            table = [line]
            found[line] = table
        else:
            table.append(line)
    return found


def main() -> int:
    output_path, page_path = sys.argv[1], sys.argv[2]
    with open(output_path, encoding="utf-8") as f:
        printed = tables(f.read())
    with open(page_path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        mark = MARK.match(line)
        if not mark or i >= len(lines) or lines[i] != FENCE:
            continue
        end = lines.index(FENCE, i + 1)
        table = printed.get(mark.group(1))
        out += [FENCE] + (table if table else lines[i + 1:end]) + [FENCE]
        i = end + 1
    with open(page_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
