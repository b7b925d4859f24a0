#!/usr/bin/env python3
"""scripts/run opens one window per stack: while the stack's window is open a
second run stops before it installs, builds or starts anything."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUN = ROOT / "scripts" / "run"

# What follows the window check is the install step: a stand-in for it marks
# that the run went on, without installing or building anything.
INSTALL_STANDIN = "#!/bin/sh\necho 'went on past the window check'\nexit 7\n"


class RunScript(unittest.TestCase):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="run-script-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        scripts = self.tmp / "tree" / "scripts"
        scripts.mkdir(parents=True)
        shutil.copy(RUN, scripts / "run")
        (scripts / "install-deps").write_text(INSTALL_STANDIN)
        (scripts / "install-deps").chmod(0o755)
        self.stack = self.tmp / "stack"
        self.stack.mkdir()

    def process(self, program_name):
        """A live process whose executable is named `program_name`."""
        exe = self.tmp / program_name
        shutil.copy(shutil.which("sleep"), exe)
        proc = subprocess.Popen([str(exe), "60"])
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        return proc.pid

    def dead_pid(self):
        proc = subprocess.Popen(["true"])
        proc.wait()
        return proc.pid

    def run_script(self):
        env = dict(os.environ, BROVASK_STACK_DIR=str(self.stack))
        return subprocess.run([str(self.tmp / "tree" / "scripts" / "run")], env=env,
                              capture_output=True, text=True, timeout=60)

    def test_window_pid_file(self):
        cases = [
            # name, what window.pid holds (None: no file), whether the run stops
            ("the window is open", lambda: str(self.process("brovask-desk")), True),
            ("the pid went to another program", lambda: str(self.process("sleep")), False),
            ("the window has closed", lambda: str(self.dead_pid()), False),
            ("a pid file that is no number", lambda: "garbage", False),
            ("no pid file", lambda: None, False),
        ]
        for name, content, stops in cases:
            with self.subTest(name):
                pid_file = self.stack / "window.pid"
                pid_file.unlink(missing_ok=True)
                text = content()
                if text is not None:
                    pid_file.write_text(text + "\n")
                result = self.run_script()
                if stops:
                    self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                    self.assertIn(f"brovask-desk is already running (pid {text})", result.stderr)
                    self.assertNotIn("went on past the window check", result.stdout)
                else:
                    self.assertEqual(result.returncode, 7, result.stdout + result.stderr)
                    self.assertIn("went on past the window check", result.stdout)


if __name__ == "__main__":
    unittest.main()
