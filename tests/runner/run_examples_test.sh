#!/usr/bin/env bash
# Runs the headless runner on each example project in a scratch copy and
# checks that it ends normally, logs no box, writes the emulator files and
# shows the fitted summary.
set -euo pipefail
runner="$1"
examples="$2"
scratch="$(mktemp -d /tmp/yolrun.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
for name in emulate calibrate; do
  mkdir "$scratch/$name"
  cp "$examples/$name"/* "$scratch/$name/"
  (cd "$scratch/$name" && "$runner" "$name.prj" >log.txt 2>times.txt)
  if grep -q '^\[box\]' "$scratch/$name/log.txt"; then
    echo "$name: a box was shown"; cat "$scratch/$name/log.txt"; exit 1
  fi
  for f in emulator_ainv.txt emulator_g.txt emulator_scale.txt emulator_training_inputs.txt \
           emulator_minmax.txt emulator_rough_out.dat cvpredmeans.txt cvpredvars.txt; do
    [ -s "$scratch/$name/$f" ] || { echo "$name: $f missing"; exit 1; }
  done
  grep -q 'P5 emulator export' "$scratch/$name/times.txt" || { echo "$name: no phase times"; exit 1; }
  # A run that reached its end shows its fitted parameters in the summary.
  grep -q '^sigma-squared = ' "$scratch/$name/log.txt" || { echo "$name: no fitted summary"; exit 1; }
done
grep -q 'No field data: no calibration is done' "$scratch/emulate/log.txt"
# The calibration example with the nugget ("code has numerical error", line 1
# of the project): the fit keeps a signal, the chain tunes and the run ends
# normally.
mkdir "$scratch/nugget"
cp "$examples/calibrate"/* "$scratch/nugget/"
sed -i '1s/^0/1/' "$scratch/nugget/calibrate.prj"
(cd "$scratch/nugget" && "$runner" calibrate.prj >log.txt 2>times.txt) ||
  { echo "nugget: the run failed"; cat "$scratch/nugget/log.txt"; exit 1; }
if grep -q '^\[box\]' "$scratch/nugget/log.txt"; then
  echo "nugget: a box was shown"; cat "$scratch/nugget/log.txt"; exit 1
fi
grep -q 'nugget sigma-squared = ' "$scratch/nugget/log.txt"
grep -q 'the nugget is at its lower bound: the code looks deterministic' "$scratch/nugget/log.txt"
[ -s "$scratch/nugget/theta_out.dat" ] || { echo "nugget: no chain"; exit 1; }
grep -q 'maximised posterior for model bias' "$scratch/calibrate/log.txt"
# The calibration example without its replicate observations (the last four
# field rows): the run ends normally and the error variance is not at the
# end of its range.
mkdir "$scratch/norep"
cp "$examples/calibrate"/* "$scratch/norep/"
sed -i '9,$d' "$scratch/norep/fieldinputs.txt" "$scratch/norep/fieldoutputs.txt"
(cd "$scratch/norep" && "$runner" calibrate.prj >log.txt 2>times.txt) ||
  { echo "norep: the run failed"; cat "$scratch/norep/log.txt"; exit 1; }
if grep -q '^\[box\]' "$scratch/norep/log.txt"; then
  echo "norep: a box was shown"; cat "$scratch/norep/log.txt"; exit 1
fi
grep -q 'maximised posterior for model bias' "$scratch/norep/log.txt"
if grep -q 'error sigma-squared = 1e-05\|error sigma-squared = 1.0000[0-9]*e-05' "$scratch/norep/log.txt" ||
   grep -q 'the observation error is at its' "$scratch/norep/log.txt"; then
  echo "norep: the error variance is at the end of its range"; cat "$scratch/norep/log.txt"; exit 1
fi
[ -s "$scratch/norep/theta_out.dat" ] || { echo "norep: no chain"; exit 1; }
echo "both examples ran"
