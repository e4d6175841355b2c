#!/usr/bin/env python3
"""The layer check: every #include "..." of the application, the platform and the server must
go to a folder that docs/architecture.md allows for the including file.

The doc is the one source of the rules: the folder table (a row per folder, its last column the
folders it may include) and the exceptions table (a row per file, its second column what that
file may also include). An entry ending in "/" is a folder and everything below it; any other
entry is one header. A folder's own files are always allowed, and so is everything in
platform/ to everything else in platform/ (its subfolders are one layer).

Usage: check_layers.py [source root]. Exit 0 when every include is allowed, 1 with one line per
forbidden include otherwise, 2 when the doc's tables cannot be read.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
DOC = os.path.join(ROOT, "docs", "architecture.md")
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CODE = re.compile(r"`([^`]+)`")


def table_rows(lines, first_header):
    """The rows of the markdown table whose header row starts with first_header, as cell lists."""
    rows = []
    inside = False
    for line in lines:
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.lstrip().startswith("|") else None
        if cells is None:
            if inside:
                break
            continue
        if not inside:
            if cells[0] == first_header:
                inside = True
            continue
        if set("".join(cells)) <= set("-: "):
            continue  # the separator row
        rows.append(cells)
    return rows


def read_rules():
    with open(DOC, encoding="utf-8") as f:
        lines = f.read().splitlines()
    folders = {}
    for cells in table_rows(lines, "Folder"):
        names = CODE.findall(cells[0])
        if len(names) != 1 or not names[0].endswith("/"):
            sys.exit(f"check_layers: {DOC}: a folder row must name one folder: {cells[0]}")
        folders[names[0]] = CODE.findall(cells[-1])
    exceptions = {}
    for cells in table_rows(lines, "File"):
        names = CODE.findall(cells[0])
        if len(names) != 1 or len(cells) < 2:
            sys.exit(f"check_layers: {DOC}: an exception row must name one file: {cells[0]}")
        exceptions[names[0]] = CODE.findall(cells[1])
    if not folders:
        print(f"check_layers: {DOC} has no folder table", file=sys.stderr)
        sys.exit(2)
    return folders, exceptions


def allowed_by(entries, target):
    return any(target.startswith(e) if e.endswith("/") else target == e for e in entries)


def main():
    folders, exceptions = read_rules()
    for name in exceptions:
        if not os.path.isfile(os.path.join(ROOT, name)):
            print(f"check_layers: the exception {name} names no file; remove it from {DOC}", file=sys.stderr)
            return 1
    problems = []
    checked = 0
    for folder in sorted(folders):
        top = os.path.join(ROOT, folder)
        if not os.path.isdir(top):
            problems.append(f"{folder}: in the table but not in the tree")
            continue
        for base, _, files in os.walk(top):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(base, file), ROOT).replace(os.sep, "/")
                allowed = [folder] + folders[folder] + exceptions.get(path, [])
                with open(os.path.join(base, file), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        checked += 1
                        target = m.group(1)
                        if "/" not in target or target.startswith("."):
                            # Next to the including file (the server's and a few platform headers).
                            target = os.path.normpath(os.path.join(os.path.dirname(path), target)).replace(os.sep, "/")
                        if not allowed_by(allowed, target):
                            problems.append(f"{path}:{number}: includes {m.group(1)}, which {folder} may not include")
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layer table of docs/architecture.md",
              file=sys.stderr)
        return 1
    print(f"check_layers: {checked} includes follow docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
