#!/usr/bin/env python3
"""The mirror check: every unit test file names the source file it checks.

A unit test checks the behaviour of one source file, and says which by where it stands:
tests/unit/<folder>/<file>_test.cpp checks <folder>/<file>.cpp (tests/unit/platform/win/msg_test.cpp
checks platform/win/msg.cpp). A test file whose source has gone, or was never there, is found
by nobody who looks for the tests of a file, so it fails this check until it is rehomed.

Usage: check_test_sources.py [source root]. Exit 0 when every test file has its source, 1 with
one line per test file without one otherwise.
"""
import os
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
UNIT = os.path.join(ROOT, "tests", "unit")
SUFFIX = "_test.cpp"


def main():
    orphans = []
    checked = 0
    for base, _, files in os.walk(UNIT):
        for f in sorted(files):
            if not f.endswith(SUFFIX):
                continue
            checked += 1
            test = os.path.relpath(os.path.join(base, f), ROOT).replace(os.sep, "/")
            source = os.path.relpath(os.path.join(base, f[: -len(SUFFIX)] + ".cpp"), UNIT).replace(os.sep, "/")
            if not os.path.isfile(os.path.join(ROOT, source)):
                orphans.append(f"{test}: there is no {source} for it to check")
    for o in sorted(orphans):
        print(o)
    if orphans:
        print(f"check_test_sources: {len(orphans)} unit test file(s) without their source", file=sys.stderr)
        return 1
    if checked == 0:
        print(f"check_test_sources: no unit tests under {UNIT}", file=sys.stderr)
        return 1
    print(f"check_test_sources: the {checked} unit test files each have their source")
    return 0


if __name__ == "__main__":
    sys.exit(main())
