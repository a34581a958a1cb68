"""The recipes for many run directories, without a scheduler: the Slurm array script run task by
task as Slurm would run it, and the GNU parallel recipe, both from another directory than the
list's.

    recipes_test.py BASINPOST BASINPOST_REPORT
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import ensemble_runs
from ensemble_runs import BROKEN, WINDOW

BASINPOST = None
REPORT = None
SCRIPT = os.path.join(ensemble_runs.SOURCE_DIR, "examples", "slurm_postprocess.sh")


def array_task(task, first, last, step, count):
    return {"SLURM_ARRAY_TASK_ID": str(task), "SLURM_ARRAY_TASK_MIN": str(first),
            "SLURM_ARRAY_TASK_MAX": str(last), "SLURM_ARRAY_TASK_STEP": str(step),
            "SLURM_ARRAY_TASK_COUNT": str(count)}


class Recipes(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="basinpost-recipes-")
        self.addCleanup(shutil.rmtree, self.root)
        self.ens = os.path.join(self.root, "ens")
        self.names = ensemble_runs.make_ensemble(self.ens)
        self.elsewhere = os.path.join(self.root, "elsewhere")
        os.mkdir(self.elsewhere)

    def run_task(self, env, list_path="../ens/runs.txt"):
        clean = {k: v for k, v in os.environ.items() if not k.startswith("SLURM_")}
        clean.update(env)
        clean["BASINPOST"] = BASINPOST
        return subprocess.run(["/bin/bash", SCRIPT, list_path], cwd=self.elsewhere, env=clean,
                              capture_output=True, text=True)

    def post_processed(self):
        return [n for n in self.names
                if os.path.exists(os.path.join(self.ens, n, "discharge.txt"))]

    # Without the array's shape a task cannot know its share: each of these used to leave runs
    # undone or done twice and end with status 0.
    def test_a_task_refuses_to_run_without_the_array_it_belongs_to(self):
        cases = [
            ("not an array", {}, "SLURM_ARRAY_TASK_ID is not set"),
            ("no task count", {k: v for k, v in array_task(1, 0, 2, 1, 3).items()
                               if k != "SLURM_ARRAY_TASK_COUNT"},
             "SLURM_ARRAY_TASK_COUNT is not set"),
            ("a count that is not a number", dict(array_task(1, 0, 2, 1, 3),
                                                  SLURM_ARRAY_TASK_COUNT="3x"),
             'SLURM_ARRAY_TASK_COUNT is "3x"'),
            # --array=1,3,8: Slurm gives step 1, so task 8 would take no line at all.
            ("indices not evenly spaced", array_task(8, 1, 8, 1, 3), "not evenly spaced"),
        ]
        for label, env, message in cases:
            with self.subTest(label):
                task = self.run_task(env)
                self.assertEqual(task.returncode, 1, task.stderr)
                self.assertIn(message, task.stderr)
                self.assertEqual(self.post_processed(), [])

    # An array --array=1-5:2 of three tasks, submitted from a sibling of the list's folder, over
    # a list with an absolute entry and one that names no directory.
    def test_the_tasks_share_the_list_and_name_what_failed(self):
        absolute = os.path.join(self.ens, "run006")
        entries = self.names[:5] + [absolute, "run-missing"]
        with open(os.path.join(self.ens, "runs.txt"), "w") as f:
            f.write("".join(e + "\n" for e in entries))
        statuses, errors, done = {}, {}, {}
        # Task 3 (the second) takes lines 2 and 5, task 1 lines 1, 4 and 7, task 5 lines 3 and 6.
        for task in (3, 1, 5):
            before = set(self.post_processed())
            result = self.run_task(array_task(task, 1, 5, 2, 3))
            statuses[task], errors[task] = result.returncode, result.stderr
            done[task] = sorted(set(self.post_processed()) - before)
        self.assertEqual(done, {3: ["run002", "run005"], 1: ["run001"], 5: ["run003", "run006"]})
        # Line 4 is the broken run (task 1), line 7 the missing directory (task 1 as well).
        self.assertEqual(statuses, {1: 1, 3: 0, 5: 0})
        self.assertIn("slurm_postprocess.sh: basinpost failed in ../ens/" + BROKEN, errors[1])
        self.assertIn("slurm_postprocess.sh: ../ens/run-missing (line 7 of ../ens/runs.txt): "
                      "no such run directory", errors[1])
        self.assertNotIn("basinpost failed in ../ens/run-missing", errors[1])
        self.assertEqual(errors[3] + errors[5], "")

    # The manual's GNU parallel recipe for a list, from the list's parent: --wd names the list's
    # folder, then the ensemble is scored from the list, its outputs beside it.
    def test_gnu_parallel_post_processes_and_scores_from_another_directory(self):
        parallel = shutil.which("parallel")
        if parallel is None:
            self.fail("GNU parallel is not on PATH: install Debian's parallel package "
                      "(tools/setup test) to check its recipe")
        post = subprocess.run(
            [parallel, "-j", "4", "--tag", "--wd", "ens",
             "cd {} && echo sh | '%s' > basinpost.log" % BASINPOST, "::::", "ens/runs.txt"],
            cwd=self.root, capture_output=True, text=True)
        # parallel's status is the number of jobs that failed.
        self.assertEqual(post.returncode, 1, post.stdout + post.stderr)
        self.assertEqual(self.post_processed(), [n for n in self.names if n != BROKEN])
        scored = subprocess.run([REPORT, "--ensemble"] + WINDOW +
                                ["--runs", "ens/runs.txt", "-o", "ens/ensemble.html"],
                                cwd=self.root, capture_output=True, text=True)
        self.assertEqual(scored.returncode, 0, scored.stderr)
        self.assertIn("warning: run %s is left out" % BROKEN, scored.stderr)
        self.assertEqual(ensemble_runs.check_scored(self.ens, self.names, REPORT), [])


if __name__ == "__main__":
    BASINPOST, REPORT = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main()
