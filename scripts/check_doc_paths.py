#!/usr/bin/env python3
"""The doc-path check: every path that docs/*.md and the READMEs write in backticks exists.

A doc that names a file which has moved sends its reader to nothing, so the map is checked like
the code. A backtick text is taken for a path when it has no blank and either holds a "/" or is
a file name with one of the tree's own endings (.cpp, .h, .py, ...). It exists when a file or
folder of the tree is that path or ends with it after a "/": `platform/win/msg.cpp`, and also
`win/msg.cpp` or `msg.cpp` as a section names them relative to its subject. `*` and `{a,b}` are
patterns, `<name>` stands for any one part. Not checked, because they are not in the tree:
absolute, home and variable paths, URLs, what the tree's .gitignore files keep out (the build's
output, the demo server's database), the places under the install prefix and the data folder
(the table OUTSIDE below).

Usage: check_doc_paths.py [source root]. Exit 0 when every path exists, 1 with one line per
missing path otherwise.
"""
import fnmatch
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
CODE = re.compile(r"`([^`\n]+)`")
# A bare name ending in .txt is one of the data folder's files (`kontakty.txt`, `log.txt`), not checked.
FILE_ENDINGS = (".cpp", ".h", ".py", ".sh", ".md", ".in", ".proto", ".1", ".8")
# A name begins with a letter (or a pattern); `_internal.h` is an ending, not a name.
BARE_NAME = re.compile(r"^[A-Za-z*][A-Za-z0-9_.*-]*$")
# First parts of paths that name places outside the tree, with what they are.
OUTSIDE = {
    "bin": "installed, under the prefix",
    "sbin": "installed, under the prefix",
    "share": "installed, under the prefix",
    "lib": "installed, under the prefix",
    "Archiwum": "the client's data folder",
}
SKIPPED_DIRS = {".git"}


def documents():
    """The docs and the READMEs, relative to the root."""
    found = []
    for base, dirs, files in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not ignored(rel(os.path.join(base, d)), True))
        for f in sorted(files):
            path = rel(os.path.join(base, f))
            if f.startswith("README") or (path.startswith("docs/") and f.endswith(".md")):
                found.append(path)
    return found


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def read_ignore_rules():
    """(folder, pattern, folders only, anchored) of every line of every .gitignore of the tree."""
    rules = []
    for base, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS]
        if ".gitignore" not in files:
            continue
        folder = rel(base)
        folder = "" if folder == "." else folder + "/"
        with open(os.path.join(base, ".gitignore"), encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith("#") or line.startswith("!"):
                    continue
                only_dirs = line.endswith("/")
                line = line.rstrip("/")
                anchored = "/" in line
                rules.append((folder, line.lstrip("/"), only_dirs, anchored))
    return rules


IGNORE_RULES = []


def ignored(path, is_dir=False):
    """Whether a .gitignore of the tree keeps path (or a folder above it) out."""
    for folder, pattern, only_dirs, anchored in IGNORE_RULES:
        if not path.startswith(folder):
            continue
        parts = path[len(folder):].split("/")
        for n in range(1, len(parts) + 1):
            head_is_dir = n < len(parts) or is_dir or path.endswith("/")
            if only_dirs and not head_is_dir:
                continue
            if anchored:
                if fnmatch.fnmatchcase("/".join(parts[:n]), pattern):
                    return True
            elif fnmatch.fnmatchcase(parts[n - 1], pattern):
                return True
    return False


def tree_paths():
    """Every file and folder of the tree (folders ending in "/"), relative to the root."""
    paths = []
    for base, dirs, files in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not ignored(rel(os.path.join(base, d)), True))
        for d in dirs:
            paths.append(rel(os.path.join(base, d)) + "/")
        for f in files:
            paths.append(rel(os.path.join(base, f)))
    return paths


def expand_braces(text):
    m = re.search(r"\{([^{}]*)\}", text)
    if not m:
        return [text]
    return [v for choice in m.group(1).split(",") for v in expand_braces(text[: m.start()] + choice + text[m.end():])]


def candidate(text):
    """The backtick text as a path to check, or None when it is not one or not in the tree."""
    if any(c.isspace() for c in text) or "://" in text or text[0] in "/~$." or "=" in text:
        return None
    if "/" not in text:
        return text if BARE_NAME.match(text) and text.endswith(FILE_ENDINGS) else None
    if not re.match(r"^[A-Za-z0-9_.*{},<>/-]+$", text):
        return None
    if text.split("/")[0] in OUTSIDE or ignored(text, text.endswith("/")):
        return None
    return text


def exists(path, tree):
    for form in expand_braces(re.sub(r"<[^<>/]*>", "*", path)):
        folder = form.endswith("/")
        want = form.rstrip("/").split("/")
        for p in tree:
            if p.endswith("/") != folder:
                continue
            parts = p.rstrip("/").split("/")
            # A pattern matches part by part, never across a "/".
            if len(parts) >= len(want) and all(
                fnmatch.fnmatchcase(a, b) for a, b in zip(parts[-len(want):], want)
            ):
                return True
    return False


def main():
    IGNORE_RULES.extend(read_ignore_rules())
    tree = tree_paths()
    missing = []
    checked = 0
    for doc in documents():
        with open(os.path.join(ROOT, doc), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for text in CODE.findall(line):
                    path = candidate(text)
                    if path is None:
                        continue
                    checked += 1
                    if not exists(path, tree):
                        missing.append(f"{doc}:{number}: `{text}` names nothing in the tree")
    for m in missing:
        print(m)
    if missing:
        print(f"check_doc_paths: {len(missing)} path(s) in the docs name nothing", file=sys.stderr)
        return 1
    print(f"check_doc_paths: the {checked} paths of the docs exist")
    return 0


if __name__ == "__main__":
    sys.exit(main())
