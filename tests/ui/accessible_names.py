"""What a screen reader reads of the window, through AT-SPI: the role, name
and description of every object it shows, in the order of the tree, for the window's
two states. Waits (bounded) for the program to appear on the accessibility
bus and for its tree to read as the table says; a failure names the step and
prints what was read last.

Usage: accessible_names.py PROGRAM_NAME STATE ROWS
  STATE: Ready, Outside or Preview; ROWS: a file of the control table's
  rows, as ui_control_rows prints them (kind, shown Outside, shown Ready,
  caption, the caption of the label that names it, description;
  tab-separated).
"""
import os
import sys
import time

import pyatspi


def texts():
    """The program's texts by name, from src/common/texts.txt."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "src", "common", "texts.txt")
    found = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            name, sep, text = line.rstrip("\n").partition(" = ")
            if sep and not name.startswith("#"):
                found[name] = text
    return found


T = texts()
TITLE = T["kApplicationTitle"]
OUTSIDE = T["kNoticeOutsideLine1"] + "\n" + T["kNoticeOutsideLine2"]
# The Qt window's own button beside the table's, shown Outside only.
FOLDER_BUTTON = ("push button", "フォルダを選択(F)…", "")
# The box of 確認, for a Qurno file that changes one count.
PREVIEW_BOX = [
    ("alert", TITLE, ""),
    ("label", "1 種類の素材の所持数が変わります\nほかに 58 種類の素材が空から 0 になります", ""),
    ("panel", "", ""),  # the row of buttons, which a screen reader passes over
    ("push button", "変換(V)", ""),
    ("push button", "閉じる(C)", ""),
    ("list", "変換で変わる所持数と、確かめてほしい行", ""),
    ("list item", "幹: 9 → 250", ""),
]


def expected_objects(state, rows_file):
    """(role, name, description) of each object the state shows, depth first:
    the window, a frame named by its title (outside Zanmo's folder its
    description is the notice, read as it opens), then the table's controls
    in its order, each as AT-SPI reads it; for Preview, the Ready window and
    then the box of 確認 over it."""
    expected = [("frame", TITLE, OUTSIDE if state == "Outside" else "")]
    with open(rows_file, encoding="utf-8") as rows:
        for line in rows:
            kind, outside, ready, caption, named_by, description = line.rstrip("\n").split("\t")
            if (outside if state == "Outside" else ready) != "1":
                continue
            if kind == "label":
                expected.append(("label", caption, ""))
            elif kind == "notice":
                expected.append(("label", OUTSIDE, ""))
            elif kind == "selector":
                # The combo box, then its text part, both named by its label.
                expected += [("combo box", named_by, ""), ("text", named_by, "")]
            elif kind == "file field":
                expected.append(("text", named_by, ""))
            else:
                # A marked letter's & is not part of the name read out.
                expected.append(("push button", caption.replace("&", ""), description))
    if state == "Outside":
        expected.append(FOLDER_BUTTON)
    if state == "Preview":
        expected += PREVIEW_BOX
    return expected


SECONDS = 30


def fail(step, detail=""):
    print(f"FAIL: {step}{': ' if detail else ''}{detail}", file=sys.stderr)
    sys.exit(1)


def find_application(name):
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        try:
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == name:
                    return app
        except Exception:  # the bus or an application going away meanwhile
            pass
        time.sleep(0.2)
    return None


def shown_objects(node):
    """(role, name, description) of node and of every object below it that is shown."""
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return []
    found = [(node.getRoleName(), node.name, node.description)]
    for child in node:
        if child is not None:
            found += shown_objects(child)
    return found


def main():
    program, state = sys.argv[1], sys.argv[2]
    expected = expected_objects(state, sys.argv[3])
    app = find_application(program)
    if app is None:
        fail(f"{state}: finding {program} on the accessibility bus", f"not there after {SECONDS} s")
    read = []
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        try:
            read = []
            for window in app:
                if window is not None:
                    read += shown_objects(window)
        except Exception as error:  # objects going away while read
            read = [("error", str(error))]
        if read == expected:
            for role, name, description in read:
                print(f"{state}: {role} {name!r} {description!r}")
            return
        time.sleep(0.2)
    lines = [f"  {'ok ' if i < len(expected) and row == expected[i] else '!! '}{row}"
             for i, row in enumerate(read)]
    fail(f"{state}: reading the window's roles and names",
         "expected\n" + "\n".join(f"     {row}" for row in expected) + "\nread\n" + "\n".join(lines))


main()
