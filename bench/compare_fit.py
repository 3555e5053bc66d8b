#!/usr/bin/python3
"""Times the code-emulator fit against OpenTURNS' KrigingAlgorithm (squared
exponential covariance, constant trend) on the same data, side by side, and
compares the two fits by their error on a held-out test set.

Needs Debian's python3-openturns, which is installed for the system's
/usr/bin/python3 (run the script with that interpreter):

    /usr/bin/python3 bench/compare_fit.py [--fit-compare build/bench/fit-compare]
                                          [--sizes 100x5,200x10,400x10,400x30]

The linear algebra of both runs on one thread unless OPENBLAS_NUM_THREADS
says otherwise. For each size n x c: a Latin hypercube of n runs on [0, 1]^c of the smooth
test function y = sum_k sin(2 x_k + k) / (k + 1) (standardised), and 1000
uniform test points. Prints per size both fit times, their ratio (ours over
OpenTURNS'; at most 1 means ours is no slower) and each fit's root mean
square error on the test points, relative to the test outputs' standard
deviation.
"""
import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
import time

# Both fits run their linear algebra on one thread (ours pins its BLAS so):
# OpenBLAS's own threads only lose time on a shared machine. Set
# OPENBLAS_NUM_THREADS to override.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import openturns as ot  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def test_function(x):
    return sum(math.sin(2.0 * v + k) / (k + 1) for k, v in enumerate(x))


def latin_hypercube(n, c, rng):
    columns = []
    for _ in range(c):
        strata = list(range(n))
        rng.shuffle(strata)
        columns.append([(s + rng.random()) / n for s in strata])
    return [[col[i] for col in columns] for i in range(n)]


def relative_rmse(pred, truth):
    mean = sum(truth) / len(truth)
    sd = math.sqrt(sum((t - mean) ** 2 for t in truth) / len(truth))
    mse = sum((p - t) ** 2 for p, t in zip(pred, truth)) / len(truth)
    return math.sqrt(mse) / sd


def ours(tool, train_x, train_y, test_x):
    with tempfile.TemporaryDirectory() as d:
        train, test = os.path.join(d, "train.txt"), os.path.join(d, "test.txt")
        with open(train, "w") as f:
            for x, y in zip(train_x, train_y):
                f.write(" ".join("%.17g" % v for v in x + [y]) + "\n")
        with open(test, "w") as f:
            for x in test_x:
                f.write(" ".join("%.17g" % v for v in x) + "\n")
        out = subprocess.run([tool, train, test], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    seconds = float(out[0].split()[1])
    roughness = [float(v) for v in out[1].split()[1:]]
    pred = [float(v) for v in out[4:]]
    return seconds, roughness, pred


def openturns(train_x, train_y, test_x):
    c = len(train_x[0])
    X = ot.Sample(train_x)
    Y = ot.Sample([[y] for y in train_y])
    covariance = ot.SquaredExponential([1.0] * c, [1.0])
    basis = ot.ConstantBasisFactory(c).build()
    algo = ot.KrigingAlgorithm(X, Y, covariance, basis)
    start = time.perf_counter()
    algo.run()
    seconds = time.perf_counter() - start
    result = algo.getResult()
    scale = result.getCovarianceModel().getScale()
    # exp(-|d|^2 / (2 theta^2)) is exp(-r d^2) with r = 1 / (2 theta^2).
    roughness = [1.0 / (2.0 * scale[k] ** 2) for k in range(c)]
    pred = [v[0] for v in result.getMetaModel()(ot.Sample(test_x))]
    return seconds, roughness, pred


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fit-compare",
                        default=os.path.join(HERE, "..", "build", "bench", "fit-compare"))
    parser.add_argument("--sizes", default="100x5,200x10,400x10,400x30")
    parser.add_argument("--ntest", type=int, default=1000)
    args = parser.parse_args()
    if not os.path.exists(args.fit_compare):
        sys.exit("no %s: build the project first" % args.fit_compare)
    print("%-8s %10s %10s %8s %12s %12s" %
          ("size", "ours s", "OT s", "ratio", "ours error", "OT error"))
    for size in args.sizes.split(","):
        n, c = (int(v) for v in size.split("x"))
        rng = random.Random(1000 * n + c)
        train_x = latin_hypercube(n, c, rng)
        raw = [test_function(x) for x in train_x]
        mean = sum(raw) / n
        sd = math.sqrt(sum((v - mean) ** 2 for v in raw) / (n - 1))
        train_y = [(v - mean) / sd for v in raw]
        test_x = [[rng.random() for _ in range(c)] for _ in range(args.ntest)]
        truth = [(test_function(x) - mean) / sd for x in test_x]
        t_ours, r_ours, p_ours = ours(args.fit_compare, train_x, train_y, test_x)
        t_ot, r_ot, p_ot = openturns(train_x, train_y, test_x)
        print("%-8s %10.3f %10.3f %8.2f %12.4g %12.4g" %
              (size, t_ours, t_ot, t_ours / t_ot, relative_rmse(p_ours, truth),
               relative_rmse(p_ot, truth)), flush=True)
        print("  roughness ours: " + " ".join("%.3g" % v for v in r_ours))
        print("  roughness OT:   " + " ".join("%.3g" % v for v in r_ot), flush=True)


if __name__ == "__main__":
    main()
