# SPDX-License-Identifier: MIT
"""The autostart entry the program writes is launched by the desktop's own
launcher (gio) and starts the service with the window hidden, also from a
program folder whose path holds a space."""
import http.client
import os
import sys
import unittest

from desktop import (Program, XSession, alive, cmdline, pids_of, require, stop_foreign_pid,
                     wait_for)

EXE = os.path.abspath(os.environ.get("WB_PROGRAM") or sys.argv.pop(1))
ENTRY_NAME = "QV HTTP SERVER"


class AutostartEntry(unittest.TestCase):
    def setUp(self):
        self.session = XSession(wm=True, tray=True)
        self.addCleanup(self.session.stop)
        self.program = Program(EXE, settings={"AutoStart": "1"})
        self.addCleanup(self.program.cleanup)
        self.entry = os.path.join(self.program.config, "autostart", ENTRY_NAME + ".desktop")

    def launched_pid(self):
        pids = wait_for("the launched program", lambda: pids_of(self.program.exe))
        self.assertEqual(len(pids), 1)
        self.addCleanup(lambda: alive(pids[0]) and stop_foreign_pid(pids[0]))
        return pids[0]

    def test_entry_starts_the_service_hidden(self):
        self.program.start(self.session, "-m")
        wait_for("the autostart entry", lambda: os.path.exists(self.entry))
        self.assertEqual(self.program.stop(), 0)
        with open(self.entry, encoding="utf-8") as f:
            self.assertIn(f'Exec="{self.program.exe}" -s -m\n', f.read())
        self.assertEqual(pids_of(self.program.exe), [])

        self.assertEqual(self.session.launch(self.entry, **self.program.own_env()), 0)
        pid = self.launched_pid()
        self.assertEqual(cmdline(pid), [self.program.exe, "-s", "-m"])

        port = self.program.wait_listening()
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("GET", "/")
        self.assertIn(conn.getresponse().status, (200, 403, 404))
        conn.close()

        wait_for("the program's tray icon", self.session.tray_icons)
        self.assertEqual(self.session.search(visible=True), [])

        stop_foreign_pid(pid)

    def test_switching_autostart_off_removes_the_entry(self):
        self.program.start(self.session, "-m")
        wait_for("the autostart entry", lambda: os.path.exists(self.entry))
        self.assertEqual(self.program.stop(), 0)
        ini = self.program.exe + ".ini"
        with open(ini, encoding="utf-8") as f:
            text = f.read().replace("AutoStart=1", "AutoStart=0")
        with open(ini, "w", encoding="utf-8") as f:
            f.write(text)
        self.program.start(self.session, "-m")
        wait_for("the entry to go", lambda: not os.path.exists(self.entry))
        self.assertEqual(self.program.stop(), 0)


if __name__ == "__main__":
    require("Xvfb", "xdotool", "xwininfo", "xprop", "trayer", "fvwm", "gio", "timeout")
    unittest.main(verbosity=2)
