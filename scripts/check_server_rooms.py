#!/usr/bin/env python3
"""Two rules of the server's rooms (docs/architecture.md, server/).

The protocol's files never see a socket: Asio is included by gg_io.h, the loop's objects, and by
the web side (web_server.cpp) alone, and gg_io.h only by the files that drive the loop. A
handler's file that wants a socket or a timer asks gg_io.cpp for what it needs instead.

No handler sees a short payload: the handler table of gg_session.cpp gives the shortest payload
of each type as the size of its layout's fixed part, `sizeof(wire::Record)`, or as a named
constant of wire.h, never as a number written out (0, for a layout without a fixed part, is the
one number allowed), so that a layout and its shortest payload cannot drift apart.

Usage: check_server_rooms.py [source root]. Exit 0 when both hold, 1 with one line per breach,
2 when the table cannot be found.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SERVER = os.path.join(ROOT, "server")
MAY_INCLUDE_ASIO = {"gg_io.h", "web_server.cpp"}
MAY_INCLUDE_LOOP = {"gg_io.cpp", "gg_server.cpp", "scripted_faults.cpp"}
ASIO = re.compile(r'^\s*#\s*include\s*[<"]asio(\.hpp|/)', re.M)
LOOP = re.compile(r'^\s*#\s*include\s*"gg_io\.h"', re.M)
TABLE = re.compile(r"\bkHandlers\[\]\s*=\s*\{(.*?)\n\};", re.S)
ROW = re.compile(r"\{([^{}]*)\}")
SHORTEST = re.compile(r"(0|sizeof\(wire::\w+\)|wire::k\w+)")


def without_comments(text):
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)


def main():
    problems = []
    for name in sorted(os.listdir(SERVER)):
        if not name.endswith((".cpp", ".h")):
            continue
        with open(os.path.join(SERVER, name), encoding="utf-8") as f:
            text = without_comments(f.read())
        if ASIO.search(text) and name not in MAY_INCLUDE_ASIO:
            problems.append(f"server/{name} includes Asio: only {', '.join(sorted(MAY_INCLUDE_ASIO))} may")
        if LOOP.search(text) and name not in MAY_INCLUDE_LOOP:
            problems.append(f"server/{name} includes gg_io.h: only {', '.join(sorted(MAY_INCLUDE_LOOP))} may")

    with open(os.path.join(SERVER, "gg_session.cpp"), encoding="utf-8") as f:
        table = TABLE.search(without_comments(f.read()))
    if not table:
        print("check_server_rooms: no handler table (kHandlers[]) in server/gg_session.cpp", file=sys.stderr)
        return 2
    rows = ROW.findall(table.group(1))
    if not rows:
        print("check_server_rooms: the handler table of server/gg_session.cpp has no rows", file=sys.stderr)
        return 2
    for row in rows:
        fields = [f.strip() for f in row.split(",")]
        if len(fields) != 4 or not SHORTEST.fullmatch(fields[2]):
            problems.append(f"server/gg_session.cpp: the row {{{row.strip()}}} gives its shortest payload as "
                            f"{fields[2] if len(fields) == 4 else '?'}: write sizeof(wire::...) of its record, "
                            "a constant of wire.h, or 0")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
