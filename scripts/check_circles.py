#!/usr/bin/env python3
"""No circle among the files of a folder that reach into one another's insides.

The files of a folder meet in two kinds of header: the folder's public header, every file's face
to the rest of the program, and its inside headers, where a file lends its state and helpers to
the folder's other files. Through an inside header file F depends on file G when F names
something that the header declares in G's section (`// ---- folder/G.cpp ...`). Those
dependencies must form no circle: each inside piece has one owner, and the files above it use it
through its interface, never the other way round as well.

Only the folders listed are checked (the folders whose insides are meant to be layered).

Usage: check_circles.py [source root]. Exit 0 when there is no circle, 1 with the circle found.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
# folder -> its public header
FOLDERS = {"contacts": "kontakty.h"}
SECTION = re.compile(r"^// ---- ([a-z_]+/[a-z0-9_]+\.cpp)\b")
INCLUDE = re.compile(r'^#include "([a-z_]+/[a-z0-9_]+\.h)"', re.M)
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def declared_names(line):
    """The names a declaration at the start of a header line declares (none for other lines)."""
    if not line or line[0] in " \t#/}{" or line.startswith(("static_assert", "namespace")):
        return set()
    m = re.match(r"(?:struct|enum(?:\s+class)?|typedef\s+.*?\(\*)\s*([A-Za-z_]\w*)", line)
    if m:
        return {m.group(1)}
    m = re.match(r"(?:constexpr|extern)\b[^=;(\[]*?\b([A-Za-z_]\w*)\s*(?:=|;|\[)", line)
    if m:
        return {m.group(1)}
    m = re.search(r"\b([A-Za-z_]\w*)\s*\(", line)
    return {m.group(1)} if m else set()


def sections(header):
    """section file -> the names declared in that section of the header."""
    result = {}
    current = None
    with open(os.path.join(ROOT, header), encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            m = SECTION.match(line)
            if m:
                current = m.group(1)
                result.setdefault(current, set())
            elif current is not None:
                result[current] |= declared_names(line)
    return result


def used_names(path):
    """The names a source mentions outside comments and strings, and the headers it includes."""
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    includes = INCLUDE.findall(text)
    code = re.sub(r"//[^\n]*|/\*.*?\*/", " ", text, flags=re.S)
    code = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', code)
    return set(IDENTIFIER.findall(code)), includes


def find_circle(edges):
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    problems = []
    for folder, public in FOLDERS.items():
        files = sorted(f for f in os.listdir(os.path.join(ROOT, folder)) if f.endswith(".cpp"))
        inside = {f"{folder}/{h}": sections(f"{folder}/{h}") for h in os.listdir(os.path.join(ROOT, folder))
                  if h.endswith(".h") and h != public}
        edges = {}
        reasons = {}
        for f in files:
            source = f"{folder}/{f}"
            names, includes = used_names(source)
            for header in includes:
                for owner, declared in inside.get(header, {}).items():
                    used = sorted(names & declared)
                    if owner != source and used:
                        edges.setdefault(source, set()).add(owner)
                        reasons[(source, owner)] = (header, used[0])
        circle = find_circle(edges)
        if circle:
            steps = [f"{a} uses {reasons[(a, b)][1]} of {b} ({reasons[(a, b)][0]})" for a, b in zip(circle, circle[1:])]
            problems.append(f"{folder}: a circle: " + "; ".join(steps))
    for p in problems:
        print(p)
    if not problems:
        print("check_circles: the files of " + ", ".join(f + "/" for f in FOLDERS) +
              " use one another's insides in no circle")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
