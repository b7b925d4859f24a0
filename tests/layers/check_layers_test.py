#!/usr/bin/env python3
"""The layer check on small trees that carry the project's own layer list."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers"

# Each case: the files of a small tree under src/ (the root CMakeLists.txt is
# the project's own), whether the check passes, and the lines it must print.
CLEAN = {
    "src/state/CMakeLists.txt": "target_link_libraries(bd_state PUBLIC bd_base)\n",
    "src/state/app_state.h": '#include "base/error.h"\n',
    "src/outbox/CMakeLists.txt": "target_link_libraries(bd_outbox PUBLIC bd_base bd_state)\n",
    "src/outbox/publish.cpp": '#include "outbox/publish.h"\n#include "state/app_state.h"\n#include "base/log.h"\n',
    "src/commands/CMakeLists.txt": "target_link_libraries(bd_commands PUBLIC bd_state)\n",
    "src/commands/dispatcher.cpp": '#include <vector>\n#include "state/app_state.h"\n',
    "src/base/CMakeLists.txt": "",
    "src/base/log.h": "#pragma once\n",
}

CASES = [
    ("a tree in order", {}, True, []),
    ("outbox includes shell/",
     {"src/shell/CMakeLists.txt": "", "src/shell/host.h": "",
      "src/outbox/publish.cpp": '#include "state/app_state.h"\n#include "base/log.h"\n#include "shell/host.h"\n'},
     False,
     ["src/outbox/publish.cpp:3: outbox includes shell/, which is not below it",
      "src/outbox/CMakeLists.txt: bd_outbox includes shell/ but does not link bd_shell"]),
    ("commands includes auth/",
     {"src/auth/CMakeLists.txt": "", "src/auth/x.h": "",
      "src/commands/CMakeLists.txt": "target_link_libraries(bd_commands PUBLIC bd_state bd_auth)\n",
      "src/commands/dispatcher.cpp": '#include "state/app_state.h"\n  #  include "auth/account_commands.h"\n'},
     False, ["src/commands/dispatcher.cpp:2: commands includes auth/, which is not below it"]),
    ("a library that links what it does not include",
     {"src/outbox/CMakeLists.txt": "target_link_libraries(bd_outbox PUBLIC bd_base bd_state)\n"
                                   "target_link_libraries(bd_outbox PUBLIC bd_commands) # more\n"},
     False, ["src/outbox/CMakeLists.txt: bd_outbox links bd_commands but includes nothing of commands/"]),
    ("a link named only in a comment does not count",
     {"src/outbox/CMakeLists.txt": "# bd_state comes first\ntarget_link_libraries(bd_outbox PUBLIC bd_base)\n"},
     False, ["src/outbox/CMakeLists.txt: bd_outbox includes state/ but does not link bd_state"]),
    ("the shell reaches a handler past commands",
     {"src/shell/CMakeLists.txt": "target_link_libraries(bd_shell PUBLIC bd_commands bd_outbox)\n",
      "src/shell/bridge.cpp": '#include "commands/dispatcher.h"\n#include "outbox/publish.h"\n'},
     False, ["src/shell/bridge.cpp:2: shell includes outbox/, which is not below it"]),
    ("state includes the model below it", {"src/model/CMakeLists.txt": "", "src/state/app_state.cpp": '#include "model/projection_store.h"\n',
     "src/state/CMakeLists.txt": "target_link_libraries(bd_state PUBLIC bd_base bd_model)\n"}, True, []),
    ("the model reaches up to state",
     {"src/model/CMakeLists.txt": "target_link_libraries(bd_model PUBLIC bd_state)\n",
      "src/model/projection_store.cpp": '#include "state/app_state.h"\n'},
     False, ["src/model/projection_store.cpp:1: model includes state/, which lies above it"]),
    ("a folder outside the list",
     {"src/gadgets/CMakeLists.txt": "", "src/gadgets/a.cpp": '#include "base/log.h"\n'},
     False, ["src/gadgets: not in the layer list (BROVASK_LAYERS in CMakeLists.txt)"]),
]


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for name, files, passes, lines in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                (root / "CMakeLists.txt").write_text((ROOT / "CMakeLists.txt").read_text(encoding="utf-8"))
                for path, text in {**CLEAN, **files}.items():
                    (root / path).parent.mkdir(parents=True, exist_ok=True)
                    (root / path).write_text(text)
                result = run_check(root)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                printed = result.stdout.splitlines()
                for line in lines:
                    self.assertIn(line, printed)
                if passes:
                    self.assertEqual(printed, [])

    def test_the_project_tree_is_in_order(self):
        result = run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
