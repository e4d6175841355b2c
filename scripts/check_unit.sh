#!/usr/bin/env bash
# The test `systemd_unit`: systemd-analyze verify on the server's unit (the copy that names the
# built program). Where systemd is absent it is skipped (status 77) with a message.
set -uo pipefail
unit=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed: the unit is not checked"
  exit 77
fi
# verify prints its findings on standard error, some of them without failing: any output about
# this unit is a fault.
out=$(systemd-analyze verify --man=no "$unit" 2>&1)
status=$?
echo "$out"
if [ $status -ne 0 ] || grep -F "$(basename "$unit")" <<<"$out" >/dev/null; then
  echo "systemd-analyze verify finds fault with $unit"
  exit 1
fi
echo "systemd-analyze verify: $unit is sound"
