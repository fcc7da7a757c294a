# The end of the kelvarin_agent role's batch, on the controller: the packed
# bundle is removed and the fleet report, as the hosts left it, is shown.
from __future__ import annotations

import importlib.util
import os
import shutil

from ansible.plugins.action import ActionBase

FILES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "files")


def _load(name):
    spec = importlib.util.spec_from_file_location("kelvarin_agent_" + name, os.path.join(FILES, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


report = _load("fleet_report")


class ActionModule(ActionBase):
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        if args.get("tmp"):
            shutil.rmtree(args["tmp"], ignore_errors=True)
        result.update(changed=False, msg=report.read_text(args["log_dir"]))
        # Shown by the default output, as debug's message is.
        result["_ansible_verbose_always"] = True
        return result
