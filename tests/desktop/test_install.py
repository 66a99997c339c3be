# SPDX-License-Identifier: MIT
"""The install and uninstall scripts for a user whose install folder holds
spaces: a valid launcher that really starts the installed program, icons,
and a clean removal that keeps the user's site unless asked to purge."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from desktop import LSAN_OPTIONS, XSession, alive, cmdline, pids_of, require, stop_foreign_pid, wait_for

EXE = os.path.abspath(os.environ.get("WB_PROGRAM") or sys.argv.pop(1))
SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class InstallScripts(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="wb-install-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.data = os.path.join(self.home, "share")
        self.dir = os.path.join(self.home, "opt dir with space")
        self.launcher = os.path.join(self.data, "applications", "httpserver.desktop")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        # The user's folders, for the scripts and for the launched program.
        self.own_env = dict(HOME=self.home, XDG_DATA_HOME=self.data, XDG_RUNTIME_DIR=runtime,
                            XDG_CONFIG_HOME=os.path.join(self.home, "config"), LANG="C.UTF-8",
                            LSAN_OPTIONS=LSAN_OPTIONS)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(self.own_env)

    def script(self, name, *args):
        # The tests' own build stands in for the release build of the script.
        result = subprocess.run([os.path.join(SOURCE, "scripts", name), *args], cwd=self.home,
                                env=dict(self.env, WB_PREBUILT=EXE), capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def icons(self):
        return glob.glob(os.path.join(self.data, "icons", "hicolor", "*", "apps", "httpserver.png"))

    def test_install_launch_and_uninstall(self):
        self.script("install.sh", self.dir)
        program = os.path.join(self.dir, "httpserver")
        self.assertTrue(os.access(program, os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(self.dir, "Web", "index.htm")))
        shipped = glob.glob(os.path.join(SOURCE, "resources", "skin", "main_icon_*.png"))
        self.assertEqual(len(self.icons()), len(shipped))
        self.assertGreater(len(shipped), 0)

        validate = subprocess.run(["desktop-file-validate", self.launcher], capture_output=True, text=True)
        self.assertEqual((validate.returncode, validate.stdout + validate.stderr), (0, ""))
        with open(self.launcher, encoding="utf-8") as f:
            self.assertIn(f'Exec="{program}"\n', f.read())

        session = XSession(wm=True, tray=True)
        self.addCleanup(session.stop)
        self.assertEqual(session.launch(self.launcher, **self.own_env), 0)
        pids = wait_for("the installed program", lambda: pids_of(program))
        self.addCleanup(lambda: alive(pids[0]) and stop_foreign_pid(pids[0]))
        self.assertEqual(cmdline(pids[0]), [program])
        window = wait_for("its window", lambda: session.search(visible=True))[0]
        self.assertEqual(session.map_state(window), "IsViewable")
        stop_foreign_pid(pids[0])
        # The settings the first run saved are the user's, like the site.
        self.assertTrue(os.path.isfile(program + ".ini"))

        self.script("uninstall.sh", self.dir)
        self.assertFalse(os.path.exists(self.launcher))
        self.assertEqual(self.icons(), [])
        self.assertFalse(os.path.exists(program))
        self.assertTrue(os.path.isfile(os.path.join(self.dir, "Web", "index.htm")))
        self.assertTrue(os.path.isfile(program + ".ini"))

        self.script("uninstall.sh", "--purge", self.dir)
        self.assertFalse(os.path.exists(self.dir))

    def test_relative_folder_is_taken_from_the_callers_folder(self):
        self.script("install.sh", "rel dir")
        self.assertTrue(os.path.isfile(os.path.join(self.home, "rel dir", "httpserver")))
        self.script("uninstall.sh", "--purge", "rel dir")
        self.assertFalse(os.path.exists(os.path.join(self.home, "rel dir")))


if __name__ == "__main__":
    require("Xvfb", "xdotool", "xwininfo", "xprop", "trayer", "fvwm", "gio", "desktop-file-validate",
            "timeout", "realpath")
    unittest.main(verbosity=2)
