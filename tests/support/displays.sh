#!/usr/bin/env bash
# Long-lived Xvfb displays for the GUI tests, started once per test run instead
# of once per test. Usage:
#   displays.sh start DIR COUNT   start COUNT servers, recorded in DIR
#   displays.sh stop DIR          stop the servers recorded in DIR
#   displays.sh run DIR CMD...    run CMD on a display of DIR that no other
#                                 test holds, waiting for one to come free
# A test that runs while DIR holds no servers (run by hand, outside its
# fixture) gets a display of its own from xvfb-run. Listing the tests of a
# GoogleTest binary needs no display.
#
# Each running test holds its display alone (an advisory lock on DIR/lock.N
# for the command's lifetime): simulated keys and clicks, input focus and the
# clipboard belong to the display, and tests running side by side must not
# share them.
set -euo pipefail

screen="1280x1024x24"
# A server resets itself whenever its last client leaves (as the check that
# it answers does, just before a test connects), and refuses connections while
# it resets: "-noreset" keeps it up between the tests.
# A server left behind by a run that never reached its cleanup ends by itself.
lifetime="3h"
# How long the servers together may take to accept connections.
ready_seconds=300

stop() {
  local dir="$1"
  if [ -f "$dir/servers" ]; then
    while read -r display pid; do
      kill "$pid" 2>/dev/null || true
    done <"$dir/servers"
  fi
  rm -rf "$dir"
}

start() {
  local dir="$1" count="$2"
  stop "$dir"
  mkdir -p "$dir"
  # All servers start at once, and each may take until the deadline to
  # answer: on a loaded machine a server can take many seconds, and servers
  # started one after another would add those up.
  local i fds=() pids=()
  for ((i = 0; i < count; i++)); do
    # Xvfb picks a free display number itself and writes it to the pipe once
    # it accepts connections. The pipe is open here for reading and writing
    # before the server starts, so that opening it does not wait for the
    # other end. Its output goes to a file: a process that keeps the test's
    # output open would make ctest wait for it.
    local fifo="$dir/ready.$i" fd
    mkfifo "$fifo"
    exec {fd}<>"$fifo"
    fds+=("$fd")
    (
      # The server keeps none of the pipes open but its own.
      for fd in "${fds[@]}"; do exec {fd}<&-; done
      exec timeout "$lifetime" Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$fifo" >"$dir/xvfb.$i.log" 2>&1 </dev/null
    ) &
    pids+=($!)
  done
  local deadline=$((SECONDS + ready_seconds))
  for ((i = 0; i < count; i++)); do
    local display=""
    while [ -z "$display" ]; do
      read -r -t 1 -u "${fds[i]}" display || true
      if [ -z "$display" ]; then
        kill -0 "${pids[i]}" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || break
      fi
    done
    local fd="${fds[i]}"
    exec {fd}<&-
    rm -f "$dir/ready.$i"
    if [ -n "$display" ]; then
      echo "$display ${pids[i]}" >>"$dir/servers"
    else
      echo "Xvfb $i did not answer within ${ready_seconds} s; see $dir/xvfb.$i.log" >&2
      kill "${pids[i]}" 2>/dev/null || true
    fi
  done
  # The tests wait for a free display, so fewer servers than asked for make
  # the run slower, not wrong; none at all is a fault.
  if [ ! -s "$dir/servers" ]; then
    echo "no Xvfb server started" >&2
    exit 1
  fi
  echo "displays: $(cut -d' ' -f1 "$dir/servers" | tr '\n' ' ')"
}

run() {
  local dir="$1"
  shift
  local arg
  for arg in "$@"; do
    [ "$arg" != "--gtest_list_tests" ] || exec "$@"
  done
  if [ ! -s "$dir/servers" ]; then
    exec xvfb-run -a -s "-screen 0 $screen -noreset" "$@"
  fi
  local displays
  displays="$(cut -d' ' -f1 "$dir/servers")"
  local waited=0
  while :; do
    local display
    for display in $displays; do
      exec 9>"$dir/lock.$display"
      if flock -n 9; then
        # A server that no longer answers is passed over.
        if xdpyinfo -display ":$display" >/dev/null 2>&1; then
          # The lock lives as long as fd 9, which the command inherits.
          DISPLAY=":$display" exec "$@"
        fi
        echo "display :$display does not answer; trying another" >&2
      fi
      exec 9>&-
    done
    sleep 0.05
    # After a minute without an answering display, one of the command's own.
    waited=$((waited + 1))
    [ "$waited" -lt 1200 ] || exec xvfb-run -a -s "-screen 0 $screen -noreset" "$@"
  done
}

command="${1:-}"
shift || true
case "$command" in
  start) start "$@" ;;
  stop) stop "$@" ;;
  run) run "$@" ;;
  *)
    echo "usage: displays.sh start DIR COUNT | stop DIR | run DIR CMD..." >&2
    exit 2
    ;;
esac
