#!/usr/bin/python3
"""Times the emulator fit on the machine's processors and the calibration
chain, before and after a change, with the machine's load beside every
figure, and checks that the result files do not depend on the processors.

    /usr/bin/python3 bench/speed_report.py --before OLD/build --after NEW/build
                                           [--repeats 5] [--skip-openturns]
    /usr/bin/python3 bench/speed_report.py --after NEW/build --identical

OLD/build and NEW/build are build folders of the two trees (each holding
runner/yolvane-run or yolvane-run, and bench/chain_bench). Every figure is a
median of --repeats runs, and each row gives the one-minute load average
that `uptime` reported before its runs: on a shared machine the figures say
little; run it again on an idle one.

Tables:
 1. The limits project (bench/make_limits_project.py): its emulator fit
    (phase "P3 emulator fit") and the whole run, on 8 processors
    (taskset -c 0-7) and on 1 (taskset -c 0), before and after, and the
    ratios after / before (goals: the fit on 8 at most 0.4, on 1 at most 1).
 2. The whole limits analysis (after, 8 processors) beside OpenTURNS'
    KrigingAlgorithm fit of the same 400 x 30 data, squared exponential
    covariance and linear trend, with its default threads, back to back
    (goal: at most half of it). Needs Debian's python3-openturns for
    /usr/bin/python3.
 3. One chain proposal against its floor (bench/chain_bench, after; goal 1.2x).
 4. The chain project's default chain (bench/make_chain_project.py, phase
    "P9-P11 calibration chain"), before and after (goal: at most 0.75).

--identical instead runs both examples and the limits project with the
--after build on 1, 2 and 8 processors (taskset -c 0, 0-1, 0-7) and compares
every result file, and what the run printed on standard output, byte by
byte; it prints the files that differ (none when the results do not depend on
the processors).
"""
import argparse
import filecmp
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
CPUS = {8: "0-7", 2: "0-1", 1: "0"}


def load():
    """The one-minute load average, as uptime reports it."""
    out = subprocess.run(["uptime"], capture_output=True, text=True).stdout
    match = re.search(r"load average[s]?:\s*([0-9.]+)", out)
    return float(match.group(1)) if match else float("nan")


def runner(build):
    for rel in (os.path.join("bench", "yolvane-run"), "yolvane-run",
                os.path.join("runner", "yolvane-run")):
        path = os.path.join(build, rel)
        if os.path.exists(path):
            return os.path.abspath(path)
    sys.exit("no yolvane-run in %s" % build)


def make_project(script, folder, *extra):
    subprocess.run([sys.executable, os.path.join(HERE, script), folder, *extra], check=True,
                   stdout=subprocess.DEVNULL)


def run_project(binary, folder, project, cpus):
    """Runs the project in folder (a fresh copy); returns the phases' seconds
    (with "total", the wall time of the run, and "cpu", its processor time)."""
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", cpus, binary, project], cwd=folder,
                          capture_output=True, text=True)
    wall = time.perf_counter() - start
    now = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (now.ru_utime - used.ru_utime) + (now.ru_stime - used.ru_stime)
    if done.returncode != 0:
        sys.exit("%s %s failed:\n%s%s" % (binary, project, done.stdout[-2000:], done.stderr))
    # The log, the table and the summary lines are results too.
    with open(os.path.join(folder, "yolvane-run.stdout"), "w") as f:
        f.write(done.stdout)
    phases = {"total": wall, "cpu": cpu}
    for line in done.stderr.splitlines():
        match = re.match(r"(.*?)\s+([0-9.]+) s$", line)
        if match:
            phases[match.group(1).strip()] = float(match.group(2))
    return phases


def fresh_copy(source, scratch, name):
    target = os.path.join(scratch, name)
    if os.path.exists(target):
        shutil.rmtree(target)
    shutil.copytree(source, target)
    return target


def median_phases(binary, source, project, cpus, repeats, scratch):
    figures = []
    before = load()
    for r in range(repeats):
        folder = fresh_copy(source, scratch, "run")
        figures.append(run_project(binary, folder, project, cpus))
    keys = set.intersection(*(set(f) for f in figures))
    return {k: statistics.median(f[k] for f in figures) for k in keys}, before


def table_fit(args, scratch):
    limits = os.path.join(scratch, "limits")
    make_project("make_limits_project.py", limits)
    print("\n1. The limits project: emulator fit and whole run (s, medians of %d)" % args.repeats)
    print("%-10s %-7s %10s %10s %10s %8s" % ("processors", "tree", "fit", "whole", "whole cpu",
                                               "load"))
    fits = {}
    for procs in (8, 1):
        for name, build in (("before", args.before), ("after", args.after)):
            if not build:
                continue
            m, ld = median_phases(runner(build), limits, "limits.prj", CPUS[procs], args.repeats,
                                  scratch)
            fits[(procs, name)] = m
            print("%-10d %-7s %10.3f %10.3f %10.3f %8.2f" %
                  (procs, name, m.get("P3 emulator fit", float("nan")), m["total"], m["cpu"], ld),
                  flush=True)
    for procs in (8, 1):
        if (procs, "before") in fits and (procs, "after") in fits:
            a, b = fits[(procs, "after")], fits[(procs, "before")]
            print("%d processors: fit after / before %.3f, whole %.3f" %
                  (procs, a["P3 emulator fit"] / b["P3 emulator fit"], a["total"] / b["total"]))
    return limits, fits


def openturns_fit(limits):
    """Seconds of OpenTURNS' KrigingAlgorithm on the limits project's data,
    with its default threads, in a process of its own."""
    code = r"""
import sys, time
import openturns as ot
def table(path):
    return [[float(v) for v in line.split()] for line in open(path) if line.strip()]
x = table(sys.argv[1] + "/inputs.txt")
y = table(sys.argv[1] + "/outputs.txt")
c = len(x[0])
algo = ot.KrigingAlgorithm(ot.Sample(x), ot.Sample(y), ot.SquaredExponential([1.0] * c, [1.0]),
                           ot.LinearBasisFactory(c).build())
start = time.perf_counter()
algo.run()
print(time.perf_counter() - start)
"""
    env = dict(os.environ)
    env.pop("OPENBLAS_NUM_THREADS", None)  # its default threads
    done = subprocess.run(["/usr/bin/python3", "-c", code, limits], capture_output=True, text=True,
                          env=env)
    if done.returncode != 0:
        print("OpenTURNS fit failed: " + done.stderr.strip().splitlines()[-1])
        return float("nan")
    return float(done.stdout.split()[-1])


def table_openturns(args, limits, scratch):
    print("\n2. The whole limits analysis (after, 8 processors) beside OpenTURNS' fit alone (s)")
    print("%-6s %10s %10s %8s %8s" % ("round", "ours", "OT fit", "ratio", "load"))
    ours, theirs = [], []
    for r in range(args.repeats):
        ld = load()
        folder = fresh_copy(limits, scratch, "run")
        ours.append(run_project(runner(args.after), folder, "limits.prj", CPUS[8])["total"])
        theirs.append(openturns_fit(limits))
        print("%-6d %10.3f %10.3f %8.3f %8.2f" % (r + 1, ours[-1], theirs[-1],
                                                   ours[-1] / theirs[-1], ld), flush=True)
    print("medians: ours %.3f, OT %.3f, ratio %.3f (goal at most 0.5)" %
          (statistics.median(ours), statistics.median(theirs),
           statistics.median(ours) / statistics.median(theirs)))


def table_proposal(args):
    bench = os.path.join(args.after, "bench", "chain_bench")
    print("\n3. A chain proposal against its floor (after)")
    if not os.path.exists(bench):
        print("no %s (google benchmark not found at configure time)" % bench)
        return
    ld = load()
    done = subprocess.run([bench, "--benchmark_format=json",
                           "--benchmark_repetitions=%d" % args.repeats,
                           "--benchmark_report_aggregates_only=true"],
                          capture_output=True, text=True, check=True)
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name", "median") == "median":  # one repetition: no aggregates
            extra = " ".join("%s=%.4g" % (k, v) for k, v in b.items()
                             if isinstance(v, float) and k not in ("real_time", "cpu_time",
                                                                   "iterations"))
            print("%-40s %10.4f ms real %10.4f ms cpu  %s" %
                  (b["run_name"], b["real_time"] / 1e6 if b["time_unit"] == "ns" else
                   b["real_time"], b["cpu_time"] / 1e6 if b["time_unit"] == "ns" else
                   b["cpu_time"], extra))
    print("load %.2f" % ld)


def table_chain(args, scratch):
    chain = os.path.join(scratch, "chain")
    make_project("make_chain_project.py", chain)
    print("\n4. The chain project's default chain (s, medians of %d, 8 processors)" % args.repeats)
    print("%-7s %10s %10s %8s" % ("tree", "chain", "whole", "load"))
    got = {}
    for name, build in (("before", args.before), ("after", args.after)):
        if not build:
            continue
        m, ld = median_phases(runner(build), chain, "chain.prj", CPUS[8], args.repeats, scratch)
        got[name] = m
        print("%-7s %10.3f %10.3f %8.2f" % (name, m.get("P9-P11 calibration chain", float("nan")),
                                             m["total"], ld), flush=True)
    if len(got) == 2:
        key = "P9-P11 calibration chain"
        print("chain after / before %.3f (goal at most 0.75)" % (got["after"][key] /
                                                                 got["before"][key]))


def results_differ(a, b):
    """The files of folder a that differ from b's, or that only one holds."""
    differ = []
    cmp = filecmp.dircmp(a, b)

    def walk(c, prefix):
        differ.extend(prefix + f for f in c.left_only + c.right_only)
        _, mismatch, errors = filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)
        differ.extend(prefix + f for f in mismatch + errors)
        for name, sub in c.subdirs.items():
            walk(sub, prefix + name + "/")

    walk(cmp, "")
    return differ


def identical(args, scratch):
    binary = runner(args.after)
    limits = os.path.join(scratch, "limits")
    make_project("make_limits_project.py", limits)
    projects = [(os.path.join(ROOT, "examples", "emulate"), "emulate.prj"),
                (os.path.join(ROOT, "examples", "calibrate"), "calibrate.prj"),
                (limits, "limits.prj")]
    same = True
    for source, project in projects:
        outs = {}
        ld = load()
        for procs in (1, 2, 8):
            folder = fresh_copy(source, scratch, "%s-%d" % (project, procs))
            run_project(binary, folder, project, CPUS[procs])
            outs[procs] = folder
        for procs in (2, 8):
            differ = results_differ(outs[1], outs[procs])
            same = same and not differ
            print("%-14s 1 vs %d processors: %s (load %.2f)" %
                  (project, procs, "identical" if not differ else "differ: " + ", ".join(differ),
                   ld), flush=True)
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", help="build folder of the tree before the change")
    parser.add_argument("--after", required=True, help="build folder of the tree after it")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--skip-openturns", action="store_true")
    parser.add_argument("--identical", action="store_true",
                        help="compare the result files on 1, 2 and 8 processors instead")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="speed-report-") as scratch:
        if args.identical:
            sys.exit(0 if identical(args, scratch) else 1)
        print("machine: %d processors; uptime: %s" %
              (os.cpu_count(), subprocess.run(["uptime"], capture_output=True,
                                              text=True).stdout.strip()))
        limits, _ = table_fit(args, scratch)
        if not args.skip_openturns:
            table_openturns(args, limits, scratch)
        table_proposal(args)
        table_chain(args, scratch)


if __name__ == "__main__":
    main()
