# The kelvarin_agent role's bundle, packed once per batch on the controller
# (files/pack_bundle.py, in this process): checked, signature verified where
# kelvarin_pubkey is set, root's modes, ready to send. A bundle that cannot
# be used is not this task's failure but every host's: the next task fails
# each host with the reason (error), before anything is copied, so that the
# recap and the fleet report count them all.
from __future__ import annotations

import importlib.util
import os

from ansible.plugins.action import ActionBase

FILES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "files")
spec = importlib.util.spec_from_file_location("kelvarin_agent_pack_bundle", os.path.join(FILES, "pack_bundle.py"))
pack_bundle = importlib.util.module_from_spec(spec)
spec.loader.exec_module(pack_bundle)


class ActionModule(ActionBase):
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        result["changed"] = False
        try:
            result.update(pack_bundle.pack(args["bundle"], args.get("pubkey") or ""))
        except (pack_bundle.BundleError, OSError) as e:
            result["error"] = result["msg"] = "kelvarin_bundle: %s" % e
            return result
        result["msg"] = "bundle packed%s" % (", signature verified: " + result["signed"] if result["signed"] else "")
        return result
