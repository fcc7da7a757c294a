"""The fleet report of the kelvarin_agent role, on the controller.

kelvarin-report.json and kelvarin-report.txt in kelvarin_log_dir: one row
per host of the play. Each host's row is added as soon as that host is done,
under a lock (the forks write at once), and both files are written again
whole. So the files are complete whatever ends the play: a later batch that
never runs, a max_fail_percentage that stops the rollout. A host without a
row yet reads "not reached".

The rows of one play belong together; a report of another play (or an
earlier run) is started afresh.
"""

import fcntl
import json
import os
import tempfile
import time
from contextlib import contextmanager

JSON_NAME = "kelvarin-report.json"
# Also shown by action_plugins/kelvarin_report.py.
TEXT_NAME = "kelvarin-report.txt"
LOCK_NAME = ".kelvarin-report.lock"

# What the action column says.
DONE = {"install": "install", "upgrade": "upgrade", "remove": "remove", "none": "leave alone"}


def play_id(task):
    """The play a task belongs to: the same in every batch and fork."""
    parent = task
    while parent is not None:
        play = getattr(parent, "_play", None)
        if play is not None:
            return play._uuid
        parent = getattr(parent, "_parent", None)
    return "run-%d" % os.getppid()


def row(host, action, outcome, exit_code=None, message="", duration=None, log="", checks=None):
    r = {"host": host, "action": action, "outcome": outcome, "exit_code": exit_code,
         "message": message, "duration": None if duration is None else round(duration, 1), "log": log}
    if checks is not None:
        r["checks"] = checks
    return r


@contextmanager
def _locked(folder):
    with open(os.path.join(folder, LOCK_NAME), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _write(folder, name, text):
    fd, tmp = tempfile.mkstemp(prefix="." + name + ".", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, os.path.join(folder, name))
    except BaseException:
        os.unlink(tmp)
        raise


def _cell(value):
    return "-" if value is None or value == "" else str(value)


def text(doc):
    """The table: what each host would do or did, and how it ended."""
    check = doc["check_mode"]
    head = ["HOST", "ACTION", "OUTCOME", "EXIT", "TIME", "LOG", "MESSAGE"]
    lines = []
    for r in doc["hosts"]:
        action = "-" if r["action"] is None else ("would " if check else "") + DONE[r["action"]]
        took = "-" if r["duration"] is None else "%.1fs" % r["duration"]
        # One line per host: a message of several lines is joined.
        message = " ".join((r["message"] or "").split())
        lines.append([r["host"], action, r["outcome"], _cell(r["exit_code"]), took, _cell(r["log"]), message])
    widths = [max(len(x[i]) for x in [head] + lines) for i in range(len(head) - 1)]
    out = ["Kelvarin agent %s, %s, %d hosts" % ("check (nothing was changed)" if check else "rollout",
                                                 doc["updated"], len(doc["hosts"]))]
    for cells in [head] + lines:
        out.append("  ".join(c.ljust(w) for c, w in zip(cells, widths)) + "  " + cells[-1])
    counts = ", ".join("%s %d" % (k, v) for k, v in doc["summary"].items())
    out.append("Outcomes: " + counts)
    return [line.rstrip() for line in out]


def update(folder, play, hosts, rows, check_mode):
    """Adds rows (host name -> row) to the report of play, whose hosts are
    hosts (in play order); returns the text lines."""
    os.makedirs(folder, exist_ok=True)
    with _locked(folder):
        try:
            with open(os.path.join(folder, JSON_NAME), encoding="utf-8") as f:
                doc = json.load(f)
            known = {r["host"]: r for r in doc["hosts"]} if doc.get("play") == play else {}
        except (OSError, ValueError, KeyError, TypeError):
            known = {}
        known.update(rows)
        doc = {"play": play, "check_mode": check_mode, "updated": time.strftime("%Y-%m-%d %H:%M:%S"),
               "hosts": [known.get(h) or row(h, None, "not reached") for h in hosts]}
        summary = {}
        for r in doc["hosts"]:
            summary[r["outcome"]] = summary.get(r["outcome"], 0) + 1
        doc["summary"] = summary
        lines = text(doc)
        _write(folder, JSON_NAME, json.dumps(doc, indent=2) + "\n")
        _write(folder, TEXT_NAME, "\n".join(lines) + "\n")
    return lines
