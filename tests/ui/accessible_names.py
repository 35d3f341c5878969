"""What a screen reader reads of the window, through AT-SPI: the role and
name of every object it shows, in the order of the tree, for the window's
two states. Waits (bounded) for the program to appear on the accessibility
bus and for its tree to read as the table says; a failure names the step and
prints what was read last.

Usage: accessible_names.py PROGRAM_NAME STATE (Ready or Outside)
"""
import sys
import time

import pyatspi

TITLE = "Qurno to Zanmo"
# Each state's table: (role, name) of each object shown, depth first.
EXPECTED = {
    "Ready": [
        ("filler", TITLE),
        ("label", "キャラクタ名"),
        ("label", "Qurnoファイル"),
        ("combo box", "キャラクタ名"),
        ("text", "キャラクタ名"),  # the selector's text part
        ("text", "Qurnoファイル"),
        ("push button", "参照"),
        ("push button", "変換"),
        ("push button", "終了"),
        ("push button", "初期化"),
        ("push button", "履歴(H)"),
    ],
    "Outside": [
        ("filler", TITLE),
        ("label", "動作に必要なファイルが見つかりません\nZanmoのフォルダに入れて使用するツールです"),
        ("push button", "終了"),
        ("push button", "フォルダを選択(F)…"),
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
    """(role, name) of node and of every object below it that is shown."""
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return []
    found = [(node.getRoleName(), node.name)]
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
            for role, name in read:
                print(f"{state}: {role} {name!r}")
            return
        time.sleep(0.2)
    lines = [f"  {'ok ' if i < len(expected) and row == expected[i] else '!! '}{row}"
             for i, row in enumerate(read)]
    fail(f"{state}: reading the window's roles and names",
         "expected\n" + "\n".join(f"     {row}" for row in expected) + "\nread\n" + "\n".join(lines))


main()
