# The host side of the kelvarin_agent role, sent and run in one go: decides
# from the installed Manifest what is to be done, unpacks the bundle into a
# scratch folder of its own, runs the installer (again while another run
# holds the host, in a real run), removes the folder and prints one line:
# RESULT_TAG followed by a JSON object. Everything else it could print (a
# become prompt, a login banner) is ignored by the controller.
#
# Written for the Python that Ansible itself needs on the host (2.7 or 3) and
# uses nothing but its standard library, sh's tar and gzip.
#
# Argument: one JSON object (see the keys read in main). The tarball comes on
# standard input unless "tarball" names a file on the host.
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

RESULT_TAG = "KELVARIN-HOST-STEP "


class Refused(Exception):
    pass


def manifest_sha1(path):
    """SHA-1 of the installed agent's Manifest, or None: not installed."""
    try:
        with open(path, "rb") as f:
            return hashlib.sha1(f.read()).hexdigest()
    except (IOError, OSError):
        return None


def decide(opts, installed):
    """The action and its reason, as the role has always told them."""
    if opts["state"] == "absent":
        if installed:
            return "remove", "the agent is installed"
        return "none", "the agent is not installed"
    if not installed:
        return "install", "the agent is not installed"
    same = installed == opts["manifest_sha1"]
    if opts["force"] and same:
        return "upgrade", "kelvarin_force is set"
    if not same:
        return "upgrade", "the installed Manifest differs from the bundle's"
    return "none", "the installed Manifest equals the bundle's"


def prepare(folder, marker):
    """An empty folder of our own. One left by an interrupted run carries the
    role's marker; any other folder there is not ours to delete."""
    if os.path.lexists(folder):
        if os.path.islink(folder) or not os.path.isdir(folder) or not os.path.isfile(os.path.join(folder, marker)):
            raise Refused("kelvarin: %s exists on the host and was not unpacked by this role;"
                          " remove it or set kelvarin_remote_dir" % folder)
        shutil.rmtree(folder)
    parent = os.path.dirname(folder)
    if not os.path.isdir(parent):
        os.makedirs(parent)
    # Not makedirs for the folder itself: one that appeared meanwhile is refused.
    os.mkdir(folder, 0o755)


def unpack(folder, tarball):
    p = subprocess.Popen(["tar", "-xzf", tarball or "-", "-C", folder],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, err = p.communicate()
    if p.returncode != 0:
        raise Refused("kelvarin: unpacking the bundle into %s failed (tar exit %d): %s"
                      % (folder, p.returncode, err.decode("utf-8", "replace").strip()))


def run(argv):
    with open(os.devnull, "rb") as devnull:
        p = subprocess.Popen(argv, stdin=devnull, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd="/")
        out, err = p.communicate()
    return p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def read_log(path):
    """The log's bytes, base64; None when there is none. Never through a link."""
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0))
    except (IOError, OSError):
        return None
    try:
        import stat
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        chunks = []
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
        return base64.b64encode(b"".join(chunks)).decode("ascii")
    finally:
        os.close(fd)


def install(opts, folder, res):
    program = os.path.join(folder, "bundle", "installer", "install")
    mode = ["--remove"] if res["action"] == "remove" else ["--install"]
    force = ["--force"] if opts["force"] else []
    if opts["check"]:
        log = os.path.join(folder, "check.log")
        argv = [program, "--check", "--json"] + (["--remove"] if res["action"] == "remove" else []) + force
        retries = 0
    else:
        log = opts["log_path"]
        argv = [program] + mode + force
        retries = opts["busy_retries"]
    argv.append("--log-path=" + log)
    attempts = 0
    while True:
        attempts += 1
        rc, out, err = run(argv)
        if rc != opts["busy_rc"] or attempts > retries:
            break
        time.sleep(opts["busy_delay"])
    res.update(rc=rc, stdout=out, stderr=err, attempts=attempts, log=read_log(log))


def step(opts, res):
    os.umask(0o022)
    installed = manifest_sha1(opts["installed_manifest"])
    res["action"], res["reason"] = decide(opts, installed)
    if res["action"] == "none":
        return
    folder = opts["remote_dir"]
    prepare(folder, opts["marker"])
    try:
        unpack(folder, opts["tarball"])
        install(opts, folder, res)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.lexists(folder):
            res["cleanup"] = "kelvarin: %s could not be removed from the host" % folder


def main():
    opts = json.loads(sys.argv[1])
    res = {"rc": None, "log": None}
    try:
        step(opts, res)
    except Refused as e:
        res["error"] = str(e)
    except (IOError, OSError) as e:
        res["error"] = "kelvarin: %s" % e
    finally:
        if not opts["tarball"]:
            # The controller sends the whole tarball whatever happens here.
            stdin = getattr(sys.stdin, "buffer", sys.stdin)
            while stdin.read(1 << 20):
                pass
    sys.stdout.write(RESULT_TAG + json.dumps(res) + "\n")
    sys.stdout.flush()


main()
