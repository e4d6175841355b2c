#!/usr/bin/env bash
# `make run` and `make stop`: Mobiczat in this terminal against our own server on this machine
# (the built-in default address 127.0.0.1:8074, version check on 127.0.0.1:8075).
#
#   scripts/run.sh BUILD [ARGS]  starts the server with the demo accounts unless one already
#                            answers there, then runs BUILD/mobiczat ARGS here (--okno:
#                            BUILD/mobiczat-okno, in its window)
#   scripts/run.sh --stop    stops the server that an earlier run started
#
# The server outlives the client: a second copy of Mobiczat (another data folder) may still be
# chatting through it, and a later run finds it up. So a run never stops a server; only --stop
# does, and only the one whose pid the run recorded. Its store, log and pid file are kept under
# $XDG_STATE_HOME (else ~/.local/state). MOBICZAT_GG and MOBICZAT_WEB (HOST:PORT) move the
# server elsewhere, for the tests of this script.
set -euo pipefail

state="${XDG_STATE_HOME:-$HOME/.local/state}"
log="$state/mobiczat-server.log"
pidfile="$state/mobiczat-server.pid"
gg="${MOBICZAT_GG:-127.0.0.1:8074}"
web="${MOBICZAT_WEB:-127.0.0.1:8075}"

answers() {
  (exec 3<>"/dev/tcp/${gg%:*}/${gg##*:}") 2>/dev/null
}

# The pid of the server a run started, when that process still runs and is that server (a
# pid file left by a crash may name an unrelated process by now).
our_server() {
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  local exe
  exe=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1) || return 1
  [ "$(basename -- "$exe")" = mobiczat-server ] || return 1
  echo "$pid"
}

# True while the process runs; a process that ended but is not yet reaped (its parent, init
# here, has not waited for it) counts as ended.
alive() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
  local pid
  if ! pid=$(our_server); then
    rm -f "$pidfile"
    echo "No mobiczat-server started by make run is running."
    return 0
  fi
  kill -TERM "$pid"
  # It closes its connections and its store, then ends; a time limit in case it hangs.
  for _ in $(seq 1 100); do
    alive "$pid" || break
    sleep 0.1
  done
  if alive "$pid"; then
    echo "mobiczat-server (pid $pid) did not stop within 10 s; see $log" >&2
    return 1
  fi
  rm -f "$pidfile"
  echo "mobiczat-server (pid $pid) stopped."
}

start_server() {
  local build=$1
  mkdir -p "$state"
  local accounts
  accounts="$(cd "$(dirname "$0")/.." && pwd)/server/demo-accounts.txt"
  # The log names users and the store holds passwords: both are the owner's alone, an older
  # log made readable by others included.
  touch "$log" && chmod 600 "$log"
  echo "---- $(date '+%Y-%m-%d %H:%M:%S') make run starts mobiczat-server" >>"$log"
  # A session of its own: the terminal's hang-up or Ctrl+C in this shell does not reach it.
  # The store (accounts, waiting messages) stays out of the source tree.
  umask 077
  setsid "$build/server/mobiczat-server" --accounts "$accounts" --store "$state/mobiczat-server.db" \
      --gg "$gg" --web "$web" </dev/null >>"$log" 2>&1 &
  local pid=$!
  echo "$pid" >"$pidfile"
  for _ in $(seq 1 100); do
    answers && return 0
    if ! alive "$pid"; then
      rm -f "$pidfile"
      echo "mobiczat-server did not start; see $log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "mobiczat-server did not answer on $gg within 10 s; see $log" >&2
  exit 1
}

if [ "${1:-}" = "--stop" ]; then
  stop
  exit
fi

build=${1:-build}
shift || true
if ! answers; then
  start_server "$build"
fi
status=0
program=mobiczat
for arg in "$@"; do
  [ "$arg" = --okno ] && program=mobiczat-okno
done
"$build/$program" "$@" || status=$?
if pid=$(our_server); then
  echo "mobiczat-server is still running in the background (pid $pid) on $gg; log: $log"
  echo "Stop it with: make stop"
else
  echo "A server that make run did not start answers on $gg; make run leaves it alone."
fi
exit "$status"
