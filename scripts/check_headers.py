#!/usr/bin/env python3
"""Name -> file: every function that a header of an application folder declares is defined in
the file that the header names for it.

A header whose functions live in several files has one section per file, each headed by a line
`// ---- folder/file.cpp ...`; every function declared in a section must be defined in that file.
A header without such headings must declare functions of one file only. Inline functions and
templates defined in the header itself are its own.

Usage: check_headers.py [source root]. Exit 0 when every declaration is where its header says,
1 with one line per misplaced declaration otherwise.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
FOLDERS = ["core", "packets", "contacts", "config", "protocol", "conversations", "ui", "net", "resources"]
SECTION = re.compile(r"^// ---- ([a-z_]+/[a-z0-9_]+\.cpp)\b")
NOT_A_DECLARATION = re.compile(r"^(\s|#|//|extern\b|struct\b|typedef\b|constexpr\b|inline\b|template\b|enum\b|"
                               r"using\b|namespace\b|static\b|static_assert\b|\}|\{|\)|$)")
NAME = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")


def sources():
    for folder in FOLDERS:
        top = os.path.join(ROOT, folder)
        for base, _, files in os.walk(top):
            for f in sorted(files):
                yield os.path.relpath(os.path.join(base, f), ROOT).replace(os.sep, "/")


def definitions(path):
    """Names of the functions defined at the top level of a source file."""
    names = set()
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    # A definition starts at column 0 and reaches its "{" before any ";".
    for m in re.finditer(r"^(?![\s#/}])[^;{}()]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\([^;{]*\)[^;{]*\{", text, re.M):
        names.add(m.group(1))
    return names


def declarations(path):
    """(line number, name, section file or None) of every function the header declares."""
    result = []
    section = None
    sections = False
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        m = SECTION.match(line)
        if m:
            section = m.group(1)
            sections = True
            continue
        if NOT_A_DECLARATION.match(line):
            continue
        n = NAME.search(line)
        if not n or n.group(1) in ("MAKEINTRESOURCEW",):
            continue
        # Only a declaration ending in ";" (possibly on a later line); a body here is the header's own.
        rest = "\n".join(lines[number - 1:number + 4])
        end = min((i for i in (rest.find(";"), rest.find("{")) if i >= 0), default=-1)
        if end < 0 or rest[end] == "{":
            continue
        result.append((number, n.group(1), section))
    return result, sections


def main():
    files = list(sources())
    defined = {p: definitions(p) for p in files if p.endswith(".cpp")}
    problems = []
    for header in (p for p in files if p.endswith(".h")):
        decls, sections = declarations(header)
        if not decls:
            continue
        if sections:
            for number, name, section in decls:
                if section is None:
                    problems.append(f"{header}:{number}: {name} stands before the first section heading")
                elif section not in defined:
                    problems.append(f"{header}:{number}: the section names {section}, which does not exist")
                elif name not in defined[section]:
                    where = sorted(p for p, names in defined.items() if name in names)
                    problems.append(f"{header}:{number}: {name} is in the section of {section} but defined in "
                                    f"{', '.join(where) or 'no application file'}")
        else:
            homes = {}
            for number, name, _ in decls:
                where = sorted(p for p, names in defined.items() if name in names)
                homes.setdefault(where[0] if len(where) == 1 else ", ".join(where) or "nowhere", []).append(name)
            if len(homes) > 1:
                listing = "; ".join(f"{home}: {' '.join(names)}" for home, names in sorted(homes.items()))
                problems.append(f"{header}: declares functions of several files without a section per file ({listing})")
    for p in problems:
        print(p)
    if problems:
        print(f"check_headers: {len(problems)} declaration(s) not where their header says", file=sys.stderr)
        return 1
    print("check_headers: every declared function is in the file its header names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
