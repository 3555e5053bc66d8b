#!/usr/bin/env python3
"""Writes a calibration project sized for timing the chain into a directory:
200 code runs of three inputs (two calibration parameters and one field
input), 30 field points, 20 prediction points, the default chain length
(41000 iterations, burn-in 1000, thinning 10, 200 realisations).

    python3 bench/make_chain_project.py DIR
    cd DIR && yolvane-run chain.prj
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from make_examples import latin_hypercube, write_project, write_table  # noqa: E402


def code(t1, t2, x):
    return math.sin(2.0 * x * t1) + t2 * x + 0.5 * t1 * t2


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_chain_project.py DIR")
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    rng = random.Random(41000)
    ranges = [(0.2, 1.2), (0.0, 1.0), (0.0, 4.0)]
    design = latin_hypercube(200, ranges, rng)
    write_table(os.path.join(d, "inputs.txt"), design)
    write_table(os.path.join(d, "outputs.txt"), [[code(*p)] for p in design])
    xs = [4.0 * (j + 0.5) / 30 for j in range(30)]
    write_table(os.path.join(d, "fieldinputs.txt"), [[x] for x in xs])
    write_table(os.path.join(d, "fieldoutputs.txt"),
                [[code(0.7, 0.4, x) + rng.gauss(0.0, 0.02)] for x in xs])
    write_table(os.path.join(d, "predinputs.txt"), [[0.1 + 0.2 * i] for i in range(20)])
    write_project(os.path.join(d, "chain.prj"), dict(
        addnugget=False, maineff=True, jointeff=False, ua=True,
        ninputs=3, nfieldinputs=1, inputuncertchoice=1, regchoice=0, cvchoice=0,
        inputs="inputs.txt", outputs="outputs.txt", fieldinputs="fieldinputs.txt",
        fieldoutputs="fieldoutputs.txt", predinputs="predinputs.txt",
        iter=41000, burn=1000, thin=10, nsamp=200, gridsize=11,
        mean=[], variance=[], inputnames=["t1", "t2", "x"],
        jointsel=[0], outputnames=["y"],
        umin=[r[0] for r in ranges], umax=[r[1] for r in ranges]))


if __name__ == "__main__":
    main()
