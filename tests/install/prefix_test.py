"""The installed programs: `cmake --install` into a temporary prefix, then both programs run from
there, through the PATH, on a copy of the example catchment, the GeoPackage included when the
build has GDAL. The installed basinpost-report must find its modules in the prefix, not in the
build tree.

    prefix_test.py BUILD_DIR SOURCE_DIR WITH_GDAL
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = SOURCE = None
WITH_GDAL = False


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="basinpost-install-")
        cls.prefix = os.path.join(cls.root, "prefix")
        result = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def installed(self):
        found = []
        for top, _, files in os.walk(self.prefix):
            found += [os.path.relpath(os.path.join(top, f), self.prefix) for f in files]
        return sorted(found)

    def run_installed(self, args, cwd, stdin=""):
        env = dict(os.environ, PATH=os.path.join(self.prefix, "bin") + os.pathsep + "/usr/bin:/bin")
        env.pop("BASINPOST_THREADS", None)
        return subprocess.run(args, cwd=cwd, env=env, input=stdin, capture_output=True, text=True)

    def test_the_programs_and_the_modules_are_installed_in_their_places(self):
        files = self.installed()
        for program in ("bin/basinpost", "bin/basinpost-report"):
            self.assertIn(program, files)
            self.assertTrue(os.access(os.path.join(self.prefix, program), os.X_OK), program)
        modules = [f for f in files if f.endswith(".so")]
        self.assertEqual(modules, ["lib/basinpost/basinpost-report-gdal.so"] if WITH_GDAL else [])

    def test_the_manual_pages_list_every_option_and_render_cleanly(self):
        for program in ("basinpost", "basinpost-report"):
            with self.subTest(program=program):
                page = os.path.join(self.prefix, "share", "man", "man1", program + ".1.gz")
                with gzip.open(page, "rt") as f:
                    roff = f.read()
                help_text = self.run_installed([program, "--help"], self.root).stdout
                options = re.findall(r"^  (-[-\w]+)(?:, (--[-\w]+))?", help_text, re.M)
                names = [n for pair in options for n in pair if n]
                self.assertIn("--help", names)
                self.assertIn("--version", names)
                for name in names:
                    self.assertIn("\\fB" + name.replace("-", "\\-") + "\\fR", roff, name)
                self.assertIn(".TH " + program.upper().replace("-", "\\-") + " 1", roff)
                renderer = shutil.which("groff")
                if renderer is None:
                    continue
                rendered = subprocess.run([renderer, "-man", "-Tutf8", "-ww", "-z"],
                                          input=roff, capture_output=True, text=True)
                self.assertEqual(rendered.returncode, 0)
                self.assertEqual(rendered.stderr, "")

    def test_the_manual_is_installed_with_its_links(self):
        doc = os.path.join(self.prefix, "share", "doc", "basinpost")
        readme = open(os.path.join(doc, "README.md")).read()
        for link in sorted(set(re.findall(r"\]\((docs/[^)#]+)", readme))):
            self.assertTrue(os.path.isfile(os.path.join(doc, link)), link)

    def test_the_installed_programs_give_the_builds_version(self):
        for program in ("basinpost", "basinpost-report"):
            installed = self.run_installed([program, "--version"], self.root).stdout
            built = subprocess.run([os.path.join(BUILD, program), "--version"],
                                   capture_output=True, text=True).stdout
            self.assertEqual(installed, built)
            self.assertTrue(installed.startswith(program + " "), installed)

    def test_the_installed_programs_run_from_the_path(self):
        model = os.path.join(self.root, "model")
        shutil.copytree(os.path.join(SOURCE, "examples", "sh"), model)
        run = self.run_installed(["basinpost"], model, "sh\n")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith("Please Enter Input File ID\n"), run.stdout[:200])
        args = ["basinpost-report", "--warmup", "30"] + (["--gpkg", "sh.gpkg"] if WITH_GDAL else [])
        report = self.run_installed(args, model)
        self.assertEqual(report.returncode, 0, report.stderr)
        self.assertEqual(report.stderr, "")
        for name in ["report.html", "metrics.csv"] + (["sh.gpkg"] if WITH_GDAL else []):
            self.assertTrue(os.path.isfile(os.path.join(model, name)), name)


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    WITH_GDAL = sys.argv[3] in ("1", "ON", "TRUE")
    unittest.main(argv=sys.argv[:1], verbosity=2)
