"""The small ensemble that the recipe tests post-process, and the check of what they leave.

make_ensemble() writes an ensemble with examples/make_model.py --ensemble and breaks one of its
runs; check_scored() compares the ensemble.csv that a recipe left with the runs scored one by one
by basinpost-report in their own directories, over the same window."""

import csv
import os
import subprocess
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAKE_MODEL = os.path.join(SOURCE_DIR, "examples", "make_model.py")

# The run that basinpost cannot post-process: its river file is gone.
BROKEN = "run004"
# The window every scoring uses, so that the ensemble's rows and the single reports agree.
WINDOW = ["--warmup", "10"]


def make_ensemble(folder, runs=6):
    """Writes `runs` run directories and runs.txt into `folder`; returns the runs' names."""
    made = subprocess.run(
        [sys.executable, MAKE_MODEL, "--out", folder, "--ensemble", str(runs), "--elements", "4",
         "--segments", "2", "--steps", "120", "--jobs", "1"],
        capture_output=True, text=True)
    if made.returncode != 0:
        raise AssertionError("make_model.py --ensemble failed: " + made.stderr)
    # The runs share their unchanged files as hard links: removing the name of one run's river
    # file leaves the others theirs.
    os.remove(os.path.join(folder, BROKEN, "sh.riv"))
    with open(os.path.join(folder, "runs.txt")) as f:
        return [line.strip() for line in f if line.strip()]


def remove_outputs(folder, names):
    """Removes what basinpost wrote in the runs, so that a recipe has to write it again."""
    for name in names:
        run = os.path.join(folder, name)
        for output in ("discharge.txt", "calib.txt", "basinpost.log"):
            if os.path.exists(os.path.join(run, output)):
                os.remove(os.path.join(run, output))


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def check_scored(folder, names, report):
    """Returns what is wrong with folder/ensemble.csv: its rows must be the runs in the list's
    order, each with the figures of the metrics.csv that basinpost-report writes in the run's
    directory, and the broken run must be left out because basinpost wrote nothing there."""
    problems = []
    table = os.path.join(folder, "ensemble.csv")
    if not os.path.exists(table):
        return ["no ensemble.csv in " + folder]
    if not os.path.exists(os.path.join(folder, "ensemble.html")):
        problems.append("no ensemble.html in " + folder)
    rows = read_csv(table)
    if [row["run"] for row in rows] != names:
        return problems + ["ensemble.csv lists the runs %s, not %s"
                           % ([row["run"] for row in rows], names)]
    for name, row in zip(names, rows):
        if name == BROKEN:
            if not row["problem"].endswith(": not found; run basinpost in the run directory "
                                           "first"):
                problems.append("%s: problem is %r, expected that basinpost's outputs are not "
                                "found" % (name, row["problem"]))
            continue
        if row["problem"]:
            problems.append("%s is left out: %s" % (name, row["problem"]))
            continue
        run = os.path.join(folder, name)
        single = subprocess.run([report] + WINDOW, cwd=run, capture_output=True, text=True)
        if single.returncode != 0:
            problems.append("%s: basinpost-report failed: %s" % (name, single.stderr))
            continue
        metrics = read_csv(os.path.join(run, "metrics.csv"))
        if not metrics:
            problems.append(name + ": metrics.csv is empty")
        for metric in metrics:
            if row.get(metric["metric"]) != metric["value"]:
                problems.append("%s: %s is %s in ensemble.csv, %s in its metrics.csv"
                                % (name, metric["metric"], row.get(metric["metric"]),
                                   metric["value"]))
        for count in ("n_pairs", "n_missing"):
            if metrics and row[count] != metrics[0][count]:
                problems.append("%s: %s is %s in ensemble.csv, %s in its metrics.csv"
                                % (name, count, row[count], metrics[0][count]))
    return problems
