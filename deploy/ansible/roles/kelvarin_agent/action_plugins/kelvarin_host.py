# The kelvarin_agent role's work on one host, in one round trip: the packed
# bundle goes with the command that runs files/host_step.py there, which
# decides, unpacks, runs the installer (--check --json in check mode) and
# removes its folder again. Here, on the controller, the installer's exit
# code or check report becomes the host's result and message, the log is
# saved to kelvarin_log_dir, and the host's row goes into the fleet report.
from __future__ import annotations

import base64
import importlib.util
import json
import os
import re
import shlex
import signal
import time

from ansible.errors import AnsibleConnectionFailure
from ansible.module_utils.parsing.convert_bool import boolean
from ansible.plugins.action import ActionBase
from ansible.utils.display import Display

FILES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "files")


def _load(name):
    spec = importlib.util.spec_from_file_location("kelvarin_agent_" + name, os.path.join(FILES, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


report = _load("fleet_report")
display = Display()

RESULT_TAG = "KELVARIN-HOST-STEP "
# Larger tarballs are copied to the host as a file rather than held in
# memory by each fork and sent with the command.
STREAM_MAX = 64 << 20
# Tried in this order where ansible_python_interpreter does not name one.
PYTHONS = ["python3", "/usr/libexec/platform-python", "python", "python2"]

GERUNDS = {"install": "installing", "upgrade": "upgrading", "remove": "removing"}
DONE = {"install": "installed", "upgrade": "upgraded", "remove": "removed"}


class Failure(Exception):
    """Ends the host's step with a message, before anything ran there."""


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "number %d" % number


def remote_dir_of(value):
    folder = value.rstrip("/")
    if not re.fullmatch(r"/[^/]+(/[^/]+)+", folder):
        raise Failure("kelvarin: kelvarin_remote_dir must be an absolute path below a folder, not '%s'" % value)
    if any(part in (".", "..") for part in folder.split("/")):
        raise Failure("kelvarin: kelvarin_remote_dir must not hold . or .. ('%s')" % value)
    return folder


def number(args, name):
    try:
        return int(args[name])
    except (TypeError, ValueError):
        raise Failure("kelvarin_%s must be a whole number, not '%s'" % (name, args[name]))


def first_line(text):
    return (text or "").strip().split("\n")[0]


class ActionModule(ActionBase):
    # Not True: ActionBase would make a temporary folder on the host up
    # front, a round trip that streaming the bundle does without.
    TRANSFERS_FILES = False
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        started = time.monotonic()
        args = self._task.args
        host = task_vars["inventory_hostname"]
        check = bool(self._task.check_mode)
        log_dir = args["log_dir"]
        kelvarin = {"action": "none", "rc": None, "log": ""}
        known = False
        try:
            if args.get("bundle_error"):
                raise Failure(args["bundle_error"])
            if args["state"] not in ("present", "absent"):
                raise Failure("kelvarin_state must be present or absent, not '%s'" % args["state"])
            opts = {
                "state": args["state"],
                "force": boolean(args["force"], strict=False),
                "check": check,
                "manifest_sha1": args["manifest_sha1"],
                "installed_manifest": args["installed_manifest"],
                "remote_dir": remote_dir_of(args["remote_dir"]),
                "marker": args["marker"],
                "log_path": args["log_path"],
                "busy_rc": number(args, "busy_rc"),
                "busy_retries": number(args, "busy_retries"),
                "busy_delay": number(args, "busy_delay"),
            }
            step = self._host_step(opts, args["tarball"], task_vars)
            extra = self._judge(result, kelvarin, step, opts, args, host, check, log_dir)
            known = True
        except (Failure, OSError) as e:
            # Wrong settings, no answer from the host, a log folder that
            # cannot be written: not what the host would do.
            msg = str(e) if isinstance(e, Failure) else "kelvarin: on the controller: %s" % e
            result.update(failed=True, msg=msg)
            extra = {"exit_code": kelvarin["rc"], "message": first_line(msg)}
        except AnsibleConnectionFailure as e:
            self._record(task_vars, host, report.row(host, None, "unreachable", message=first_line(str(e)),
                                                     duration=time.monotonic() - started), check)
            raise
        took = time.monotonic() - started
        if result.get("failed"):
            outcome = "would fail" if check and known else "failed"
        else:
            outcome = "changed" if result.get("changed") else "ok"
        kelvarin.update(outcome=outcome, message=extra["message"], duration=round(took, 1))
        self._record(task_vars, host, report.row(host, kelvarin["action"] if known else None, outcome,
                                                 extra["exit_code"], extra["message"], took, kelvarin["log"],
                                                 extra.get("checks")), check)
        result["ansible_facts"] = {"kelvarin_result": kelvarin}
        result["_ansible_facts_cacheable"] = False
        return result

    def _record(self, task_vars, host, row, check):
        try:
            report.update(self._task.args["log_dir"], report.play_id(self._task),
                          task_vars["ansible_play_hosts_all"], {host: row}, check)
        except OSError as e:
            # The host's own result stands; only the report misses it.
            display.warning("kelvarin: the fleet report in %s: %s" % (self._task.args["log_dir"], e))

    def _pythons(self, task_vars):
        named = self._templar.template(task_vars.get("ansible_python_interpreter", ""))
        if named and not str(named).startswith("auto"):
            return [str(named)] + PYTHONS
        return PYTHONS

    def _host_step(self, opts, tarball, task_vars):
        """Runs host_step.py on the host with the tarball; returns its result."""
        with open(os.path.join(FILES, "host_step.py")) as f:
            script = f.read()
        stream = self._is_pipelining_enabled("new") and os.path.getsize(tarball) <= STREAM_MAX
        data, tmpdir = None, None
        if stream:
            with open(tarball, "rb") as f:
                data = f.read()
            opts["tarball"] = None
        else:
            tmpdir = self._make_tmp_path()
            opts["tarball"] = self._connection._shell.join_path(tmpdir, "bundle.tar.gz")
            self._transfer_file(tarball, opts["tarball"])
            self._fixup_perms2((tmpdir, opts["tarball"]), execute=False)
        cmd = ('for p in %s; do if command -v "$p" >/dev/null 2>&1; then exec "$p" -c %s %s; fi; done;'
               ' echo "kelvarin: no Python on the host (%s)" >&2; exit 127'
               % (" ".join(shlex.quote(p) for p in self._pythons(task_vars)), shlex.quote(script),
                  shlex.quote(json.dumps(opts)), ", ".join(self._pythons(task_vars))))
        try:
            res = self._low_level_execute_command(cmd, sudoable=True, in_data=data)
        finally:
            if tmpdir:
                self._remove_tmp_path(tmpdir, force=True)
        for line in reversed(res["stdout"].splitlines()):
            line = line.rstrip("\r")
            if line.startswith(RESULT_TAG):
                return json.loads(line[len(RESULT_TAG):])
        raise Failure("kelvarin: the role's step on the host ended without a result (exit %s): %s"
                      % (res["rc"], (res["stderr"] or res["stdout"]).strip() or "(it printed nothing)"))

    def _save_log(self, step, log_dir, name):
        if step.get("log") is None:
            return ""
        os.makedirs(log_dir, exist_ok=True)
        path = os.path.join(log_dir, name)
        with open(path, "wb") as f:
            f.write(base64.b64decode(step["log"]))
        return path

    def _judge(self, result, kelvarin, step, opts, args, host, check, log_dir):
        """The host's result from what happened there; returns its report row's extra fields."""
        action, reason, rc = step.get("action", "none"), step.get("reason", ""), step.get("rc")
        kelvarin["action"] = action
        if rc is not None:
            kelvarin["log"] = self._save_log(step, log_dir, host + (".check.log" if check else ".log"))
            result.update(rc=rc, stdout=step["stdout"], stderr=step["stderr"], attempts=step["attempts"])
        if step.get("error"):
            result.update(failed=True, msg=step["error"])
            return {"exit_code": rc, "message": first_line(step["error"])}
        if action == "none":
            result.update(changed=False, msg=("would leave alone: " if check else "nothing to do: ") + reason)
            extra = {"exit_code": None, "message": ""}
        elif check:
            extra = self._judge_check(result, kelvarin, step, opts, reason)
        else:
            kelvarin["rc"] = rc
            if rc == 0:
                result.update(changed=True, msg="%s: %s" % (DONE[action], reason))
                extra = {"exit_code": 0, "message": ""}
            else:
                msg, log_note = self._failure(step, opts, args, action, kelvarin["log"])
                result.update(failed=True, msg=msg + log_note)
                extra = {"exit_code": rc, "message": msg}
        if step.get("cleanup"):
            result.update(failed=True, msg=step["cleanup"] if not result.get("failed") else
                          result["msg"] + "\n" + step["cleanup"])
            extra["message"] = extra["message"] or step["cleanup"]
        return extra

    def _judge_check(self, result, kelvarin, step, opts, reason):
        """What the installer's check report says a real run would do."""
        action, rc = step["action"], step["rc"]
        doing = GERUNDS[action]
        try:
            doc = json.loads(step["stdout"])
            code, checks = int(doc["exit_code"]), list(doc["checks"])
        except (ValueError, KeyError, TypeError):
            kelvarin["rc"] = rc
            if rc == 2:
                msg = ("kelvarin: the installer refused to run, exit 2 (a wrong invocation, or not run as root:"
                       " use become): %s" % (step["stderr"].strip() or "(nothing on standard error)"))
            else:
                msg = ("kelvarin: %s: the installer gave no check report, exit %s: %s"
                       % (doing, rc, step["stderr"].strip() or step["stdout"].strip() or "(it printed nothing)"))
            result.update(failed=True, msg=msg)
            return {"exit_code": rc, "message": first_line(msg)}
        kelvarin.update(rc=code, checks=checks)
        result["check"] = doc
        refused = ["%s: %s" % (c["name"], c["message"]) for c in checks if c.get("result") == "refused"]
        warned = ["%s: %s" % (c["name"], c["message"]) for c in checks if c.get("result") == "warning"]
        if code == 0:
            verb = doc.get("action") if doc.get("action") in DONE else action
            kelvarin["action"] = verb
            note = "".join("\nwarning: " + w for w in warned)
            result.update(changed=True, msg="would %s: %s%s" % (verb, reason, note))
            return {"exit_code": 0, "message": ("warning: " + warned[0]) if warned else "", "checks": checks}
        msg = "kelvarin: %s would fail, installer exit %d:%s" % (
            doing, code, "".join("\n" + r for r in refused) or " " + (step["stderr"].strip() or "(no check refused)"))
        if code == opts["busy_rc"]:
            msg += ("\nA real run tries again %d times, %d s apart, while the host is busy."
                    % (opts["busy_retries"], opts["busy_delay"]))
        result.update(failed=True, msg=msg)
        return {"exit_code": code, "message": refused[0] if refused else first_line(msg), "checks": checks}

    def _failure(self, step, opts, args, action, log):
        """The message for an installer that ended with rc != 0, and the
        log's last lines to go after it (for the host, not the report)."""
        rc = step["rc"]
        doing = GERUNDS[action]
        stderr = step["stderr"].strip() or "(nothing on standard error)"
        text = ""
        if log:
            with open(log, encoding="utf-8", errors="replace") as f:
                text = f.read()
        tail = "\n".join(text.splitlines()[-int(args["log_tail_lines"]):]) if text else ""
        log_note = ("\nLast lines of %s on the host:\n%s" % (opts["log_path"], tail) if tail
                    else "\nNo log was fetched from %s." % opts["log_path"])
        ended = ("installer exit %d" % rc if rc > 0
                 else "the installer was killed by signal %s (%d)" % (signal_name(-rc), -rc))
        # This run's part of the host's log says the upgrade removed the agent.
        if text and args["removed_entry"] in text.split("Installer started.")[-1]:
            return "kelvarin: %s: agent removed; installation failed (%s): %s" % (doing, ended, stderr), log_note
        if rc == opts["busy_rc"]:
            return ("kelvarin: %s: the host was busy, installer exit %d, still after %d retries %d s apart: %s"
                    % (doing, rc, opts["busy_retries"], opts["busy_delay"], stderr)), ""
        if rc == 10:
            return ("kelvarin: %s stopped, installer exit 10 (too little disk space, or a question declined): %s"
                    % (doing, step["stdout"].strip() or step["stderr"].strip() or "(the installer printed nothing)")), ""
        if rc == 1:
            return "kelvarin: %s failed, installer exit 1: %s" % (doing, stderr), log_note
        if rc == 2:
            return ("kelvarin: the installer refused to run, exit 2 (a wrong invocation, or not run as root:"
                    " use become): %s" % stderr), ""
        if rc < 0:
            return "kelvarin: %s: %s" % (doing, ended), log_note
        return "kelvarin: %s: the installer ended with exit code %d: %s" % (doing, rc, stderr), log_note
