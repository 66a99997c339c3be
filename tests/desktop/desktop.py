# SPDX-License-Identifier: MIT
"""A private X session (Xvfb, optionally fvwm and a trayer panel) and the
program run inside it from a folder whose path holds a space.

Every X command runs under `timeout`; every process started here is stopped
by its own PID."""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests
X_TIMEOUT = "10"
START_LINE = re.compile(r"HTTP 侦听启动在 ([\d.]+):(\d+) \[(\d+)\]")
# The main window's caption: the application title with the version.
MAIN_TITLE = "^HTTP 服务器"
# A sanitizer build's leak check, with the desktop libraries' own leaks left
# out (the last suppressions= wins).
LSAN_OPTIONS = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS", ""), "suppressions=" + os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "lsan.supp")]))
CALLER_DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS")
FVWM_CONFIG = "Style * ClickToFocus, MwmDecor, MwmFunctions\nOpaqueMoveSize unlimited\nStyle * ResizeOpaque\n"


def require(*tools):
    """Ends the test as skipped when a tool it needs is not installed."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed; the desktop tests need an X server "
              "and its tools (scripts/deps.sh test installs them)")
        sys.exit(SKIP)


def wait_for(what, probe, timeout=15.0):
    """Polls `probe` until it returns something true; returns that value."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def stop_pid(proc, timeout=15.0):
    """Sends SIGTERM to a child and waits; kills it when it does not end."""
    if proc.poll() is not None:
        return proc.returncode
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError(f"process {proc.pid} ({proc.args[0]}) did not end on SIGTERM")


class XSession:
    """Xvfb on a display number of its own, with fvwm and trayer on request;
    with `strut` the trayer panel reserves its strip at the top of the screen,
    so the work area the window manager reports is smaller than the screen."""

    def __init__(self, wm=False, tray=False, strut=False):
        self.procs = []
        self.work = tempfile.mkdtemp(prefix="wb-desktop-x-")
        self.display = self._start_xvfb()
        try:
            if wm:
                self._start_fvwm()
            if tray:
                self._start_trayer(strut)
        except BaseException:
            self.stop()
            raise

    def env(self, **extra):
        """The caller's environment with `extra` on this display. The caller's
        own display, platform plugin (ctest sets offscreen) and session bus
        are left out even when `extra` brings them back: a program launched
        with them would not show on this X server."""
        env = dict(os.environ, **extra)
        for name in CALLER_DISPLAY_VARIABLES:
            env.pop(name, None)
        env["DISPLAY"] = self.display
        return env

    def _spawn(self, args, **kw):
        log = open(os.path.join(self.work, os.path.basename(args[0]) + ".log"), "ab")
        proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kw)
        log.close()
        self.procs.append(proc)
        return proc

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            proc = self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                "-nolisten", "tcp"], pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            text = b""
            end = time.monotonic() + 20
            while not text.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
                if not ready:
                    raise AssertionError("Xvfb did not report its display number")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise AssertionError(f"Xvfb ended ({proc.wait()}) before reporting a display")
                text += chunk
        finally:
            os.close(read_end)
        return ":" + text.decode().strip()

    def _start_fvwm(self):
        config = os.path.join(self.work, "fvwm.cfg")
        with open(config, "w") as f:
            f.write(FVWM_CONFIG)
        fvwm = [self._spawn(["fvwm", "-f", config], env=self.env())]

        def running():
            if "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
                return True
            # fvwm has been seen to quit at start on a loaded machine: once more.
            if fvwm[0].poll() is not None and len(fvwm) < 3:
                fvwm.insert(0, self._spawn(["fvwm", "-f", config], env=self.env()))
            return False

        try:
            wait_for("fvwm", running)
        except AssertionError:
            with open(os.path.join(self.work, "fvwm.log"), errors="replace") as log:
                raise AssertionError(f"fvwm did not come up; its output:\n{log.read()[-2000:]}")

    def _start_trayer(self, strut=False):
        self._spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                     "--height", "28"] + (["--SetPartialStrut", "true"] if strut else []), env=self.env())
        wait_for("the trayer panel", lambda: self.find_tree(r'\("panel" "trayer"\)'))

    def x(self, *args, check=False):
        """Runs an X client command under `timeout` on this display."""
        return subprocess.run(["timeout", X_TIMEOUT, *args], env=self.env(), capture_output=True,
                              text=True, check=check)

    def launch(self, entry, **env):
        """Runs a desktop entry through gio. Its output goes to a file: the
        launched program inherits it and would hold a pipe open."""
        with open(os.path.join(self.work, "gio.log"), "ab") as log:
            return subprocess.run(["timeout", X_TIMEOUT, "gio", "launch", entry], env=self.env(**env),
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log).returncode

    # --- window queries -----------------------------------------------------
    def tree(self):
        """The window tree as (depth, id, text, absolute x, y, width, height)."""
        nodes = []
        geometry = re.compile(r"(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+)\s*$")
        for line in self.x("xwininfo", "-root", "-tree").stdout.splitlines():
            m = re.match(r"^(\s*)(0x[0-9a-f]+) (.*)$", line)
            g = geometry.search(line)
            if m and g:
                nodes.append((len(m.group(1)), int(m.group(2), 16), m.group(3), int(g.group(3)),
                              int(g.group(4)), int(g.group(1)), int(g.group(2))))
        return nodes

    def find_tree(self, pattern, inside=None):
        """Windows whose line matches `pattern`, optionally below a window matching `inside`."""
        found, parent_depth = [], None
        for node in self.tree():
            depth, text = node[0], node[2]
            if parent_depth is not None and depth <= parent_depth:
                parent_depth = None
            if inside and parent_depth is None and re.search(inside, text):
                parent_depth = depth
                continue
            if (not inside or parent_depth is not None) and re.search(pattern, text):
                found.append(node)
        return found

    def tray_icons(self, program_class="httpserver"):
        """The program's icon windows embedded in the trayer panel."""
        return self.find_tree(rf'\("{program_class}" "{program_class}"\)', inside=r'\("panel" "trayer"\)')

    def search(self, name=MAIN_TITLE, visible=False):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
        return [int(w) for w in self.x(*args).stdout.split()]

    def map_state(self, window):
        m = re.search(r"Map State: (\w+)", self.x("xwininfo", "-id", str(window)).stdout)
        return m.group(1) if m else None

    def geometry(self, window):
        """Absolute x, y, width and height of a window."""
        info = self.x("xwininfo", "-id", str(window)).stdout
        keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        return tuple(int(re.search(rf"{k}:\s+(-?\d+)", info).group(1)) for k in keys)

    def wm_state(self, window):
        """Normal, Iconic or Withdrawn as the window manager set it; None when unset."""
        m = re.search(r"window state: (\w+)", self.x("xprop", "-id", str(window), "WM_STATE").stdout)
        return m.group(1) if m else None

    def click(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), "click", "1", check=True)

    def click_tray_icon(self, button=1):
        icons = wait_for("the tray icon", self.tray_icons)
        _, _, _, x, y, w, h = icons[0]
        self.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", str(button), check=True)

    def popups(self, program_class="httpserver"):
        """The program's visible windows that the window manager does not
        frame (menus, tooltips): children of the root with the program's class."""
        return [node for node in self.tree()
                if node[0] == 5 and f'("{program_class}" "{program_class}")' in node[2]
                and self.map_state(node[1]) == "IsViewable"]

    def stop(self):
        for proc in reversed(self.procs):
            try:
                stop_pid(proc, timeout=10)
            except AssertionError:
                pass
        self.procs.clear()
        shutil.rmtree(self.work, ignore_errors=True)


class Program:
    """A copy of the program in a folder of its own (its path holds a space),
    with its INI file, a private runtime folder for the single-instance lock,
    a private autostart folder and a log folder for the daily log files."""

    def __init__(self, exe, settings=None):
        self.home = tempfile.mkdtemp(prefix="wb-desktop-")
        self.folder = os.path.join(self.home, "prog dir")
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, "httpserver")
        try:
            os.link(exe, self.exe)
        except OSError:
            shutil.copy2(exe, self.exe)
        self.web = os.path.join(self.folder, "Web")
        self.logs = os.path.join(self.home, "Log")
        self.runtime = os.path.join(self.home, "runtime")
        self.config = os.path.join(self.home, "config")
        for d in (self.web, self.logs):
            os.makedirs(d)
        os.makedirs(self.runtime, mode=0o700)
        values = {"BindIP": "127.0.0.1", "BindPort": "0", "SiteRoot": self.web, "ShowLog": "1",
                  "LogToFile": "1", "LogFilePath": self.logs}
        values.update(settings or {})
        with open(self.exe + ".ini", "w", encoding="utf-8") as f:
            f.write("[Application]\n" + "".join(f"{k}={v}\n" for k, v in values.items()))
        self.proc = None

    def own_env(self):
        """The environment variables that keep this copy to itself."""
        return dict(XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=self.config, LANG="C.UTF-8",
                    LSAN_OPTIONS=LSAN_OPTIONS)

    def env(self, session):
        # With a display the log is not echoed to stderr: it is read from
        # the daily log file instead.
        return session.env(**self.own_env())

    def start(self, session, *args):
        with open(os.path.join(self.home, "stderr.log"), "ab") as stderr:
            self.proc = subprocess.Popen([self.exe, *args], env=self.env(session), cwd=self.home,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        return self.proc

    def log_lines(self):
        lines = []
        for name in sorted(os.listdir(self.logs)):
            with open(os.path.join(self.logs, name), encoding="utf-8", errors="replace") as f:
                lines += [line.rstrip("\r\n").split("\t", 1)[-1] for line in f]
        return lines

    def wait_listening(self, timeout=15.0):
        """Waits for the start line in the log file; returns the port."""
        def probe():
            for line in self.log_lines():
                m = START_LINE.search(line)
                if m:
                    return int(m.group(2))
            return None
        return wait_for("the service start line in the log file", probe, timeout)

    def stop(self):
        return stop_pid(self.proc) if self.proc else None

    def cleanup(self):
        try:
            if self.proc:
                stop_pid(self.proc)
        finally:
            shutil.rmtree(self.home, ignore_errors=True)


def alive(pid):
    """True while `pid` runs (a zombie no longer counts)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def pids_of(exe):
    """PIDs of live processes running the program file `exe`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != exe:
                continue
        except OSError:
            continue
        if alive(int(entry)):
            found.append(int(entry))
    return found


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


def stop_foreign_pid(pid, timeout=15.0):
    """Stops a process this test did not fork (one a launcher started)."""
    os.kill(pid, signal.SIGTERM)
    try:
        wait_for(f"process {pid} to end", lambda: not alive(pid), timeout)
    except AssertionError:
        os.kill(pid, signal.SIGKILL)
        raise
