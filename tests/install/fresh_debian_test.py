"""The Debian package on a fresh Debian 12: a minimal system made with debootstrap in a
throw-away folder, where `apt-get install ./basinpost_*.deb` installs the package with what it
depends on and recommends, after which both programs work from the PATH, --gpkg included. It
takes about a minute and reaches the machine's Debian mirror, so ctest leaves it out and .ci/run
runs it. It needs root (debootstrap, chroot and a /proc for the chroot); elsewhere it says why it
cannot run and exits 0.

    fresh_debian_test.py BUILD_DIR SOURCE_DIR
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SUITE = "bookworm"  # Debian 12


def mirror():
    """The mirror that this machine's apt takes Debian 12 from, or None for debootstrap's own."""
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        for stanza in open(path).read().split("\n\n"):
            fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", stanza, re.M))
            if SUITE in fields.get("Suites", "").split() and "deb" in fields.get("Types", ""):
                return fields.get("URIs", "").split()[0]
    if os.path.exists("/etc/apt/sources.list"):
        for line in open("/etc/apt/sources.list"):
            words = line.split()
            if len(words) >= 3 and words[0] == "deb" and words[2] == SUITE:
                return words[1]
    return None


def step(what, args, **kwargs):
    began = time.time()
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    print("%s: %.0f s" % (what, time.time() - began), flush=True)
    if result.returncode != 0:
        sys.exit("fresh_debian_test: %s failed:\n%s%s" % (what, result.stdout[-4000:],
                                                         result.stderr[-4000:]))
    return result


def main():
    build, source = sys.argv[1], sys.argv[2]
    why = None
    if os.geteuid() != 0:
        why = "it needs root for debootstrap and chroot"
    elif shutil.which("debootstrap") is None:
        why = "debootstrap is missing (tools/setup ci installs it)"
    if why:
        print("fresh_debian_test: skipped: " + why)
        return 0
    work = tempfile.mkdtemp(prefix="basinpost-debian-")
    root = os.path.join(work, "root")
    proc = os.path.join(root, "proc")
    mounted = False
    try:
        step("cpack", ["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                       "-B", os.path.join(work, "out")])
        deb = glob.glob(os.path.join(work, "out", "basinpost_*.deb"))[0]
        place = [mirror()] if mirror() else []
        step("debootstrap", ["debootstrap", "--variant=minbase", SUITE, root] + place)
        shutil.copy(deb, os.path.join(root, "tmp"))
        shutil.copytree(os.path.join(source, "examples", "sh"), os.path.join(root, "tmp", "model"))
        # The programs find their modules from /proc/self/exe.
        step("mount /proc", ["mount", "-t", "proc", "proc", proc])
        mounted = True
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive",
               "LANG": "C.UTF-8"}
        chroot = ["chroot", root, "/bin/sh", "-c"]
        step("apt-get update", chroot + ["apt-get update -q"], env=env)
        step("apt-get install", chroot + [
            "cd /tmp && apt-get install -y -q ./" + os.path.basename(deb)], env=env)
        gdal = step("the recommended GDAL", chroot + ["dpkg-query -W 'libgdal*'"], env=env)
        runs = step("both programs from the PATH", chroot + [
            "cd /tmp/model && echo sh | basinpost > basinpost.log && tail -n 1 basinpost.log && "
            "basinpost-report --warmup 30 --gpkg sh.gpkg && basinpost --version && "
            "basinpost-report --version && test -s sh.gpkg && test -s report.html"], env=env)
        print("installed: " + " ".join(gdal.stdout.split()))
        print("\n".join(runs.stdout.splitlines()[-3:]))
        if "geopackage: /tmp/model/sh.gpkg" not in runs.stdout:
            sys.exit("fresh_debian_test: basinpost-report did not write the GeoPackage")
        print("fresh_debian_test: passed")
        return 0
    finally:
        if mounted:
            subprocess.run(["umount", proc])
        if not os.path.ismount(proc):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
