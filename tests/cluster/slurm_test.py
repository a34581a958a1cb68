"""The Slurm recipe on a real one-node cluster: starts munged, slurmctld and slurmd from the
machine's packages with a private key, configuration, ports and directories, submits
examples/slurm_ensemble.sh over a small ensemble with one broken run from another directory than
the list's, waits for the scoring job and checks ensemble.csv against the runs scored one by one.
Nothing of the machine's own Slurm or MUNGE set-up (/etc/slurm, /etc/munge, their sockets) is
read or touched, and the daemons are stopped at the end whatever happened.

    slurm_test.py BASINPOST BASINPOST_REPORT

Exit status 0 when the recipe works, 1 when it does not, 77 (with the reason on standard output)
when no cluster can be had here: Slurm or MUNGE is not installed, BASINPOST_SKIP_SLURM is set, or
the daemons do not start."""

import ctypes
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import ensemble_runs
from ensemble_runs import BROKEN, WINDOW

SKIPPED = 77
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
# How long the cluster may take to come up, and the ensemble to be post-processed and scored.
START_SECONDS = 30
JOB_SECONDS = 180
ENDED = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
         "BOOT_FAIL", "DEADLINE", "PREEMPTED"}


class Unavailable(Exception):
    """No cluster can be had on this machine; the message says why."""


def log(message):
    print(message, flush=True)


def find_program(name):
    # The daemons live in /usr/sbin, which is not on every user's PATH.
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")


def user_name():
    # The account itself, whatever USER or LOGNAME say: the daemons run as it.
    return pwd.getpwuid(os.getuid()).pw_name


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("", 0))
        return s.getsockname()[1]


def libc():
    return ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    # A daemon ends with this test even when the test itself is killed.
    libc().prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def descendants(pid):
    """The processes below `pid`, children before their own children."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError as e:
        return "(%s)\n" % e


class Cluster:
    """munged, slurmctld and slurmd of one node, all under `root`."""

    def __init__(self, root):
        self.root = root
        self.daemons = []
        self.conf = os.path.join(root, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        for name in list(self.env):
            if name.startswith(("SLURM_", "SBATCH_", "SQUEUE_", "SINFO_")) and name != "SLURM_CONF":
                del self.env[name]
        self.logs = os.path.join(root, "log")

    def command(self, *args, timeout=20):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def spawn(self, name, args):
        out = open(os.path.join(self.logs, name + ".out"), "w")
        process = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True,
                                   preexec_fn=die_with_parent)
        out.close()
        self.daemons.append((name, process))
        return process

    def wait_for(self, what, ready, process, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise Unavailable("%s ended with status %d at start" % (what, process.returncode))
            if ready():
                return
            time.sleep(0.2)
        raise Unavailable("%s was not ready after %d s" % (what, seconds))

    def start(self, programs):
        for folder in ("log", "state", "spool", "run", "munge-key", "munge"):
            os.mkdir(os.path.join(self.root, folder))
        # MUNGE: a key of this cluster's own, and a socket in a folder every user can reach.
        key = os.path.join(self.root, "munge-key", "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(os.path.join(self.root, "munge-key"), 0o700)
        os.chmod(os.path.join(self.root, "munge"), 0o755)
        self.socket = os.path.join(self.root, "munge", "munge.socket")
        munged = self.spawn("munged", [
            programs["munged"], "--foreground", "--key-file=" + key, "--socket=" + self.socket,
            "--pid-file=" + os.path.join(self.root, "munge-key", "munged.pid"),
            "--log-file=" + os.path.join(self.logs, "munged.log"),
            "--seed-file=" + os.path.join(self.root, "munge-key", "munged.seed")])
        self.wait_for("munged", lambda: os.path.exists(self.socket), munged, 10)

        # The node as slurmd sees this machine: its processors and memory.
        hardware = self.command(programs["slurmd"], "-C").stdout.splitlines()
        if not hardware or not hardware[0].startswith("NodeName="):
            raise Unavailable("slurmd -C does not describe this machine: %s" % hardware)
        node = re.sub(r"^NodeName=\S+", "NodeName=node1 NodeAddr=127.0.0.1 NodeHostname=%s"
                      % socket.gethostname().split(".")[0], hardware[0])

        # Ports free now may be taken before the daemons bind them: then the start is tried again
        # with others.
        for attempt in range(3):
            self.write_conf(node)
            slurmctld = self.spawn("slurmctld", [programs["slurmctld"], "-D", "-f", self.conf])
            try:
                self.wait_for("slurmctld", self.controller_up, slurmctld, START_SECONDS)
                slurmd = self.spawn("slurmd", [programs["slurmd"], "-D", "-f", self.conf,
                                               "-N", "node1"])
                self.wait_for("slurmd", self.node_idle, slurmd, START_SECONDS)
                return
            except Unavailable:
                in_use = any("Address already in use" in tail(os.path.join(self.logs, n + ".out"))
                             for n in ("slurmctld", "slurmd"))
                if not in_use or attempt == 2:
                    raise
                self.stop_slurm()

    def write_conf(self, node):
        root = self.root
        with open(os.path.join(root, "plugstack.conf"), "w"):
            pass
        settings = {
            "ClusterName": "basinpost",
            "SlurmctldHost": "%s(127.0.0.1)" % socket.gethostname().split(".")[0],
            "SlurmctldPort": free_port(),
            "SlurmdPort": free_port(),
            # Bound to the loopback address only, not to every interface.
            "CommunicationParameters": "NoCtldInAddrAny,NoInAddrAny",
            "SlurmUser": user_name(),
            "SlurmdUser": user_name(),
            "AuthType": "auth/munge",
            "CredType": "cred/munge",
            "AuthInfo": "socket=" + self.socket,
            "StateSaveLocation": root + "/state",
            "SlurmdSpoolDir": root + "/spool",
            "SlurmctldPidFile": root + "/run/slurmctld.pid",
            "SlurmdPidFile": root + "/run/slurmd.pid",
            "SlurmctldLogFile": root + "/log/slurmctld.log",
            "SlurmdLogFile": root + "/log/slurmd.log",
            "PlugStackConfig": root + "/plugstack.conf",
            # Without systemd or cgroups, as in a container: processes tracked through /proc,
            # no binding of tasks to processors.
            "ProctrackType": "proctrack/linuxproc",
            "TaskPlugin": "task/none",
            "JobAcctGatherType": "jobacct_gather/none",
            "AccountingStorageType": "accounting_storage/none",
            "JobCompType": "jobcomp/none",
            "SwitchType": "switch/none",
            "MpiDefault": "none",
            "MailProg": "/bin/true",
            "ReturnToService": 2,
            # Pending jobs (the scoring job once the array has ended) are looked at every second.
            "SchedulerType": "sched/backfill",
            "SchedulerParameters": "sched_interval=1,bf_interval=1",
            "SelectType": "select/cons_tres",
            "SelectTypeParameters": "CR_CPU",
            "MinJobAge": 600,
            "KillWait": 2,
        }
        with open(self.conf, "w") as f:
            f.write("".join("%s=%s\n" % item for item in settings.items()))
            f.write(node + "\n")
            f.write("PartitionName=test Nodes=node1 Default=YES MaxTime=INFINITE State=UP\n")

    def controller_up(self):
        ping = self.command("scontrol", "ping", timeout=10)
        return ping.returncode == 0 and "is UP" in ping.stdout

    def node_idle(self):
        state = self.command("sinfo", "--noheader", "--nodes=node1", "--format=%T", timeout=10)
        return state.stdout.strip() == "idle"

    def job_state(self, job):
        """The job's state and the reason it is pending."""
        record = self.command("scontrol", "show", "job", "--oneliner", job).stdout
        state = re.search(r"\bJobState=(\S+)", record)
        reason = re.search(r"\bReason=(\S+)", record)
        return (state.group(1) if state else "UNKNOWN", reason.group(1) if reason else "")

    def stop_slurm(self):
        self.command("scancel", "--user=" + user_name(), timeout=10)
        self.command("scontrol", "shutdown", timeout=10)
        self.end("slurmd", "slurmctld")

    def end(self, *names):
        for name, process in self.daemons:
            if name not in names or process.poll() is not None:
                continue
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            # The daemon's process group: the daemon and whatever it started without leaving it.
            for sig in (signal.SIGTERM, signal.SIGKILL):
                if process.poll() is not None:
                    break
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
        self.daemons = [(n, p) for n, p in self.daemons if p.poll() is None]

    def stop(self):
        try:
            if any(n == "slurmctld" for n, _ in self.daemons):
                self.stop_slurm()
        except (OSError, subprocess.SubprocessError):
            pass
        for name, process in self.daemons:
            if name == "munged":
                process.terminate()
        self.end("munged", "slurmd", "slurmctld")
        # What the daemons left behind (job steps, which slurmd starts in their own sessions) has
        # come to this process, the subreaper: it ends here too.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            left = descendants(os.getpid())
            for pid in left:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            if left:
                time.sleep(0.5)
        while True:
            try:
                if os.waitpid(-1, os.WNOHANG)[0] == 0:
                    break
            except ChildProcessError:
                break

    def print_logs(self):
        for name in sorted(os.listdir(self.logs)):
            log("---- %s ----\n%s" % (name, tail(os.path.join(self.logs, name))))


def check_recipe(cluster, basinpost, report, root):
    """Submits the recipe from a sibling of the ensemble's folder; returns what went wrong."""
    ens = os.path.join(root, "ens")
    names = ensemble_runs.make_ensemble(ens)
    elsewhere = os.path.join(root, "elsewhere")
    os.mkdir(elsewhere)
    env = dict(cluster.env, BASINPOST=basinpost, BASINPOST_REPORT=report, BASINPOST_TASKS="3")
    submitted = subprocess.run(
        [os.path.join(ensemble_runs.SOURCE_DIR, "examples", "slurm_ensemble.sh"),
         "../ens/runs.txt", "--time=5", "--"] + WINDOW,
        cwd=elsewhere, env=env, capture_output=True, text=True, timeout=60)
    job = submitted.stdout.strip()
    if submitted.returncode != 0 or not job.isdigit():
        return ["slurm_ensemble.sh failed (status %d): %s%s"
                % (submitted.returncode, submitted.stdout, submitted.stderr)]
    log(submitted.stderr.strip())

    began = time.monotonic()
    state, reason = "PENDING", ""
    # A dependency that can never be met (afterok on an array with a failed task) leaves the
    # job pending for good.
    while (state not in ENDED and reason != "DependencyNeverSatisfied"
           and time.monotonic() - began < JOB_SECONDS):
        time.sleep(0.5)
        state, reason = cluster.job_state(job)
    log("scoring job %s: %s after %.1f s" % (job, state, time.monotonic() - began))
    if state != "COMPLETED":
        return ["the scoring job %s is %s (%s) after %.0f s"
                % (job, state, reason, time.monotonic() - began)]

    problems = ensemble_runs.check_scored(ens, names, report)
    # Its log beside the list names the broken run twice: the task that could not post-process
    # it, and basinpost-report leaving it out.
    scoring_log = os.path.join(ens, "ensemble-%s.out" % job)
    text = tail(scoring_log, 1000)
    log("---- %s ----\n%s" % (os.path.basename(scoring_log), text))
    for expected in ("ended FAILED", "basinpost failed in %s/%s" % (ens, BROKEN),
                     "warning: run %s is left out" % BROKEN):
        if expected not in text:
            problems.append("%s does not say %r:\n%s" % (scoring_log, expected, text))
    tasks = [n for n in os.listdir(ens) if re.fullmatch(r"basinpost-\d+_\d\.out", n)]
    if len(tasks) != 3:
        problems.append("expected the logs of 3 array tasks in %s, found %s" % (ens, tasks))
    if os.listdir(elsewhere):
        problems.append("the recipe wrote into the directory it was submitted from: %s"
                        % os.listdir(elsewhere))
    return problems


def main():
    basinpost, report = (os.path.abspath(p) for p in sys.argv[1:3])
    if os.environ.get("BASINPOST_SKIP_SLURM"):
        log("SKIPPED: BASINPOST_SKIP_SLURM is set")
        return SKIPPED
    programs = {name: find_program(name) for name in
                ("munged", "slurmctld", "slurmd", "sbatch", "scontrol", "scancel", "sinfo")}
    missing = [name for name, path in programs.items() if path is None]
    if missing:
        log("SKIPPED: %s not found: install Debian's slurm-wlm and munge packages (tools/setup "
            "ci) to run the Slurm recipe on a one-node cluster" % ", ".join(missing))
        return SKIPPED

    # Processes that the daemons leave without a parent come to this one, to be ended with it;
    # a signal ends the test through its clean-up.
    libc().prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))

    # Short paths: MUNGE's and slurmd's sockets live under the folder.
    base = tempfile.gettempdir()
    root = tempfile.mkdtemp(prefix="basinpost-slurm-", dir=base if len(base) < 40 else "/tmp")
    os.chmod(root, 0o755)
    cluster = Cluster(root)
    try:
        status = run(cluster, programs, basinpost, report, root)
    finally:
        cluster.stop()
        shutil.rmtree(root, ignore_errors=True)
    left = descendants(os.getpid())
    if left:
        log("FAILED: processes left running: %s" % left)
        return 1
    return status


def run(cluster, programs, basinpost, report, root):
    try:
        began = time.monotonic()
        cluster.start(programs)
        log("one-node cluster up in %.1f s under %s" % (time.monotonic() - began, root))
    except (Unavailable, OSError, subprocess.SubprocessError) as e:
        log("SKIPPED: no Slurm cluster could be started here: %s" % e)
        cluster.print_logs()
        return SKIPPED
    problems = check_recipe(cluster, basinpost, report, root)
    for problem in problems:
        log("FAILED: " + problem)
    if problems:
        cluster.print_logs()
        return 1
    return 0

if __name__ == "__main__":
    sys.exit(main())
