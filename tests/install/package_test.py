"""The Debian package: made by cpack from the build, inspected with dpkg-deb (its files, its
fields and its dependencies), accepted by apt as it stands, and installed with dpkg into a
throw-away root that starts from this machine's list of installed packages (so that dpkg checks
the dependencies against it), where both programs run, the GeoPackage included, and whence it is
removed again without a trace. Nothing of the machine's own installation is touched.

    package_test.py BUILD_DIR SOURCE_DIR WITH_GDAL
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = SOURCE = None
WITH_GDAL = False


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="basinpost-package-")
        made = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", os.path.join(cls.root, "out")])
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = glob.glob(os.path.join(cls.root, "out", "*.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack made %s, not one package" % debs)
        cls.deb = debs[0]
        version = run([os.path.join(BUILD, "basinpost"), "--version"]).stdout.split()
        cls.version = version[1]
        cls.arch = run(["dpkg", "--print-architecture"]).stdout.strip()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_the_package_is_named_and_described_as_debian_wants(self):
        self.assertEqual(os.path.basename(self.deb),
                         "basinpost_%s_%s.deb" % (self.version, self.arch))
        self.assertEqual(self.field("Package"), "basinpost")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), self.arch)
        self.assertTrue(self.field("Maintainer"))
        self.assertTrue(self.field("Description").startswith("post-processor"))

    def test_it_holds_the_programs_the_modules_the_manual_pages_and_the_manual(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        files = sorted(line.split()[-1][2:] for line in listing if line.startswith("-"))
        modules = ["usr/lib/basinpost/basinpost-report-gdal.so"] if WITH_GDAL else []
        manual = ["usr/share/doc/basinpost/README.md"] + sorted(
            "usr/share/doc/basinpost/docs/" + os.path.basename(p)
            for p in glob.glob(os.path.join(SOURCE, "docs", "*.md"))
            + glob.glob(os.path.join(SOURCE, "docs", "*.png")))
        expected = ["usr/bin/basinpost", "usr/bin/basinpost-report"] + modules + manual + [
            "usr/share/man/man1/basinpost-report.1.gz", "usr/share/man/man1/basinpost.1.gz"]
        self.assertEqual(files, sorted(expected))
        for line in listing:
            self.assertTrue(line.split()[1] == "root/root", line)

    def test_the_programs_libraries_are_required_and_the_modules_only_recommended(self):
        depends = self.field("Depends")
        recommends = self.field("Recommends")
        for library in ("libc6", "libstdc++6"):
            self.assertIn(library, depends)
        self.assertNotIn("gdal", depends)
        self.assertNotIn("netcdf", depends)
        if WITH_GDAL:
            self.assertIn("libgdal", recommends)
        # Nothing in both.
        names = lambda field: {d.split()[0] for d in field.split(",") if d.strip()}
        self.assertEqual(names(depends) & names(recommends), set())

    def test_apt_accepts_it(self):
        if shutil.which("apt-get") is None:
            self.skipTest("no apt-get")
        # A simulation, without apt's locks: nothing is installed.
        simulated = run(["apt-get", "install", "--simulate", "-o", "Debug::NoLocking=1",
                         self.deb])
        self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)
        self.assertIn("Inst basinpost", simulated.stdout)

    def test_installed_in_a_throwaway_root_both_programs_work_and_it_is_removed_cleanly(self):
        root = os.path.join(self.root, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        shutil.copy("/var/lib/dpkg/status", os.path.join(admin, "status"))
        open(os.path.join(admin, "available"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--force-not-root", "--log=/dev/null"]
        installed = run(dpkg + ["--install", self.deb])
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        status = run(dpkg + ["--status", "basinpost"]).stdout
        self.assertIn("Status: install ok installed", status)

        model = os.path.join(self.root, "model")
        shutil.copytree(os.path.join(SOURCE, "examples", "sh"), model)
        env = dict(os.environ, PATH=os.path.join(root, "usr", "bin") + os.pathsep + "/usr/bin:/bin")
        first = run(["basinpost"], cwd=model, env=env, input="sh\n")
        self.assertEqual(first.returncode, 0, first.stderr)
        args = ["basinpost-report"] + (["--gpkg", "sh.gpkg"] if WITH_GDAL else [])
        report = run(args, cwd=model, env=env)
        self.assertEqual(report.returncode, 0, report.stderr)
        if WITH_GDAL:
            self.assertTrue(os.path.isfile(os.path.join(model, "sh.gpkg")))

        removed = run(dpkg + ["--purge", "basinpost"])
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        left = [os.path.join(top, f) for top, _, files in os.walk(os.path.join(root, "usr"))
                for f in files]
        self.assertEqual(left, [])


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    WITH_GDAL = sys.argv[3] in ("1", "ON", "TRUE")
    missing = [tool for tool in ("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps")
               if shutil.which(tool) is None]
    if missing:
        print("skipped: %s missing (tools/setup test installs dpkg-dev)" % ", ".join(missing))
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
