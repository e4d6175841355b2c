#!/usr/bin/env bash
# Runs Mobiczat in this terminal (given --okno, in its window) against our own server on this
# machine (the built-in default address 127.0.0.1:8074, version check on 127.0.0.1:8075). The server is started
# with the demo accounts unless one already listens there, and stopped afterwards; its store
# and log are kept under ~/.local/state/.
set -euo pipefail
build=${1:-build}
shift || true
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

if ! (exec 3<>/dev/tcp/127.0.0.1/8074) 2>/dev/null; then
  state="${XDG_STATE_HOME:-$HOME/.local/state}"
  log="$state/mobiczat-server.log"
  mkdir -p "$state"
  # The store (accounts, waiting messages) stays out of the source tree.
  "$build/server/mobiczat-server" --accounts server/demo-accounts.txt --store "$state/mobiczat-server.db" \
      --gg 127.0.0.1:8074 --web 127.0.0.1:8075 2>"$log" &
  server_pid=$!
  for _ in $(seq 1 50); do
    (exec 3<>/dev/tcp/127.0.0.1/8074) 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { echo "mobiczat-server did not start; see $log" >&2; exit 1; }
    sleep 0.1
  done
fi
"$build/mobiczat" "$@"
