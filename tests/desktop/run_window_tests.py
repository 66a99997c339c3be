# SPDX-License-Identifier: MIT
"""Runs the window test binary on a real display:
  x11      Xvfb with fvwm and a trayer panel that reserves its strip (so the
           work area is smaller than the screen), scale 1;
  x11-2x   the same at QT_SCALE_FACTOR=2, the tests that must hold at any scale;
  wayland  a headless weston (1280x800, its panel on top), the fitting test.
Usage: run_window_tests.py BINARY MODE. Skips (77) when the display's tools
are missing."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from desktop import LSAN_OPTIONS, SKIP, XSession, require, stop_pid, wait_for

BINARY, MODE = os.path.abspath(sys.argv[1]), sys.argv[2]
# What each mode runs: the tests that hold at any scale and on Wayland are
# marked by their names.
FILTERS = {
    "x11": "*",
    "x11-2x": "*FitsTheScreen*:*LogList*:*StatusText*",
    "wayland": "*FitsTheScreen*",
}


def run(env):
    args = [BINARY, "--gtest_filter=" + FILTERS[MODE]]
    return subprocess.run(args, env=env, stdin=subprocess.DEVNULL, timeout=240).returncode


def under_x(scale):
    require("Xvfb", "fvwm", "trayer", "xprop", "xwininfo", "timeout")
    session = XSession(wm=True, tray=True, strut=True)
    try:
        # A sanitizer build: the desktop libraries' own leaks left out.
        env = session.env(LANG="C.UTF-8", LSAN_OPTIONS=LSAN_OPTIONS)
        if scale != 1:
            env["QT_SCALE_FACTOR"] = str(scale)
        return run(env)
    finally:
        session.stop()


def under_wayland():
    require("weston")
    plugin = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
    if not any(os.path.exists(p) for p in (plugin, plugin.replace("x86_64-linux-gnu", "aarch64-linux-gnu"))):
        print("skipped: the Qt Wayland platform (qt6-wayland) is not installed")
        return SKIP
    runtime = tempfile.mkdtemp(prefix="wb-wayland-")
    os.chmod(runtime, 0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS")}
    env["XDG_RUNTIME_DIR"] = runtime
    log = open(os.path.join(runtime, "weston.log"), "wb")
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280",
                               "--height=800", "--socket=wb-test", "--idle-time=0"],
                              env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    try:
        wait_for("weston's socket", lambda: os.path.exists(os.path.join(runtime, "wb-test")), 20)
        time.sleep(1)  # its shell client puts up the panel
        env.update(WAYLAND_DISPLAY="wb-test", QT_QPA_PLATFORM="wayland", LANG="C.UTF-8")
        # A sanitizer build: the Wayland client library and Qt's Wayland
        # plugin (unloaded at exit, so its frames have no name to suppress)
        # keep allocations until exit. The same window code is leak-checked
        # by the X11 runs.
        env["LSAN_OPTIONS"] = LSAN_OPTIONS + ":detect_leaks=0"
        return run(env)
    finally:
        stop_pid(weston)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if MODE == "wayland":
        sys.exit(under_wayland())
    sys.exit(under_x(2 if MODE == "x11-2x" else 1))
