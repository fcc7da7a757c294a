# The end of the kelvarin_agent role's batch, on the controller: the packed
# bundle is removed and the fleet report, as the hosts left it, is shown.
from __future__ import annotations

import os
import shutil

from ansible.plugins.action import ActionBase

# Written by files/fleet_report.py, row by row, as the hosts are done.
TEXT_NAME = "kelvarin-report.txt"


class ActionModule(ActionBase):
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        if args.get("tmp"):
            shutil.rmtree(args["tmp"], ignore_errors=True)
        try:
            with open(os.path.join(args["log_dir"], TEXT_NAME), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError:
            lines = []
        result.update(changed=False, msg=lines)
        # Shown by the default output, as debug's message is.
        result["_ansible_verbose_always"] = True
        return result
