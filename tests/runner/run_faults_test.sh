#!/usr/bin/env bash
# The headless runner on broken copies of the calibration example: each row
# breaks one thing and gives the box the run must show, its exit status and
# where needed a line its log must hold;
# every file the run reads keeps its bytes and no result file is left
# empty. Then a run killed with SIGTERM or SIGKILL at several moments leaves
# each result file as the earlier run wrote it or as a whole run writes it,
# and a second run in the folder of a running one is refused. Last, runs
# under an address-space limit and at the user's process limit end by
# themselves, completed or refused with a box naming the limit.
set -euo pipefail
runner="$1"
examples="$2"
scratch="$(mktemp -d /tmp/yolfaults.XXXXXX)"
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$scratch"' EXIT
inputs="inputs.txt outputs.txt fieldinputs.txt fieldoutputs.txt predinputs.txt calibrate.prj"
fail() { echo "$*"; exit 1; }

# Line n of the project file set to the text.
setline() { sed -i "$2s|.*|$3|" "$1"; }

# A tuning file whose proposal width for theta is so wide that the box never
# admits a proposal, however often the tuning shrinks it.
widetuning() { printf '%s\r\n' 0.1 0.1 '0.1 0.1' 1 1 '1 1' 0.1 0.1 0.1 1e300 1 1 1 0.5; }

# The same tuning file with a proposal width for theta that is not a number.
nantuning() { printf '%s\r\n' 0.1 0.1 '0.1 0.1' 1 1 '1 1' 0.1 0.1 0.1 nan 1 1 1 0.5; }

# mutation | box text | exit status [| a line the log must hold]
rows=(
  "true|-|0"
  "ln -s inputs.txt emulator_g.txt|the result file emulator_g.txt is a link to the code inputs file inputs.txt|1"
  "ln -s fieldoutputs.txt cvpredmeans.txt|the result file cvpredmeans.txt is a link to the field outputs file fieldoutputs.txt|1"
  "ln -s ../calibrate.prj hop && mkdir sub && mv hop sub/ && ln -s sub/hop theta_out.dat|the result file theta_out.dat is a link to the project file calibrate.prj|1"
  "ln outputs.txt maineffects.out|the main effects file maineffects.out is a link to the code outputs file outputs.txt|1"
  "ln predinputs.txt predictions.out|the predictions file predictions.out is a link to the prediction inputs file predinputs.txt|1"
  "setline calibrate.prj 4 1 && ln -s calibrate.prj mhinfo.txt|the MH tuning file mhinfo.txt is a link to the project file calibrate.prj|1"
  "setline calibrate.prj 4 1 && setline calibrate.prj 3 0 && widetuning >mhinfo.txt|Failed to tune the Metropolis-Hastings algorithm in 200 iterations: calibration parameter|1|tuned from the width 1e+300 read from the MH tuning file mhinfo.txt"
  "head -n 3 inputs.txt >i && mv i inputs.txt && head -n 3 outputs.txt >o && mv o outputs.txt|number of model data points must be greater than 2|1"
  "setline calibrate.prj 4 1 && setline calibrate.prj 19 nofolder/mhinfo.txt|cannot write the MH tuning file nofolder/mhinfo.txt|1"
  "mkdir emulator_minmax.txt|cannot write result file emulator_minmax.txt: Is a directory|1"
  "setline calibrate.prj 4 1 && setline calibrate.prj 3 0 && nantuning >mhinfo.txt|error in mhinfo: need to set autotuning|1|holds \"nan\": a proposal width must be a finite number above 0"
  "\"\$runner\" calibrate.prj >/dev/null 2>&1 && setline calibrate.prj 18 nopred.txt|Error opening prediction inputs file nopred.txt in the folder|1|The run did not write all of its result files; left from an earlier run: predictions.out, bias_predictions.out"
  "setline calibrate.prj 6 1 && ln -s maineffects.out jointeffects.out|the joint effects file jointeffects.out is a link to the main effects file maineffects.out|1"
  "ln -s mhinfo.txt maineffects.out|the main effects file maineffects.out is a link to the MH tuning file mhinfo.txt|1"
  "echo kept >emulator_g.txt && chmod 0444 emulator_g.txt|cannot write result file emulator_g.txt: it is read-only|1"
  "ln -s inputs.txt l1 && for k in \$(seq 2 40); do ln -s l\$((k - 1)) l\$k; done && ln -s l40 emulator_g.txt|the result file emulator_g.txt cannot be written: Too many levels of symbolic links|1"
  "mkdir -p deep/sub && echo old >deep/inputs.txt && ln -s deep/sub lnk && setline calibrate.prj 22 lnk/../inputs.txt|-|0"
  "printf '%070000d\\r\\nlast\\r\\n' 0 >>calibrate.prj|-|0"
  "mkfifo maineffects.out|the main effects file maineffects.out is a FIFO, not a regular file|1"
  "rm predinputs.txt && mkfifo predinputs.txt|Error opening prediction inputs file predinputs.txt in the folder|1|: it is a FIFO, not a regular file"
  "setline calibrate.prj 20 no/such/folder/x.out|cannot open file no/such/folder/x.out: No such file or directory|1"
  "setline calibrate.prj 20 .|cannot open file .: Is a directory|1"
  "ln -s lp lp && setline calibrate.prj 20 lp/x.out|cannot open file lp/x.out: Too many levels of symbolic links|1"
)
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r mutation box status logline <<<"$row"
  n=$((n + 1))
  dir="$scratch/row$n"
  mkdir "$dir"
  cp "$examples/calibrate"/* "$dir/"
  (
    cd "$dir"
    eval "$mutation"
    # A FIFO among the inputs is not read: its open would wait for a writer.
    md5sum $(for f in $inputs; do [ -f "$f" ] && echo "$f"; done) >../before$n
    set +e
    "$runner" calibrate.prj >../log$n.txt 2>/dev/null
    got=$?
    set -e
    [ "$got" = "$status" ] || fail "row $n ($mutation): exit $got, not $status"
    if [ "$box" = "-" ]; then
      if grep -q '^\[box\]' ../log$n.txt; then fail "row $n: a box was shown: $(grep -A1 '^\[box\]' ../log$n.txt)"; fi
    else
      grep -qF "[box] " ../log$n.txt || fail "row $n ($mutation): no box"
      grep -qF "$box" ../log$n.txt ||
        fail "row $n ($mutation): box not '$box': $(grep -A1 -F '[box]' ../log$n.txt)"
    fi
    if [ -n "$logline" ]; then
      grep -qF "$logline" ../log$n.txt ||
        fail "row $n ($mutation): the log does not say '$logline'"
    fi
    md5sum --quiet -c ../before$n || fail "row $n ($mutation): an input changed"
    if [ -e emulator_g.txt ] && [ "$(stat -L -c %a emulator_g.txt)" = 444 ] &&
      [ "$(cat emulator_g.txt)" != kept ]; then
      fail "row $n ($mutation): a read-only result was replaced"
    fi
    if [ -d deep ] && [ "$(cat deep/inputs.txt)" = old ]; then fail "row $n: not written through lnk/.."; fi
    empty="$(find . -maxdepth 1 -type f -empty)"
    [ -z "$empty" ] || fail "row $n ($mutation): empty result files: $empty"
  )
done
echo "${#rows[@]} broken projects refused as they must be"

# Results old or new after a kill. "new": a whole run on changed outputs;
# "old": a whole run on the example's own outputs, in the folder the
# killed runs then work in.
mkdir "$scratch/new" "$scratch/kill"
cp "$examples/calibrate"/* "$scratch/new/"
cp "$examples/calibrate"/* "$scratch/kill/"
awk '{ printf "%.6f\n", $1 + 0.05 * (NR % 3) }' "$examples/calibrate/outputs.txt" >"$scratch/new/outputs.txt"
(cd "$scratch/new" && "$runner" calibrate.prj >log.txt 2>/dev/null)
(cd "$scratch/kill" && "$runner" calibrate.prj >log.txt 2>/dev/null)
cd "$scratch/kill"
results="$(ls | grep -v -x -e log.txt $(printf -- '-e %s ' $inputs))"
mkdir ../old
for f in $results; do cp "$f" ../old/; done
cp ../new/outputs.txt outputs.txt
# Where the file system gives unnamed files, even SIGKILL leaves no temporary.
unnamed=0
python3 -c 'import os; os.close(os.open(".", os.O_TMPFILE | os.O_RDWR, 0o600))' 2>/dev/null && unnamed=1
# Each kill comes once the run has reached a defined point, its k-th log line
# (the runner writes each line as it is reached), so what the test covers does
# not depend on the machine's speed or load.
total=$(wc -l <../new/log.txt)
[ "$total" -ge 8 ] || fail "the complete run logged only $total lines"
mkfifo ../out.fifo
for k in 1 2 3 $((total / 4)) $((total / 2)) $((3 * total / 4)) $((total - 2)) $((total - 1)); do
  for signal in TERM KILL; do
    "$runner" calibrate.prj >../out.fifo 2>/dev/null &
    pid=$!
    pids+=("$pid")
    exec 3<../out.fifo
    seen=0
    while [ "$seen" -lt "$k" ] && IFS= read -r _ <&3; do seen=$((seen + 1)); done
    kill -s "$signal" "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exec 3<&-
    [ "$seen" = "$k" ] || fail "the run ended before its log line $k"
    for f in $results; do
      [ -f "$f" ] || fail "after SIG$signal at log line $k: $f is gone"
      cmp -s "$f" "../old/$f" || cmp -s "$f" "../new/$f" ||
        fail "after SIG$signal at log line $k: $f is neither the earlier nor a whole result ($(wc -c <"$f") bytes)"
    done
    left="$(ls | grep -v -x -e log.txt $(printf -- '-e %s ' $inputs $results) || true)"
    # An unnamed temporary is given its name only between the link and the
    # rename onto the result, two calls apart: a SIGKILL can fall there and
    # leave that one whole file, and nothing else.
    stray="$left"
    if [ "$signal" = KILL ] && [ "$(printf '%s\n' "$left" | grep -c .)" = 1 ]; then
      for f in $results; do
        case "$left" in "$f".??????) stray="" ;; esac
      done
    fi
    if [ -n "$stray" ] && { [ "$signal" = TERM ] || [ "$unnamed" = 1 ]; }; then
      fail "after SIG$signal at log line $k: left behind: $left"
    fi
    [ -z "$left" ] || rm -f $left
    for f in $results; do cp "../old/$f" "$f"; done
  done
done
echo "killed runs left every result old or new"

# Two runs at once: a long run holds the folder, a second one is refused
# with its box before it reads anything.
setline calibrate.prj 24 600000
"$runner" calibrate.prj >first.txt 2>/dev/null &
first=$!
pids+=("$first")
# It holds the folder once it logs its standardised outputs: wait for that
# line however long a loaded machine takes, while it runs.
until grep -q 'Working with standardised output' first.txt; do
  kill -0 "$first" 2>/dev/null || fail "the first run ended before it held the folder"
  sleep 0.05
done
set +e
"$runner" calibrate.prj >second.txt 2>/dev/null
got=$?
set -e
kill -0 "$first" 2>/dev/null || fail "the first run ended too soon for the test"
{ kill -9 "$first" && wait "$first"; } 2>/dev/null || true
[ "$got" = 1 ] || fail "the second run exited $got"
grep -qF "[box] Another analysis is writing its results in the folder $scratch/kill" second.txt ||
  fail "the second run was not refused: $(head -3 second.txt)"
if grep -q 'Working with standardised output' second.txt; then fail "the refused run ran"; fi
echo "a second run in a busy folder is refused"

# A folder the run may write in but not read (mode 0333), as a user without
# privileges: its lock cannot be taken, so the run does not start.
if [ "$(id -u)" = 0 ]; then
  asuser=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  asuser=()
fi
dropbox="$scratch/dropbox"
mkdir "$dropbox"
cp "$examples/calibrate"/* "$dropbox/"
chmod 0755 "$scratch"
chmod 0644 "$dropbox"/*
chmod 0333 "$dropbox"
if "${asuser[@]}" true 2>/dev/null && "${asuser[@]}" test -x "$runner" &&
  ! "${asuser[@]}" ls "$dropbox" >/dev/null 2>&1; then
  set +e
  (cd "$dropbox" && "${asuser[@]}" "$runner" calibrate.prj >"$scratch/locked.txt" 2>/dev/null)
  got=$?
  set -e
  [ "$got" = 1 ] || fail "the run in an unreadable folder exited $got"
  grep -qF "[box] The folder $dropbox cannot be locked for this run (Permission denied)" "$scratch/locked.txt" ||
    fail "the run in an unreadable folder was not refused: $(head -3 "$scratch/locked.txt")"
  [ ! -e "$dropbox/emulator_g.txt" ] || fail "the refused run wrote results"
  echo "a run in a folder that cannot be locked is refused"
else
  echo "a run in a folder that cannot be locked: not tried (no user without privileges to run as)"
fi
chmod 0755 "$dropbox"

# The machine's limits. Each run ends by itself, however tight the limit:
# completed with the results of a run without limits, or refused at once
# with a box naming the limit; never hung (the guard of many minutes below
# ends only a hung run) nor aborted. An address-space limit (ulimit -v) at
# three sizes on the emulation example and on the limits project: too small
# for the run's one thread, and room for a few of its workers or for all
# (the limits project at 600 MiB runs on fewer workers through its
# sensitivity analysis, where the numerical library's buffers once hung it).
# Then the user's process limit at 1 and 3 processes, as a user without
# privileges (the system does not hold root to it): the run's threads that
# cannot start leave their work to the others.
guard=900
limited() { # dir project log command...
  local dir="$1" project="$2" log="$3"
  shift 3
  set +e
  (cd "$dir" && timeout -s KILL "$guard" "$@" "$runner" "$project" >"$log" 2>/dev/null)
  got=$?
  set -e
}
sameresults() { # reference dir what
  for f in $(ls "$1" | grep -v -x -e log.txt -e inputs.txt -e outputs.txt -e predinputs.txt -e emulate.prj); do
    cmp -s "$1/$f" "$2/$f" || fail "$3: $f differs from the run without limits"
  done
}
mkdir "$scratch/emref"
cp "$examples/emulate"/* "$scratch/emref/"
(cd "$scratch/emref" && "$runner" emulate.prj >log.txt 2>/dev/null) || fail "the emulation example failed"
python3 "$examples/../bench/make_limits_project.py" "$scratch/limits" >/dev/null
mib=$((1024 * 1024))
# project | limit (MiB) | box, or "-" for a complete run
asrows=(
  "emulate|150|left under this process's address-space limit (ulimit -v) can hold"
  "emulate|300|-"
  "emulate|1000|-"
  "limits|300|left under this process's address-space limit (ulimit -v) can hold"
  "limits|600|-"
  "limits|1600|-"
)
for row in "${asrows[@]}"; do
  IFS='|' read -r project size box <<<"$row"
  dir="$scratch/as-$project-$size"
  mkdir "$dir"
  if [ "$project" = emulate ]; then cp "$examples/emulate"/* "$dir/"; else cp "$scratch/limits"/* "$dir/"; fi
  limited "$dir" "$project.prj" "$dir/log.txt" prlimit --as=$((size * mib))
  what="$project under an address-space limit of $size MiB"
  [ "$got" != 137 ] || fail "$what: still running after $guard s"
  if [ "$box" = "-" ]; then
    [ "$got" = 0 ] || fail "$what: exit $got: $(grep -A1 -F '[box]' "$dir/log.txt" || tail -3 "$dir/log.txt")"
    grep -qx 'Output Summary' "$dir/log.txt" || fail "$what: no summary"
    if [ "$project" = emulate ]; then sameresults "$scratch/emref" "$dir" "$what"; fi
  else
    [ "$got" = 1 ] || fail "$what: exit $got, not 1"
    grep -qF "[box] " "$dir/log.txt" || fail "$what: no box: $(tail -3 "$dir/log.txt")"
    grep -qF "$box" "$dir/log.txt" || fail "$what: the box does not name the limit: $(grep -F '[box]' "$dir/log.txt")"
  fi
done
echo "runs under an address-space limit complete or are refused naming it"

nobody=1
if [ "$(id -u)" = 0 ]; then
  "${asuser[@]}" test -x "$runner" 2>/dev/null || nobody=0
fi
if [ "$nobody" = 1 ]; then
  for n in 1 3; do
    dir="$scratch/nproc-$n"
    mkdir "$dir"
    cp "$examples/emulate"/* "$dir/"
    chmod 0777 "$dir"
    chmod 0666 "$dir"/*
    limited "$dir" emulate.prj "$scratch/nproc-$n.txt" prlimit --nproc=$n "${asuser[@]}"
    what="emulate with $n processes allowed"
    [ "$got" = 0 ] || fail "$what: exit $got: $(tail -3 "$scratch/nproc-$n.txt")"
    sameresults "$scratch/emref" "$dir" "$what"
  done
  echo "runs at the user's process limit complete with the same results"
else
  echo "runs at the user's process limit: not tried (no user without privileges to run as)"
fi
