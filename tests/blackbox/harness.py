# SPDX-License-Identifier: MIT
"""Runs the built program as a user would, in a folder of its own, without a
display, and reads its log from standard error."""
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

START_LINE = re.compile(r"HTTP 侦听启动在 ([\d.]+):(\d+) \[(\d+)\]")


class Program:
    """One copy of the program in its own folder, with its own INI file."""

    def __init__(self, exe, settings=None, virtual=None, web=None, name="httpserver"):
        self.home = tempfile.mkdtemp(prefix="wb-blackbox-")
        self.exe = os.path.join(self.home, name)
        try:
            os.link(exe, self.exe)
        except OSError:
            shutil.copy2(exe, self.exe)
        self.web = web or os.path.join(self.home, "Web")
        os.makedirs(self.web, exist_ok=True)
        self.runtime = os.path.join(self.home, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.config = os.path.join(self.home, "config")
        values = {"BindIP": "127.0.0.1", "BindPort": "0", "SiteRoot": self.web, "ShowLog": "1"}
        values.update(settings or {})
        lines = ["[Application]"] + [f"{k}={v}" for k, v in values.items()]
        if virtual:
            lines += ["[Virtual]"] + [f"{k}={v}" for k, v in virtual.items()]
        with open(self.ini, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = None
        self.port = None
        self.stderr_path = os.path.join(self.home, "stderr.log")

    @property
    def ini(self):
        return self.exe + ".ini"

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=self.config, LANG="C.UTF-8")
        return env

    def start(self, *args, wait_listening=True):
        starts = len([x for x in self.log_lines() if START_LINE.search(x)]) if os.path.exists(self.stderr_path) else 0
        self.stderr = open(self.stderr_path, "ab")
        self.proc = subprocess.Popen([self.exe, *args], env=self.env(), cwd=self.home,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)
        if wait_listening:
            m = self.wait_log(START_LINE, count=starts + 1)
            self.port = int(m.group(2))
        return self

    def run_once(self, *args, timeout=10):
        """Runs another start of the same program file to its end."""
        return subprocess.run([self.exe, *args], env=self.env(), cwd=self.home,
                              capture_output=True, timeout=timeout)

    def log(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_lines(self):
        return [line.split("\t", 1)[1] for line in self.log().splitlines() if "\t" in line]

    def wait_log(self, pattern, timeout=10.0, count=1):
        """Waits until `pattern` (text or regex) matched `count` log lines; returns the last match."""
        if isinstance(pattern, str):
            pattern = re.compile(re.escape(pattern))
        end = time.monotonic() + timeout
        while True:
            matches = [m for m in (pattern.search(line) for line in self.log_lines()) if m]
            if len(matches) >= count:
                return matches[count - 1]
            if time.monotonic() > end:
                raise AssertionError(f"log never showed {pattern.pattern!r}; log:\n{self.log()}")
            if self.proc and self.proc.poll() is not None:
                raise AssertionError(f"program ended ({self.proc.returncode}); log:\n{self.log()}")
            time.sleep(0.02)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def stop(self, sig=signal.SIGTERM, timeout=15):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("program did not end on " + signal.Signals(sig).name)
            finally:
                self.stderr.close()
        return self.proc.returncode if self.proc else None

    def cleanup(self):
        try:
            self.stop()
        finally:
            os.chmod(self.home, 0o755)
            shutil.rmtree(self.home, ignore_errors=True)


def raw_exchange(port, data, timeout=10.0):
    """Sends bytes on a new connection and returns everything until the close."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)


def split_response(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(": ")
        headers[name.lower()] = value
    return lines[0], headers, body, lines
