# The kelvarin_agent role's bundle, packed once per batch on the controller
# (files/pack_bundle.py, in this process): checked, signature verified where
# kelvarin_pubkey is set, root's modes, ready to send. A bundle that cannot
# be used fails every host of the batch, and says why in the fleet report.
from __future__ import annotations

import importlib.util
import os

from ansible.plugins.action import ActionBase

FILES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "files")


def _load(name):
    spec = importlib.util.spec_from_file_location("kelvarin_agent_" + name, os.path.join(FILES, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


pack_bundle = _load("pack_bundle")
report = _load("fleet_report")


class ActionModule(ActionBase):
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        try:
            result.update(pack_bundle.pack(args["bundle"], args.get("pubkey") or ""))
        except (pack_bundle.BundleError, OSError) as e:
            msg = "kelvarin_bundle: %s" % e
            rows = {h: report.row(h, None, "failed", message=msg) for h in task_vars["ansible_play_batch"]}
            report.update(args["log_dir"], report.play_id(self._task), task_vars["ansible_play_hosts_all"], rows,
                          bool(self._task.check_mode))
            result.update(failed=True, msg=msg)
            return result
        result["changed"] = False
        result["msg"] = "bundle packed%s" % (", signature verified: " + result["signed"] if result["signed"] else "")
        return result
