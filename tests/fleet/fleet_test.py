#!/usr/bin/env python3
"""Fleet rollout: the kelvarin_agent role, run by ansible-playbook over ssh
against simulated hosts at once, each a tools/simhost with its own sshd.

Runs, in order: check mode (the installer's own check on each host; nothing
may change), a first rollout, the same rollout again with the bundle's
signature checked on the controller (nothing may change but the host whose
upgrade failed, which the run installs), a tampered bundle that fails every
host before anything is copied, a busy host tried again until it is free, a
removal (without pipelining: the bundle copied as a file), and the agent
from the .run file. Another run of the installer, started on a host through
simhost, holds that host busy while the role runs. Each host's outcome is
read from Ansible's JSON output (tests/fleet/callback_plugins/fleet_json.py),
from the fleet report the role writes, and from the host's own state: the
stand-in tools' call records, the agent's manifest and the installer's log.
Every sshd is stopped at the end, also when a check fails or the test is
interrupted.

Usage: fleet_test.py [--bundle DIR] [--pubkey KEY] [--key KEY] [--keep]
  --bundle  the built bundle (default build/bundle)
  --pubkey  the key its file list is signed with (default build/signing/dev.pub)
  --key     the secret key that signs the .run made of it (tools/make-run)
            (default build/signing/dev.key)
  --keep    leave the fleet's folder (keys, states, logs) for a look
"""

import argparse
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIMFLEET = os.path.join(REPO, "tools", "simfleet")
ROLES = os.path.join(REPO, "deploy", "ansible", "roles")
PACK = os.path.join(ROLES, "kelvarin_agent", "files", "pack_bundle.py")
PLAYBOOK = os.path.join(REPO, "tests", "fleet", "fleet.yml")
BATCHES = os.path.join(REPO, "tests", "fleet", "fleet-batches.yml")
CALLBACKS = os.path.join(REPO, "tests", "fleet", "callback_plugins")
# The role's one task on each host.
HOST_TASK = "Install, upgrade or remove the agent"

AGENT_MANIFEST = "halcrest-kel-agent/Manifest"  # under the host's /usr/share
LOG = "halcrest-kel-agent.log"  # under the host's /var/log
DISK_TEXT = "Not enough space in /usr: 10 MB free, 200 MB needed"
KERNEL_TEXT = "The currently loaded kernel is not supported by the Corvane agent."

# Host name -> simfleet start words. Every tool answers at once.
FAST = ["KEL_CLI_DELAY=0", "KEL_PM_DELAY=0"]
HOSTS = {
    "fresh": [],
    "same": ["AGENT=yes"],
    "older": ["AGENT=yes", "--setup",
              "sed -i 's/^version .*/version 3.1.4-2/' /usr/share/halcrest-kel-agent/Manifest"],
    "oldkernel": ["RUNNING=2.6.18-028stab001.1"],
    "nospace": ["KEL_DISK_EXIT=2", "KEL_DISK_OUT=" + DISK_TEXT],
    "killed": ["KEL_DISK_KILL=TERM"],
    # Another run holds it (see Holder).
    "busy": [],
    # The upgrade's removal run succeeds, its installation run fails; the
    # next run installs.
    "halfway": ["AGENT=yes", "KEL_CLI_EXITS=0 1 0", "--setup",
                "sed -i 's/^version .*/version 3.1.4-2/' /usr/share/halcrest-kel-agent/Manifest"],
    # Logs in without become: the installer's root check answers.
    "notroot": ["--setup", "useradd -M -d /var/tmp/kelop -s /bin/sh -p '*' kelop"
                " && mkdir -p /var/tmp/kelop && chown kelop: /var/tmp/kelop"],
}
INSTALLED_AFTER_ROLLOUT = {"fresh", "same", "older"}
# Few and short retries of a busy host, for every rollout here.
BUSY = ["-e", "kelvarin_busy_retries=2", "-e", "kelvarin_busy_delay=1"]


class Failed(Exception):
    pass


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print(f"  FAIL: {what}", flush=True)
    return cond


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, **kw)


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Fleet:
    def __init__(self, top):
        self.top = top
        self.dir = os.path.join(top, "fleet")
        self.logs = os.path.join(top, "logs")
        self.ctl_tmp = os.path.join(top, "controller-tmp")
        os.makedirs(self.ctl_tmp)
        self.starting = {}

    def state(self, host, *rel):
        return os.path.join(self.dir, host, "state", *rel)

    def manifest(self, host):
        return read(self.state(host, "upper", "usr-share", AGENT_MANIFEST))

    def host_log(self, host):
        return read(self.state(host, "upper", "var-log", LOG))

    def calls(self, host, tool="installer-cli"):
        text = read(self.state(host, "tools", tool + ".calls"))
        return text.splitlines() if text else []

    def snapshot(self, host):
        """What a run of the installer or its tools would change on a host."""
        tools = self.state(host, "tools")
        records = {}
        if os.path.isdir(tools):
            for name in sorted(os.listdir(tools)):
                records[name] = read(os.path.join(tools, name))
        return {
            "manifest": self.manifest(host),
            "log": self.host_log(host),
            "records": records,
            "bundle left": os.path.exists(self.state(host, "var-tmp", "kelvarin-bundle")),
        }

    def start(self):
        run([SIMFLEET, "init", self.dir])
        self.starting = {h: subprocess.Popen([SIMFLEET, "start", self.dir, h] + FAST + words)
                         for h, words in HOSTS.items()}
        bad = [h for h, p in self.starting.items() if p.wait() != 0]
        if bad:
            raise Failed(f"hosts did not come up: {', '.join(bad)}")
        inventory = run([SIMFLEET, "inventory", self.dir], capture_output=True).stdout
        self.inventory = os.path.join(self.top, "hosts.ini")
        with open(self.inventory, "w") as f:
            # The role's controller tasks: their temp goes here, not under ~/.ansible.
            f.write("localhost ansible_connection=local ansible_python_interpreter='{{ ansible_playbook_python }}'"
                    f" ansible_remote_tmp={self.top}/controller-remote-tmp\n\n")
            f.write(inventory)
        self.host_vars = os.path.join(self.top, "host_vars")
        os.makedirs(self.host_vars)
        self.set_host_vars("notroot", "ansible_user: kelop\n")
        with open(os.path.join(self.top, "ansible.cfg"), "w") as f:
            f.write("[defaults]\n"
                    "forks = 10\n"
                    "gathering = explicit\n"
                    f"roles_path = {ROLES}\n"
                    "nocolor = true\n"
                    "deprecation_warnings = false\n"
                    # The default polls in a busy loop, which slows the forks on a small machine.
                    "internal_poll_interval = 0.02\n"
                    "[ssh_connection]\n"
                    "pipelining = true\n"
                    "ssh_args = -o ControlMaster=auto -o ControlPersist=60s\n"
                    f"control_path_dir = {self.top}/cp\n")

    def set_host_vars(self, host, text):
        path = os.path.join(self.host_vars, host + ".yml")
        if text is None:
            os.unlink(path)
        else:
            with open(path, "w") as f:
                f.write(text)

    def stop(self):
        # A start cut short by an interruption stops what it started.
        for p in self.starting.values():
            if p.poll() is None:
                p.terminate()
                p.wait()
        subprocess.run([SIMFLEET, "stop", self.dir])

    def playbook(self, bundle, *extra, expect_rc, env=None, playbook=PLAYBOOK):
        env = dict(os.environ, **(env or {}),
                   ANSIBLE_CONFIG=os.path.join(self.top, "ansible.cfg"),
                   ANSIBLE_HOME=os.path.join(self.top, "ansible-home"),
                   ANSIBLE_LOCAL_TEMP=os.path.join(self.top, "ansible-home", "tmp"),
                   ANSIBLE_CALLBACK_PLUGINS=CALLBACKS,
                   ANSIBLE_STDOUT_CALLBACK="fleet_json",
                   TMPDIR=self.ctl_tmp)
        cmd = ["ansible-playbook", "-i", self.inventory, playbook,
               "-e", "kelvarin_bundle=" + bundle, "-e", "kelvarin_log_dir=" + self.logs, *BUSY, *extra]
        start = time.monotonic()
        p = subprocess.run(cmd, env=env, capture_output=True, text=True)
        took = time.monotonic() - start
        try:
            doc = json.loads(p.stdout[p.stdout.index("{"):])
        except ValueError:
            sys.stderr.write(p.stdout + p.stderr)
            raise Failed(f"ansible-playbook {' '.join(extra)}: no JSON output (exit {p.returncode})")
        if not check(p.returncode == expect_rc, f"ansible-playbook exit {p.returncode}, expected {expect_rc}"):
            sys.stderr.write(p.stderr[-4000:])
        return Run(doc, took)


class Holder:
    """A run of the installer that an administrator started on a fleet host
    (over ssh, in the host's own namespace), holding in its installation tool
    until released."""

    def __init__(self, fleet, host, bundle, *args):
        self.fleet = fleet
        self.host = host
        calls = len(fleet.calls(host))
        with open(os.path.join(fleet.dir, host, "port")) as f:
            port = f.read().strip()
        # Its own scenario in the environment: the tools then leave the
        # host's scenario file alone, and so do the role's runs.
        scenario = " ".join(FAST + ["KEL_SIM_STATE=" + fleet.state(host, "tools"), "KEL_CLI_HOLD=120",
                                    "KEL_HOLD_RELEASE=1", "'KEL_CLI_LINES=[ 40%] Unpacking\\n'"])
        remote = f"echo $$; exec env {scenario} {os.path.join(bundle, 'installer', 'install')} {' '.join(args)}"
        self.proc = subprocess.Popen(
            ["ssh", "-F", "/dev/null", "-i", os.path.join(fleet.dir, "client_key"), "-p", port,
             "-o", "UserKnownHostsFile=" + os.path.join(fleet.dir, "known_hosts"), "-o", "StrictHostKeyChecking=yes",
             "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "root@127.0.0.1", remote],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # The remote shell becomes the installer: its process id.
        self.pid = int(self.proc.stdout.readline() or 0)
        deadline = time.monotonic() + 30
        while len(fleet.calls(host)) == calls:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise Failed(f"{host}: the holding run did not reach its tool")
            time.sleep(0.05)

    def release(self):
        with open(self.fleet.state(self.host, "tools", "installer-cli.go"), "w"):
            pass
        self.proc.communicate(timeout=60)
        return self.proc.returncode

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def refusals(fleet, host):
    return (fleet.host_log(host) or "").count(" did not start: ")


def trusted_copy(bundle, top):
    """The bundle where root alone can change it, for runs outside the role."""
    copy = os.path.join(top, "holder-bundle")
    shutil.copytree(bundle, copy, symlinks=True)
    for folder, dirs, files in os.walk(copy):
        for name in [folder] + [os.path.join(folder, f) for f in files]:
            if not os.path.islink(name):
                os.chmod(name, os.stat(name).st_mode & ~0o022)
    return copy


class Run:
    def __init__(self, doc, took):
        self.doc = doc
        self.took = took
        self.stats = doc["stats"]

    def results(self, host):
        for play in self.doc["plays"]:
            for task in play["tasks"]:
                if host in task["hosts"]:
                    yield task["task"], task["hosts"][host]

    def task(self, host, name):
        found = [r for t, r in self.results(host) if t.endswith(name)]
        return found[-1] if found else {}

    def failure(self, host):
        """The message of the host's failure."""
        msgs = [r.get("msg", "") for t, r in self.results(host) if r["status"] == "failed"]
        return msgs[-1] if msgs else None

    def result(self, host):
        facts = self.task(host, HOST_TASK).get("ansible_facts", {})
        return facts.get("kelvarin_result")

    def said(self, host):
        return self.task(host, HOST_TASK).get("msg")

    def shown_report(self):
        """The table the play printed at its end."""
        shown = [t for p in self.doc["plays"] for t in p["tasks"] if t["task"].endswith("Show the fleet report")]
        return [r.get("msg") for t in shown for r in t["hosts"].values()]

    def recap(self, title):
        slow = sorted(((t.get("seconds", 0), t["task"]) for p in self.doc["plays"] for t in p["tasks"]), reverse=True)
        print(f"  {title}: {self.took:.1f}s; slowest tasks: "
              + ", ".join(f"{name.split(' : ')[-1]} {sec:.1f}s" for sec, name in slow[:3]))
        print(f"  {title}: PLAY RECAP")
        for h, s in sorted(self.stats.items()):
            print(f"    {h:<10} : ok={s['ok']:<3} changed={s['changed']:<3} unreachable={s['unreachable']:<3} "
                  f"failed={s['failures']:<3} skipped={s['skipped']:<3} rescued={s['rescued']:<3} "
                  f"ignored={s['ignored']}")


def bad_modes_archive(bundle, top):
    """The bundle as a .tar.gz inside one folder, every member writable by all."""
    path = os.path.join(top, "kelvarin-bundle.tar.gz")
    with tarfile.open(path, "w:gz") as out:
        def loosen(info):
            info.mode |= 0o777 if info.isdir() else 0o666
            info.uid, info.uname = 4321, "someone"
            return info
        out.add(bundle, "kelvarin-1.0", filter=loosen)
    return path


def flipped(path, offset):
    """path with the byte at offset (from the end when negative) changed."""
    with open(path, "r+b") as f:
        f.seek(offset, os.SEEK_SET if offset >= 0 else os.SEEK_END)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0x20]))
    return path


def bundle_copy(bundle, top, name, change):
    copy = os.path.join(top, name)
    shutil.copytree(bundle, copy)
    change(copy)
    return copy


def run_copy(run, top, name, change, with_sig=True):
    copy = os.path.join(top, name + ".run")
    shutil.copy(run, copy)
    if with_sig:
        shutil.copy(run + ".minisig", copy + ".minisig")
    change(copy)
    return copy


def make_run(bundle, key, top):
    """The bundle as a signed single-file release, as the release build makes it."""
    run = os.path.join(top, "kelvarin-agent-test.run")
    subprocess.run([os.path.join(REPO, "tools", "make-run"), bundle, run, "Kelvarin agent (fleet test)"],
                   check=True, capture_output=True)
    subprocess.run(["minisign", "-S", "-s", key, "-m", run], check=True, capture_output=True)
    return run


def check_packing(bundle, pubkey, run, top):
    print("== packing the bundle on the controller", flush=True)
    loose = bad_modes_archive(bundle, top)
    env = dict(os.environ, TMPDIR=top)
    names = None
    for source in (bundle, loose, run):
        for key in ("", pubkey):
            p = subprocess.run([sys.executable, PACK, "--pubkey", key, source], capture_output=True, text=True, env=env)
            what = f"pack {source}" + (" with the key" if key else "")
            if not check(p.returncode == 0, f"{what}: exit {p.returncode}: {p.stderr}"):
                continue
            out = json.loads(p.stdout)
            check(out["manifest_sha1"] == sha1(os.path.join(bundle, "Manifest")), f"{what}: Manifest digest")
            check((out["signed"] is not None) == bool(key) and (not key or "file:SHA256SUMS" in out["signed"]),
                  f"{what}: signed {out['signed']!r}")
            with tarfile.open(out["tarball"]) as t:
                members = {m.name: m for m in t.getmembers()}
            check("bundle/installer/install" in members and "bundle/Manifest" in members
                  and ".kelvarin-agent-role" in members,
                  f"{what}: the bundle in bundle/, the marker beside it: {sorted(members)[:5]}")
            names = names or sorted(members)
            check(sorted(members) == names, f"{what}: other members than the folder's: {sorted(members)}")
            loose_members = [n for n, m in members.items() if m.mode & 0o022 or m.uid or m.gid]
            check(not loose_members, f"{what}: writable by others or not root's: {loose_members}")
            check(members["bundle/installer/install"].mode == 0o755 and members["bundle/Manifest"].mode == 0o644,
                  f"{what}: modes {oct(members['bundle/installer/install'].mode)} {oct(members['bundle/Manifest'].mode)}")
            shutil.rmtree(out["tmp"])

    # Bundles the role must refuse, with the reason in the message.
    notabundle = os.path.join(top, "notabundle")
    os.makedirs(os.path.join(notabundle, "installer"))
    evil = os.path.join(top, "evil.tar.gz")
    with tarfile.open(evil, "w:gz") as out:
        for name in ("b/installer/install", "b/Manifest", "b/../../escape"):
            info = tarfile.TarInfo(name)
            out.addfile(info, io.BytesIO(b""))
    plain = os.path.join(top, "plain.txt")
    with open(plain, "w") as f:
        f.write("x\n")
    other = os.path.join(top, "other")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", other + ".pub", "-s", other + ".key"],
                   check=True, capture_output=True)
    def sign_again(copy):  # a valid signature, by another key
        os.unlink(os.path.join(copy, "SHA256SUMS.minisig"))
        subprocess.run(["minisign", "-S", "-s", other + ".key", "-m", os.path.join(copy, "SHA256SUMS")],
                       check=True, capture_output=True)
    def cut(path):
        os.truncate(path, os.path.getsize(path) // 2)
    def touch(path):
        open(path, "w").close()
    header = run_copy(run, top, "header", lambda c: flipped(c, 200))
    cases = [
        (notabundle, "", "it has no installer/install"),
        (os.path.join(top, "missing"), "", "no such bundle"),
        (evil, "", "unsafe member name"),
        (plain, "", "neither a bundle folder, nor a .tar.gz of one, nor a .run"),
        (bundle, os.path.join(top, "missing.pub"), "kelvarin_pubkey: " + os.path.join(top, "missing.pub")),
        # What kelvarin_pubkey catches on the controller.
        (bundle_copy(bundle, top, "byte", lambda c: flipped(os.path.join(c, "installer", "pm.sh"), 10)), pubkey,
         "installer/pm.sh differs from the bundle's signed file list"),
        (bundle_copy(bundle, top, "extra", lambda c: touch(os.path.join(c, "installer", "helper.sh"))), pubkey,
         "installer/helper.sh is not in the bundle's signed file list"),
        (bundle_copy(bundle, top, "gone", lambda c: os.unlink(os.path.join(c, "LICENSE"))), pubkey,
         "LICENSE is listed in SHA256SUMS but missing from the bundle"),
        (bundle_copy(bundle, top, "nosig", lambda c: os.unlink(os.path.join(c, "SHA256SUMS.minisig"))), pubkey,
         "has no signature: SHA256SUMS.minisig is missing"),
        (bundle_copy(bundle, top, "nolist", lambda c: [os.unlink(os.path.join(c, n))
                                                       for n in ("SHA256SUMS", "SHA256SUMS.minisig")]), pubkey,
         "has no signed file list (SHA256SUMS), and kelvarin_pubkey asks for one"),
        (bundle_copy(bundle, top, "sums", lambda c: flipped(os.path.join(c, "SHA256SUMS"), 3)), pubkey,
         "SHA256SUMS does not verify with"),
        (bundle_copy(bundle, top, "otherkey", sign_again), pubkey, "SHA256SUMS does not verify with"),
        # The .run: its own checksum always, its signature with the key.
        (run_copy(run, top, "payload", lambda c: flipped(c, -100)), "",
         "is damaged: its archive's SHA-256 differs from the one in its header"),
        (run_copy(run, top, "cut", cut), "", "is cut short"),
        (header, pubkey, header + " does not verify with"),
        (run_copy(run, top, "nosig", lambda c: None, with_sig=False), other + ".pub",
         "SHA256SUMS does not verify with"),
    ]
    for source, key, reason in cases:
        p = subprocess.run([sys.executable, PACK, "--pubkey", key, source], capture_output=True, text=True, env=env)
        check(p.returncode == 1 and reason in p.stderr,
              f"pack {source} {key}: exit {p.returncode}, {p.stderr.strip()!r}, expected {reason!r}")
    left = [n for n in os.listdir(top) if n.startswith("kelvarin-pack.")]  # TMPDIR of the packing
    check(not left, f"packing left temporary folders: {left}")
    return loose


def check_report(fleet, r, when, check_mode, rows, batches=1):
    """The fleet report in the log folder: one row per host, as expected
    (host: action, outcome, exit code, what the message starts with, the
    log's file name after the host's name, or "" for none, None for any),
    and the table the play printed after its last batch is the text file's."""
    text = read(os.path.join(fleet.logs, "kelvarin-report.txt")) or ""
    try:
        with open(os.path.join(fleet.logs, "kelvarin-report.json")) as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        check(False, f"{when}: no fleet report: {e}")
        return
    # Each run's report stays for a look (--keep): the next run writes anew.
    kept = os.path.join(fleet.top, "reports", when.replace(" ", "-"))
    os.makedirs(os.path.dirname(kept), exist_ok=True)
    for ext in ("json", "txt"):
        shutil.copy(os.path.join(fleet.logs, "kelvarin-report." + ext), kept + "." + ext)
    check(doc.get("check_mode") is check_mode, f"{when}: report check_mode {doc.get('check_mode')}")
    got = {row["host"]: row for row in doc["hosts"]}
    check(sorted(got) == sorted(rows), f"{when}: report rows for {sorted(got)}")
    lines = text.splitlines()
    for h, (action, outcome, code, message, log) in rows.items():
        row = got.get(h, {})
        check(row.get("action") == action and row.get("outcome") == outcome and row.get("exit_code") == code
              and (row.get("message") or "").startswith(message),
              f"{when}: report row {row}, expected {action} {outcome} {code} {message!r}")
        if log is not None:
            check(row.get("log") == (os.path.join(fleet.logs, h + log) if log else ""), f"{when}: report log {row}")
        if outcome != "not reached":
            check(isinstance(row.get("duration"), (int, float)) and row["duration"] >= 0,
                  f"{when}: report duration {row}")
        shown = ("would " if check_mode else "") + {"none": "leave alone"}.get(action, action) if action else "-"
        check(any(line.split()[:1] == [h] and f" {shown} " in line and f" {outcome} " in line for line in lines),
              f"{when}: no line for {h} ({shown}, {outcome}) in the text report")
    shown = r.shown_report()
    check(len(shown) == batches and shown[-1] == lines, f"{when}: the play showed {shown}, not the text report")
    print("  " + "\n  ".join(lines))


def changing_calls(snapshot):
    """The snapshot without the calls of the tools that only look (the
    probes, pm.sh --check), which a check runs as a real run does."""
    records = {name: text for name, text in snapshot["records"].items()
               if name.startswith(("installer-cli.", "hk_remove.", "pm-install."))}
    records["pm.sh, but --check"] = [line for line in (snapshot["records"].get("pm.sh.calls") or "").splitlines()
                                     if not line.startswith("--check")]
    return dict(snapshot, records=records)


def check_nothing_changed(fleet, before, when, hosts=HOSTS, probes=False):
    for h in hosts:
        after = fleet.snapshot(h)
        if probes:
            check(changing_calls(after) == changing_calls(before[h]), f"{when}: {h} changed: {before[h]} -> {after}")
        else:
            check(after == before[h], f"{when}: {h} changed: {before[h]} -> {after}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bundle", default=os.path.join(REPO, "build", "bundle"))
    ap.add_argument("--pubkey", default=os.path.join(REPO, "build", "signing", "dev.pub"))
    ap.add_argument("--key", default=os.path.join(REPO, "build", "signing", "dev.key"))
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    bundle = os.path.abspath(args.bundle)
    pubkey = os.path.abspath(args.pubkey)
    if not os.access(os.path.join(bundle, "installer", "install"), os.X_OK):
        print(f"fleet: no built installer in {bundle}", file=sys.stderr)
        return 2
    for need in (pubkey, args.key):
        if not os.path.isfile(need):
            print(f"fleet: no key {need}", file=sys.stderr)
            return 2

    def interrupted(sig, frame):
        raise Failed(f"interrupted by signal {sig}")
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, interrupted)

    started = time.monotonic()
    top = tempfile.mkdtemp(prefix="kel-fleet.")
    fleet = Fleet(top)
    holders = []
    try:
        packing = os.path.join(top, "packing")
        os.makedirs(packing)
        run = make_run(bundle, os.path.abspath(args.key), top)
        loose = check_packing(bundle, pubkey, run, packing)
        holder_bundle = trusted_copy(bundle, top)
        print("== bringing up the hosts", flush=True)
        up = time.monotonic()
        fleet.start()
        print(f"  {len(HOSTS)} hosts up in {time.monotonic() - up:.1f}s", flush=True)
        bundle_manifest = read(os.path.join(bundle, "Manifest"))
        before = {h: fleet.snapshot(h) for h in HOSTS}
        check(fleet.manifest("older") not in (None, bundle_manifest), "the older host has an older agent")

        print("== check mode: the installer's own check on each host", flush=True)
        # One host is asked for removal, to hear all four answers; one gets
        # a state the role does not know; another run holds one host.
        states = {"older": "absent", "killed": "latest"}
        for h, state in states.items():
            fleet.set_host_vars(h, f"kelvarin_state: {state}\n")
        holders.append(Holder(fleet, "busy", holder_bundle, "--install"))
        holder = holders[-1]
        before = {h: fleet.snapshot(h) for h in HOSTS}
        r = fleet.playbook(bundle, "--check", expect_rc=2)
        for h in states:
            fleet.set_host_vars(h, None)
        r.recap("check mode")
        said = {"fresh": "would install: the agent is not installed",
                "same": "would leave alone: the installed Manifest equals the bundle's",
                "older": "would remove: the agent is installed",
                "halfway": "would upgrade: the installed Manifest differs from the bundle's"}
        # name: what the failure starts with, what it holds
        refused = {
            "oldkernel": ("kelvarin: installing would fail, installer exit 1:\nplatform: ", KERNEL_TEXT),
            "nospace": ("kelvarin: installing would fail, installer exit 10:\n", "disk_space: "),
            "busy": ("kelvarin: installing would fail, installer exit 75:\nlock: ",
                     f"process {holder.pid}"),
            "notroot": ("kelvarin: the installer refused to run, exit 2", "can be run only as root"),
            "killed": ("kelvarin_state must be present or absent, not 'latest'", ""),
        }
        for h in HOSTS:
            s = r.stats[h]
            check(s["unreachable"] == 0, f"check mode: {h} unreachable")
            if h in said:
                check(r.said(h) == said[h], f"check mode: {h} said {r.said(h)!r}, expected {said[h]!r}")
                check(s["failures"] == 0 and s["changed"] == (h != "same"),
                      f"check mode: {h} changed={s['changed']}, failed: {r.failure(h)}")
            else:
                start, holds = refused[h]
                f = r.failure(h) or ""
                check(s["failures"] == 1 and f.startswith(start) and holds in f,
                      f"check mode: {h} failures={s['failures']}: {f!r}, expected {start!r} ... {holds!r}")
        f = r.failure("busy") or ""
        check("A real run tries again 2 times, 1 s apart, while the host is busy." in f, f"check mode: busy: {f!r}")
        check_nothing_changed(fleet, before, "check mode", probes=True)
        check(not any(n.endswith(".log") and not n.endswith(".check.log") for n in os.listdir(fleet.logs)),
              f"check mode fetched a host's log: {os.listdir(fleet.logs)}")
        for h in ("fresh", "older", "halfway", "oldkernel", "nospace", "busy"):
            check("--check" in (read(os.path.join(fleet.logs, h + ".check.log")) or ""),
                  f"check mode: {h}: no log of the check")
        check_report(fleet, r, "check mode", True, {
            "fresh": ("install", "changed", 0, "", ".check.log"),
            "same": ("none", "ok", None, "", ""),
            "older": ("remove", "changed", 0, "", ".check.log"),
            "halfway": ("upgrade", "changed", 0, "", ".check.log"),
            "oldkernel": ("install", "would fail", 1, "platform: ", ".check.log"),
            "nospace": ("install", "would fail", 10, "disk_space: ", ".check.log"),
            "busy": ("install", "would fail", 75, "lock: ", ".check.log"),
            "notroot": ("install", "would fail", 2, "kelvarin: the installer refused to run, exit 2", None),
            "killed": (None, "failed", None, "kelvarin_state must be present or absent, not 'latest'", ""),
        })
        for h, text in sorted((h, r.failure(h)) for h in HOSTS):
            if text:
                print(f"  {h}: {text!r}")

        print("== first rollout (the bundle as a .tar.gz, loose modes)", flush=True)
        # What an interrupted run left on one host: replaced.
        stale = fleet.state("fresh", "var-tmp", "kelvarin-bundle")
        os.makedirs(os.path.join(stale, "bundle", "installer"))
        for name in (".kelvarin-agent-role", "bundle/installer/install"):
            with open(os.path.join(stale, name), "w") as f:
                f.write("#!/bin/sh\nexit 99\n")
        # The holder of the check above still holds the busy host.
        r = fleet.playbook(loose, expect_rc=2)
        r.recap("first rollout")
        fails = {h: r.failure(h) for h in HOSTS}
        for h in HOSTS:
            check(r.stats[h]["unreachable"] == 0, f"first rollout: {h} unreachable")
            check(not os.path.exists(fleet.state(h, "var-tmp", "kelvarin-bundle")),
                  f"first rollout: {h} keeps the bundle folder")
        # name: action, rc, changed, installer-cli calls
        table = {
            "fresh": ("install", 0, True, ["-i Manifest"]),
            "same": ("none", None, False, []),
            "older": ("upgrade", 0, True, ["-e --skip-sections config /usr/share/halcrest-kel-agent/Manifest",
                                           "-i Manifest"]),
            "oldkernel": ("install", 1, False, []),
            "nospace": ("install", 10, False, []),
            "killed": ("install", -15, False, []),
            "notroot": ("install", 2, False, []),
            "busy": ("install", 75, False, ["-i Manifest"]),  # the holder's own run
            "halfway": ("upgrade", 1, False, ["-e --skip-sections config /usr/share/halcrest-kel-agent/Manifest",
                                              "-i Manifest"]),
        }
        for h, (action, rc, changed, cli) in table.items():
            res = r.result(h) or {}
            check(res.get("action") == action and res.get("rc") == rc,
                  f"first rollout: {h} kelvarin_result {res}, expected action {action} rc {rc}")
            check((r.stats[h]["changed"] > 0) == changed, f"first rollout: {h} changed={r.stats[h]['changed']}")
            check((r.stats[h]["failures"] > 0) == (rc not in (0, None)),
                  f"first rollout: {h} failures={r.stats[h]['failures']}: {fails[h]}")
            calls = fleet.calls(h)
            check(len(calls) == len(cli) and all(c in call for c, call in zip(cli, calls)),
                  f"first rollout: {h} installer-cli calls {calls}, expected {cli}")
            if rc == 0:
                check(fleet.manifest(h) == bundle_manifest, f"first rollout: {h} agent is not the bundle's")
        check(fleet.manifest("same") == bundle_manifest, "first rollout: same lost its agent")
        check(r.said("same") == "nothing to do: the installed Manifest equals the bundle's",
              f"first rollout: same said {r.said('same')!r}")
        check(fleet.host_log("same") is None, "first rollout: the installer ran on same")
        for h in ("oldkernel", "nospace", "killed", "notroot", "busy", "halfway"):
            check(fleet.manifest(h) is None, f"first rollout: {h} has an agent after a failure")

        # What an operator reads for each failure.
        f = fails["oldkernel"] or ""
        check(f.startswith("kelvarin: installing failed, installer exit 1: Installation can not be continued.")
              and KERNEL_TEXT in f and "Last lines of /var/log/halcrest-kel-agent.log on the host:" in f
              and f.rstrip().endswith("Exiting with code 1"), f"oldkernel message: {f!r}")
        f = fails["nospace"] or ""
        check(f == "kelvarin: installing stopped, installer exit 10 (too little disk space, or a question"
              f" declined): {DISK_TEXT}", f"nospace message: {f!r}")
        f = fails["killed"] or ""
        check(f.startswith("kelvarin: installing: the installer was killed by signal SIGTERM (15)")
              and "Interrupted while running: ./installer/check_disk_space.sh" in f
              and f.rstrip().endswith("Exiting with code 143"), f"killed message: {f!r}")
        f = fails["busy"] or ""
        holder = holders[-1]
        check(f.startswith("kelvarin: installing: the host was busy, installer exit 75, still after 2 retries 1 s"
                           " apart: This host is busy: another run of the installer, process"
                           f" {holder.pid}, started ") and "is installing (--install)." in f, f"busy message: {f!r}")
        attempts = r.task("busy", HOST_TASK).get("attempts")
        check(attempts == 3 and refusals(fleet, "busy") == 3,
              f"busy: {attempts} attempts, {refusals(fleet, 'busy')} refusals logged, expected 3")
        f = fails["halfway"] or ""
        check(f.startswith("kelvarin: upgrading: agent removed; installation failed (installer exit 1): Error during"
                           " configuration Kelvarin.") and "The installed agent was removed" in f
              and f.rstrip().endswith("Exiting with code 1"), f"halfway message: {f!r}")
        f = fails["notroot"] or ""
        check(f.startswith("kelvarin: the installer refused to run, exit 2 (a wrong invocation, or not run as"
                           " root: use become):") and "can be run only as root" in f, f"notroot message: {f!r}")
        for h, text in fails.items():
            if text:
                print(f"  {h}: {text!r}")

        # Every log the installer wrote arrived, also from the hosts that failed.
        for h, (action, rc, changed, cli) in table.items():
            fetched = read(os.path.join(fleet.logs, h + ".log"))
            res = r.result(h) or {}
            if h in ("same", "notroot"):  # never ran / refused before its log
                check(fetched is None and fleet.host_log(h) is None and res.get("log") == "",
                      f"first rollout: {h} has a log: {res}")
            else:
                check(fetched is not None and fetched == fleet.host_log(h) and "Installer started." in fetched,
                      f"first rollout: {h} log not fetched whole")
                check(res.get("log") == os.path.join(fleet.logs, h + ".log"), f"first rollout: {h} log {res}")
                # The role never starts the installer without --install or --remove.
                check(fetched.count("Installer started.") == fetched.count("Unattended install mode."),
                      f"first rollout: an interactive run on {h}")
        check(os.listdir(fleet.ctl_tmp) == [], f"controller temp left: {os.listdir(fleet.ctl_tmp)}")
        check_report(fleet, r, "first rollout", False, {
            "fresh": ("install", "changed", 0, "", ".log"),
            "same": ("none", "ok", None, "", ""),
            "older": ("upgrade", "changed", 0, "", ".log"),
            "oldkernel": ("install", "failed", 1, "kelvarin: installing failed, installer exit 1: Installation can", ".log"),
            "nospace": ("install", "failed", 10, "kelvarin: installing stopped, installer exit 10", ".log"),
            "killed": ("install", "failed", -15, "kelvarin: installing: the installer was killed by signal SIGTERM", ".log"),
            "notroot": ("install", "failed", 2, "kelvarin: the installer refused to run, exit 2", ""),
            "busy": ("install", "failed", 75, "kelvarin: installing: the host was busy, installer exit 75", ".log"),
            "halfway": ("upgrade", "failed", 1, "kelvarin: upgrading: agent removed; installation failed", ".log"),
        })
        # The holding run goes on to its end: it installs the agent.
        check(holder.release() == 0 and fleet.manifest("busy") == bundle_manifest,
              "busy: the holding run did not install the agent")

        print("== the same rollout again (the bundle folder, its signature checked)", flush=True)
        # A folder the role did not make, where it would unpack: left alone.
        foreign = fleet.state("nospace", "var-tmp", "kelvarin-bundle")
        os.makedirs(foreign)
        with open(os.path.join(foreign, "precious"), "w") as f:
            f.write("keep\n")
        before = {h: fleet.snapshot(h) for h in HOSTS}
        r = fleet.playbook(bundle, "-e", "kelvarin_pubkey=" + pubkey, expect_rc=2)
        r.recap("second rollout")
        f = r.failure("nospace") or ""
        check("kelvarin: /var/tmp/kelvarin-bundle exists on the host and was not unpacked by this role" in f,
              f"second rollout: nospace message {f!r}")
        check(read(os.path.join(foreign, "precious")) == "keep\n", "second rollout: the foreign folder was touched")
        shutil.rmtree(foreign)
        for h in HOSTS:
            s = r.stats[h]
            res = r.result(h) or {}
            if h == "halfway":
                # Running the installer again installs the agent, as the failure said.
                check(s["changed"] > 0 and s["failures"] == 0 and res.get("action") == "install"
                      and res.get("rc") == 0 and fleet.manifest(h) == bundle_manifest,
                      f"second rollout: halfway changed={s['changed']} {res}: {r.failure(h)!r}")
                continue
            check(s["changed"] == 0, f"second rollout: {h} changed={s['changed']}")
            up_to_date = h in INSTALLED_AFTER_ROLLOUT or h == "busy"
            check((s["failures"] == 0) == up_to_date, f"second rollout: {h} failures={s['failures']}")
            check(res.get("action") == ("none" if up_to_date else "install"), f"second rollout: {h} {res}")
            if up_to_date:
                check(fleet.snapshot(h) == before[h], f"second rollout: the installer ran on {h}")
            elif h != "nospace":  # refused the foreign folder, above
                check(r.failure(h) is not None and r.failure(h).split(":")[:2] == fails[h].split(":")[:2],
                      f"second rollout: {h} failed otherwise: {r.failure(h)!r}")

        print("== a tampered bundle with kelvarin_pubkey: every host fails, nothing is copied", flush=True)
        tampered = bundle_copy(bundle, top, "tampered", lambda c: flipped(os.path.join(c, "installer", "pm.sh"), 10))
        before = {h: fleet.snapshot(h) for h in HOSTS}
        r = fleet.playbook(tampered, "-e", "kelvarin_pubkey=" + pubkey, expect_rc=2)
        r.recap("tampered bundle")
        reason = f"kelvarin_bundle: {tampered}: installer/pm.sh differs from the bundle's signed file list"
        for h in HOSTS:
            check(r.stats[h]["failures"] == 1 and r.failure(h) == reason, f"tampered bundle: {h}: {r.failure(h)!r}")
        check_nothing_changed(fleet, before, "tampered bundle")
        check_report(fleet, r, "tampered bundle", False, {h: (None, "failed", None, reason, "") for h in HOSTS})

        print("== a busy host, tried again until it is free", flush=True)
        # Forced, so that the role runs; a removal holds the host meanwhile
        # and is let go once the role's run has been refused.
        holders.append(Holder(fleet, "busy", holder_bundle, "--remove"))
        holder = holders[-1]
        refused = refusals(fleet, "busy")
        def release_when_refused():
            deadline = time.monotonic() + 60
            while refusals(fleet, "busy") == refused and time.monotonic() < deadline:
                time.sleep(0.05)
            holder.release()
        releaser = threading.Thread(target=release_when_refused)
        releaser.start()
        fleet.set_host_vars("busy", "kelvarin_force: true\n")
        r = fleet.playbook(bundle, "--limit", "busy", "-e", "kelvarin_busy_retries=5", expect_rc=0)
        fleet.set_host_vars("busy", None)
        releaser.join()
        r.recap("busy host")
        res = r.result("busy") or {}
        attempts = r.task("busy", HOST_TASK).get("attempts", 0)
        check(res.get("rc") == 0 and r.stats["busy"]["changed"] > 0 and attempts >= 2
              and holder.proc.returncode == 0 and fleet.manifest("busy") == bundle_manifest,
              f"busy host: {res}, {attempts} attempts, holder exit {holder.proc.returncode}: {r.failure('busy')!r}")
        # The removal ran, then the role's run installed the agent afresh.
        check(len(fleet.calls("busy")) >= 2 and fleet.calls("busy")[-2].endswith("-e /usr/share/halcrest-kel-agent/Manifest")
              and fleet.calls("busy")[-1].endswith("-i Manifest"), f"busy host: calls {fleet.calls('busy')}")

        # Hosts with and without the agent; the others would answer alike.
        removal_hosts = ["fresh", "same", "older", "oldkernel", "notroot"]
        print(f"== removal on {', '.join(removal_hosts)}", flush=True)
        before = {h: fleet.snapshot(h) for h in HOSTS}
        # Without pipelining the bundle goes to the host as a file first.
        r = fleet.playbook(bundle, "-e", "kelvarin_state=absent", "--limit", ",".join(removal_hosts), expect_rc=0,
                           env={"ANSIBLE_PIPELINING": "False"})
        r.recap("removal")
        check(sorted(r.stats) == sorted(removal_hosts), f"removal ran on {sorted(r.stats)}")
        check_nothing_changed(fleet, before, "removal", [h for h in HOSTS if h not in removal_hosts])
        for h in removal_hosts:
            s = r.stats[h]
            res = r.result(h) or {}
            home = fleet.state(h, "var-tmp", "kelop") if h == "notroot" else os.path.join(fleet.dir, h, "root-home")
            check(os.listdir(os.path.join(home, ".ansible", "tmp")) == [],
                  f"removal: {h}: Ansible's temporary folder is left on the host")
            if h in INSTALLED_AFTER_ROLLOUT:
                check(s["changed"] > 0 and {k: res.get(k) for k in ("action", "rc", "log", "outcome")}
                      == {"action": "remove", "rc": 0, "log": os.path.join(fleet.logs, h + ".log"), "outcome": "changed"},
                      f"removal: {h} changed={s['changed']} {res}")
                check(fleet.manifest(h) is None, f"removal: {h} still has the agent")
                calls = fleet.calls(h)
                check(len(calls) == len(before[h]["records"].get("installer-cli.calls", "").splitlines()) + 1
                      and calls[-1].split()[-2:] == ["-e", "/usr/share/halcrest-kel-agent/Manifest"],
                      f"removal: {h} installer-cli calls {calls}")
            else:
                check(s["changed"] == 0 and s["failures"] == 0 and res.get("action") == "none"
                      and res.get("rc") is None, f"removal: {h} changed={s['changed']} {res}")
                check(fleet.snapshot(h) == before[h], f"removal: the installer ran on {h}")
                check(r.said(h) == "nothing to do: the agent is not installed", f"removal: {h} said {r.said(h)!r}")

        # The removed agents back, from the signed .run, one host at a time:
        # the old kernel stops the rollout before the last host.
        batch_hosts = ["fresh", "older", "oldkernel", "same"]
        print(f"== the .run, verified, one host at a time: {', '.join(batch_hosts)}", flush=True)
        r = fleet.playbook(run, "-e", "kelvarin_pubkey=" + pubkey, "--limit", ",".join(batch_hosts),
                           expect_rc=2, playbook=BATCHES)
        r.recap("the .run")
        for h in ("fresh", "older"):
            res = r.result(h) or {}
            check(r.stats[h]["changed"] == 1 and res.get("action") == "install" and res.get("rc") == 0
                  and fleet.manifest(h) == bundle_manifest, f"the .run: {h} {res}: {r.failure(h)!r}")
            check(not os.path.exists(fleet.state(h, "var-tmp", "kelvarin-bundle")), f"the .run: {h} keeps the folder")
        check("same" not in r.stats and fleet.manifest("same") is None, "the .run: the rollout went on after a failure")
        check(os.listdir(fleet.ctl_tmp) == [], f"the .run: controller temp left: {os.listdir(fleet.ctl_tmp)}")
        rows = {"fresh": ("install", "changed", 0, "", ".log"),
                "older": ("install", "changed", 0, "", ".log"),
                "oldkernel": ("install", "failed", 1, "kelvarin: installing failed, installer exit 1:", ".log"),
                "same": (None, "not reached", None, "", "")}
        # Each batch showed the table so far; the file holds the last.
        shown = r.shown_report()
        check(all(any(line.split()[:3] == ["same", "-", "not"] for line in t) for t in shown)
              and any(line.split()[:3] == ["older", "-", "not"] for line in shown[0]),
              f"the .run: the tables shown batch by batch: {shown}")
        check_report(fleet, r, "the .run", False, rows, batches=3)

    except Failed as e:
        failures.append(str(e))
        print(f"  FAIL: {e}", flush=True)
    finally:
        for holder in holders:
            holder.stop()
        fleet.stop()
        left = subprocess.run(["ps", "-eo", "pid=,args="], capture_output=True, text=True).stdout
        left = [line for line in left.splitlines() if fleet.dir in line or f"{top}/cp" in line]
        check(not left, f"processes left after stopping the fleet: {left}")
        if args.keep:
            print(f"fleet: kept {top}")
        else:
            shutil.rmtree(top, ignore_errors=True)
    print(f"fleet: {time.monotonic() - started:.1f}s", flush=True)
    if failures:
        print(f"fleet: {len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("fleet: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
