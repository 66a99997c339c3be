# SPDX-License-Identifier: MIT
"""The window's start on a real X server: nothing from the toolkit on
stderr when XDG_RUNTIME_DIR is unset (as after su or over ssh), and a start
that fails after a press of 启动 says why in a message box as well as in the
log."""
import os
import socket
import subprocess
import sys
import unittest

from desktop import Program, XSession, require, wait_for

EXE = os.path.abspath(os.environ.get("WB_PROGRAM") or sys.argv.pop(1))
# The skinned frame around the client area (caption 36, borders 10) and the
# service button at the tool bar's right end, as the form data places it.
FRAME_LEFT, FRAME_TOP, FRAME_BORDERS = 10, 36, 20
SERVICE_BUTTON_FROM_RIGHT, SERVICE_BUTTON_Y = 33, 15


class WindowStart(unittest.TestCase):
    def test_quiet_start_and_a_refused_start_explained_in_a_box(self):
        require("Xvfb", "xdotool", "xwininfo")
        session = XSession()
        self.addCleanup(session.stop)
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        prog = Program(EXE, settings={"BindPort": str(port)})
        self.addCleanup(prog.cleanup)

        env = prog.env(session)
        del env["XDG_RUNTIME_DIR"]
        stderr_path = os.path.join(prog.home, "stderr.log")
        with open(stderr_path, "wb") as stderr:
            prog.proc = subprocess.Popen([prog.exe], env=env, cwd=prog.home, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=stderr)
        window = wait_for("the main window", lambda: session.search(visible=True))[0]
        x, y, w, _ = session.geometry(window)
        session.click(x + FRAME_LEFT + (w - FRAME_BORDERS) - SERVICE_BUTTON_FROM_RIGHT,
                      y + FRAME_TOP + SERVICE_BUTTON_Y)

        # The holder is this test, named as /proc shows it.
        lines = wait_for("the explanation in the log", lambda: [
            line for line in prog.log_lines() if line.startswith(f"端口 {port} 已被程序 “")])
        self.assertTrue(lines[0].endswith(f"”（进程号 {os.getpid()}）占用。请先关闭该程序，或改用其他端口。"),
                        lines[0])
        box = wait_for("the message box", lambda: [w for w in session.x(
            "xdotool", "search", "--onlyvisible", "--class", "httpserver").stdout.split()
            if int(w) != window])
        self.assertEqual(len(box), 1)
        session.x("xdotool", "windowfocus", "--sync", box[0], "key", "Return")
        wait_for("the box to close", lambda: session.map_state(int(box[0])) != "IsViewable")

        self.assertEqual(prog.stop(), 0)
        with open(stderr_path, encoding="utf-8", errors="replace") as f:
            err = f.read()
        self.assertNotIn("QStandardPaths", err)
        self.assertNotIn("XDG_RUNTIME_DIR", err)


if __name__ == "__main__":
    unittest.main()
