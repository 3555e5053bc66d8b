#!/usr/bin/env bash
# Starts the built program on a display of its own and checks that its main
# window appears and the program keeps running. Usage:
#   startup.sh PROGRAM [with-book|without-book]
# "without-book" starts a copy of the program from a folder without the help
# book beside it. It needs DISPLAY: ctest runs it on one of the test displays.
set -euo pipefail
program="$1"
mode="${2:-with-book}"
title="Yolvane - Calibration"

work="$(mktemp -d /tmp/yolstart.XXXXXX)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$mode" = "without-book" ]; then
  cp "$program" "$work/yolvane"
  program="$work/yolvane"
  [ ! -e "$work/help" ] || { echo "unexpected help folder in $work"; exit 1; }
else
  [ -f "$(dirname "$program")/help/dadideve.hhp" ] ||
    { echo "the help book is not beside $program"; exit 1; }
fi

# The program writes its result files to the current directory.
cd "$work"
"$program" >"$work/out.txt" 2>&1 &
pid=$!

# Up to four minutes for the window to be mapped (a loaded machine may take
# that long); the program must not end meanwhile.
for _ in $(seq 1 2400); do
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    pid=""
    echo "the program ended (status $status) before its window appeared:"
    cat "$work/out.txt"
    exit 1
  fi
  if xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then
    # Still running a moment later: start-up did not end on its way.
    sleep 1
    if kill -0 "$pid" 2>/dev/null; then
      # The toolkit's complaints about widgets laid out wrongly (such as a
      # scroll bar given a negative size) go to standard error.
      if grep -q "CRITICAL" "$work/out.txt"; then
        echo "the start-up wrote toolkit complaints:"
        cat "$work/out.txt"
        exit 1
      fi
      echo "main window \"$title\" shown ($mode)"
      exit 0
    fi
    echo "the program ended right after showing its window:"
    cat "$work/out.txt"
    exit 1
  fi
  sleep 0.1
done
echo "no window \"$title\" within four minutes"
cat "$work/out.txt"
exit 1
