"""What a screen reader reads of the window, through AT-SPI: the role and
name of every object it shows, in the order of the tree, for the window's
two states. Waits (bounded) for the program to appear on the accessibility
bus and for its tree to read as the table says; a failure names the step and
prints what was read last.

Usage: accessible_names.py PROGRAM_NAME STATE (Ready or Outside)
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
# Each state's table: (role, name, description) of each object shown, depth
# first. The window is a frame named by its title; outside Zanmo's folder its
# description is the notice, read as it opens.
EXPECTED = {
    "Ready": [
        ("frame", TITLE, ""),
        ("label", "キャラクタ名", ""),
        ("label", "Qurnoファイル", ""),
        ("combo box", "キャラクタ名", ""),
        ("text", "キャラクタ名", ""),  # the selector's text part
        ("text", "Qurnoファイル", ""),
        ("push button", "参照", T["kDescriptionBrowse"]),
        ("push button", "変換", T["kDescriptionConvert"]),
        ("push button", "終了", ""),
        ("push button", "初期化", T["kDescriptionInitialize"]),
    ],
    "Outside": [
        ("frame", TITLE, OUTSIDE),
        ("label", OUTSIDE, ""),
        ("push button", "終了", ""),
        ("push button", "フォルダを選択(F)…", ""),
    ],
}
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
    expected = EXPECTED[state]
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
