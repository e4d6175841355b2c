#!/usr/bin/env bash
# The test `man_pages`: each page (UTF-8, as its first line says) renders with groff's man
# macros without a single warning, and man itself formats it (man -l, as a user reads it).
set -uo pipefail
fault=0
for page in "$@"; do
  warnings=$(groff -k -man -ww -z -b -Tutf8 "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: groff warns:"
    echo "$warnings"
    fault=1
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page: man warns:"
    echo "$warnings"
    fault=1
  fi
  if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "NAME\|NAZWA"; then
    echo "$page: man -l shows no NAME section"
    fault=1
  fi
done
exit $fault
