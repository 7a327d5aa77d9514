#!/usr/bin/python3
# Finds what the program's window shows by role and name through the
# accessibility bus (AT-SPI), as a screen reader does, so the window tests need
# no pixel positions:
#   screen_tool.py click ROLE NAME [last]   clicks the middle of the first (or last) match with the pointer
#   screen_tool.py wait ROLE NAME    waits until it is shown
#   screen_tool.py text ROLE REGEX   waits for a match of the pattern and prints its name
# ROLE is an AT-SPI role name ("push button", "heading", "label", ...) or "any".
# NAME matches the whole accessible name. Waits up to SCREEN_WAIT seconds (default 120)
# and exits 1 when nothing matches by then.
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


# Rows of a long table cost a bus round trip each: a search for anything else skips them.
TABLE_ROLES = ("table row", "table cell", "column header")


def nodes(root, depth=0, into_tables=True):
    """Every shown node under root, depth first; a node that vanished mid-walk is skipped."""
    if depth > 60:
        return
    try:
        count = root.get_child_count()
        if not into_tables and root.get_role_name() == "table":
            count = 0
    except Exception:
        return
    yield root
    for i in range(count):
        try:
            child = root.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            yield from nodes(child, depth + 1, into_tables)


def label_of(node):
    """The accessible name, else the text a heading, paragraph or section shows."""
    name = node.get_name() or ""
    if name:
        return name
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)) or ""
    except Exception:
        return ""


def find(role, match, last):
    found = (None, None)
    desktop = Atspi.get_desktop(0)
    for a in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(a)
        if app is None:
            continue
        for node in nodes(app, into_tables=role in TABLE_ROLES):
            try:
                if role != "any" and node.get_role_name() != role:
                    continue
                name = label_of(node)
            except Exception:
                continue
            if match(name):
                found = (node, name)
                if not last:
                    return found
    return found


def dump():
    """What is on screen, one role and name a line, for the failure's report."""
    desktop = Atspi.get_desktop(0)
    for a in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(a)
        for node in nodes(app) if app is not None else ():
            try:
                print(f"  {node.get_role_name()}: {label_of(node)!r}", file=sys.stderr)
            except Exception:
                continue


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("click", "wait", "text"):
        print("usage: screen_tool.py click|wait|text ROLE NAME [last]", file=sys.stderr)
        return 2
    verb, role, wanted = sys.argv[1:4]
    last = sys.argv[4:] == ["last"]
    pattern = re.compile(wanted) if verb == "text" else None
    match = (lambda n: pattern.search(n) is not None) if pattern else (lambda n: n == wanted)
    deadline = time.monotonic() + float(os.environ.get("SCREEN_WAIT", "120"))
    while True:
        node, name = find(role, match, last)
        if node is not None:
            break
        if time.monotonic() > deadline:
            print(f"screen_tool: no {role} named {wanted!r} on screen; it shows:", file=sys.stderr)
            dump()
            return 1
        time.sleep(0.5)
    if verb == "text":
        print(name)
    elif verb == "click":
        box = node.get_extents(Atspi.CoordType.SCREEN)
        x, y = box.x + box.width // 2, box.y + box.height // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
