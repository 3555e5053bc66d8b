#!/usr/bin/env python3
"""Writes a project at the data model's limits into a directory, for timing a
whole analysis: 400 code runs of 30 uniform inputs, no field data, a mean
linear in every input, leave-one-out cross-validation, predictive means and
variances at 1000 points, main effects on a grid of 30 and the joint effect
of every pair of inputs (435 pairs), and the uncertainty analysis.

    python3 bench/make_limits_project.py DIR [--nsamp N]
    cd DIR && yolvane-run limits.prj

--nsamp sets the number of effect realisations (20 by default).
"""
import argparse
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from make_examples import latin_hypercube, write_project, write_table  # noqa: E402

NINPUTS = 30
NRUNS = 400
NPRED = 1000


def code(x):
    """A smooth output of every input: a few strong inputs, some interactions
    and a long tail of weak ones."""
    y = 2.0 * math.sin(math.pi * x[0]) + 1.5 * x[1] * x[2] + (x[3] - 0.5) ** 2
    y += 0.8 * math.cos(3.0 * x[4]) * x[5]
    for k in range(6, NINPUTS):
        y += (0.6 / (k - 4)) * math.sin(2.0 * x[k] + 0.1 * k)
    return y


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--nsamp", type=int, default=20)
    args = parser.parse_args()
    d = args.dir
    os.makedirs(d, exist_ok=True)
    rng = random.Random(40030)
    ranges = [(0.0, 1.0)] * NINPUTS
    design = latin_hypercube(NRUNS, ranges, rng)
    names = ["x%d" % (k + 1) for k in range(NINPUTS)]
    write_table(os.path.join(d, "inputs.txt"), design)
    write_table(os.path.join(d, "outputs.txt"), [[code(p)] for p in design])
    write_table(os.path.join(d, "predinputs.txt"), latin_hypercube(NPRED, ranges, rng))
    write_project(os.path.join(d, "limits.prj"), dict(
        addnugget=False, maineff=True, jointeff=True, ua=True,
        ninputs=NINPUTS, nfieldinputs=NINPUTS, inputuncertchoice=1, regchoice=1,
        predchoice=1, cvchoice=1,
        inputs="inputs.txt", outputs="outputs.txt", predinputs="predinputs.txt",
        iter=41000, burn=1000, thin=10, nsamp=args.nsamp, gridsize=30,
        mean=[], variance=[], inputnames=names,
        jointsel=[0], outputnames=["y"],
        umin=[r[0] for r in ranges], umax=[r[1] for r in ranges]))


if __name__ == "__main__":
    main()
