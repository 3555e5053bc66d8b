#!/usr/bin/env python3
"""Writes the two example projects of this directory from a test function.

emulate/   three inputs, no field data: emulation, leave-one-out
           cross-validation, predictions, main effects and uncertainty analysis.
calibrate/ one calibration parameter and one field input, with field
           observations made from the code at a known parameter value plus noise.

Run it from anywhere: python3 examples/make_examples.py
Each project's file names are relative, so run an analysis from inside its
directory (the program resolves data file names against the current directory).
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def latin_hypercube(n, ranges, rng):
    """n points, one per stratum of every input, strata shuffled per input."""
    columns = []
    for lo, hi in ranges:
        strata = list(range(n))
        rng.shuffle(strata)
        columns.append([lo + (hi - lo) * (s + rng.random()) / n for s in strata])
    return [[col[i] for col in columns] for i in range(n)]


def write_table(path, rows, header=None):
    with open(path, "w", newline="\n") as f:
        if header:
            f.write(" ".join(header) + "\n")
        for row in rows:
            f.write(" ".join("%.6f" % v for v in row) + "\n")


def double_list(values):
    values = list(values) + [0.0] * (30 - len(values))
    return "".join("%g " % v for v in values)


def write_project(path, s):
    """The positional project file: 101 lines, CR LF line ends."""
    b = lambda v: "1" if v else "0"
    names = list(s["inputnames"]) + [""] * (30 - len(s["inputnames"]))
    outnames = list(s["outputnames"]) + [""] * (33 - len(s["outputnames"]))
    lines = [b(s["addnugget"]), b(True), b(True), b(False), b(s["maineff"]), b(s["jointeff"]),
             b(s["ua"]),
             "%d" % s["ninputs"], "%d" % s["nfieldinputs"], "%d" % s["inputuncertchoice"],
             "%d" % s["regchoice"], "%d" % s.get("predchoice", 0), "%d" % s["cvchoice"],
             s["inputs"], s["outputs"], s.get("fieldinputs", ""), s.get("fieldoutputs", ""),
             s["predinputs"], "mhinfo.txt", "maineffects.out", "jointeffects.out",
             "predictions.out", "predictionsv.out",
             "%d" % s["iter"], "%d" % s["burn"], "%d" % s["thin"], "%d" % s["nsamp"],
             "%d" % s["gridsize"],
             double_list(s["mean"]), double_list(s["variance"])]
    lines += names
    lines += ["%d" % len(s["jointsel"]), "".join("%d " % j for j in s["jointsel"]), "0", ""]
    lines += ["%d" % len(s["outputnames"])]
    lines += outnames
    lines += [double_list(s["umin"]), double_list(s["umax"]), "0"]
    assert len(lines) == 101
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def emulate_function(x):
    a, b, c = x
    return [math.sin(math.pi * a) + 0.05 * (b - 15.0) ** 2 + 0.3 * c,
            a * c + 0.1 * b]


def make_emulate(rng):
    d = os.path.join(HERE, "emulate")
    os.makedirs(d, exist_ok=True)
    ranges = [(0.0, 2.0), (10.0, 20.0), (-1.0, 1.0)]
    design = latin_hypercube(30, ranges, rng)
    write_table(os.path.join(d, "inputs.txt"), design)
    write_table(os.path.join(d, "outputs.txt"), [emulate_function(x) for x in design],
                header=["wave", "product"])
    write_table(os.path.join(d, "predinputs.txt"), latin_hypercube(8, ranges, rng))
    write_project(os.path.join(d, "emulate.prj"), dict(
        addnugget=False, maineff=True, jointeff=True, ua=True,
        ninputs=3, nfieldinputs=3, inputuncertchoice=1, regchoice=1, cvchoice=1,
        inputs="inputs.txt", outputs="outputs.txt", predinputs="predinputs.txt",
        iter=41000, burn=1000, thin=10, nsamp=20, gridsize=11,
        mean=[], variance=[], inputnames=["amplitude", "offset", "slope"],
        jointsel=[0], outputnames=["wave", "product"],
        umin=[r[0] for r in ranges], umax=[r[1] for r in ranges]))


def calibrate_function(theta, x):
    return math.sin(2.0 * x * theta) + theta * x


def make_calibrate(rng):
    d = os.path.join(HERE, "calibrate")
    os.makedirs(d, exist_ok=True)
    ranges = [(0.2, 1.2), (0.0, 4.0)]
    design = latin_hypercube(25, ranges, rng)
    write_table(os.path.join(d, "inputs.txt"), design)
    write_table(os.path.join(d, "outputs.txt"), [[calibrate_function(*x)] for x in design])
    true_theta = 0.7
    xs = [0.25 + 0.5 * i for i in range(8)] + [0.75, 1.75, 2.75, 3.75]  # four replicated points
    write_table(os.path.join(d, "fieldinputs.txt"), [[x] for x in xs])
    write_table(os.path.join(d, "fieldoutputs.txt"),
                [[calibrate_function(true_theta, x) + rng.gauss(0.0, 0.02)] for x in xs])
    write_table(os.path.join(d, "predinputs.txt"), [[0.5 + 0.75 * i] for i in range(5)])
    write_project(os.path.join(d, "calibrate.prj"), dict(
        addnugget=False, maineff=True, jointeff=False, ua=True,
        ninputs=2, nfieldinputs=1, inputuncertchoice=1, regchoice=0, cvchoice=2,
        inputs="inputs.txt", outputs="outputs.txt", fieldinputs="fieldinputs.txt",
        fieldoutputs="fieldoutputs.txt", predinputs="predinputs.txt",
        iter=6000, burn=1000, thin=10, nsamp=50, gridsize=11,
        mean=[], variance=[], inputnames=["theta", "x"],
        jointsel=[0], outputnames=["y"],
        umin=[r[0] for r in ranges], umax=[r[1] for r in ranges]))


def main():
    rng = random.Random(20261215)
    make_emulate(rng)
    make_calibrate(rng)


if __name__ == "__main__":
    main()
