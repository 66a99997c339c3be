# SPDX-License-Identifier: MIT
"""Measures how the program stands hostile clients and prints one table.

Every case starts the program afresh in a folder of its own (settings file,
web root), runs clients from this process and stops the program by its PID.
Time-outs are set short in the settings file (--read-timeout, --send-timeout)
so that the slow-client cases end quickly; their limits scale with them.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1024 * 1024
START = re.compile(r"HTTP 侦听启动在 [\d.]+:(\d+) \[(\d+)\]")


class Program:
    def __init__(self, exe, settings, stderr_to=None, prlimit=None):
        self.home = tempfile.mkdtemp(prefix="wb-hostile-")
        self.web = os.path.join(self.home, "Web")
        os.makedirs(self.web)
        self.exe = os.path.join(self.home, "httpserver")
        shutil.copy2(exe, self.exe)
        values = {"BindIP": "127.0.0.1", "BindPort": "0", "SiteRoot": self.web, "ShowLog": "1"}
        values.update(settings)
        with open(self.exe + ".ini", "w", encoding="utf-8") as f:
            f.write("[Application]\n" + "".join(f"{k}={v}\n" for k, v in values.items()))
        with open(os.path.join(self.web, "a.txt"), "wb") as f:
            f.write(b"a" * 1024)
        with open(os.path.join(self.web, "big.bin"), "wb") as f:
            f.truncate(200 * MIB)
        self.log_path = os.path.join(self.home, "stderr.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.home, XDG_CONFIG_HOME=self.home, LANG="C.UTF-8")
        args = [self.exe, "-s"]
        if prlimit:
            args = ["prlimit", f"--nofile={prlimit}", "--"] + args
        self.stderr = stderr_to if stderr_to is not None else open(self.log_path, "wb")
        self.proc = subprocess.Popen(args, env=env, cwd=self.home, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr)
        self.port = None

    def wait_started(self, text_source=None):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            text = text_source() if text_source else self.log()
            m = START.search(text)
            if m:
                self.port = int(m.group(1))
                self.cap = int(m.group(2))
                return self
            time.sleep(0.05)
        raise RuntimeError("the program did not start:\n" + self.log())

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def status(self, field):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def request(port, data=b"GET /a.txt HTTP/1.0\r\n\r\n", timeout=10):
    start = time.monotonic()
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
    raw = b"".join(chunks)
    return raw.split(b"\r\n", 1)[0].decode("latin-1"), (time.monotonic() - start) * 1000


def open_idle(port, count):
    socks = []
    for _ in range(count):
        s = socket.socket()
        s.settimeout(5)
        s.connect(("127.0.0.1", port))
        socks.append(s)
    return socks


def case_idle(exe, soft_hard):
    prog = Program(exe, {}, prlimit=soft_hard).wait_started()
    try:
        idle = open_idle(prog.port, 1100)
        time.sleep(1.0)
        # Connections over the cap get 503 at once; note how fast.
        refused, slow = 0, 0
        for s in idle:
            s.setblocking(False)
        deadline = time.monotonic() + 0.1
        pending = list(idle)
        while pending and time.monotonic() < deadline:
            rest = []
            for s in pending:
                try:
                    data = s.recv(4096)
                    if data.startswith(b"HTTP/1.1 503"):
                        refused += 1
                except BlockingIOError:
                    rest.append(s)
                except OSError:
                    pass
            pending = rest
        busy_lines_before = prog.log().count("EHtServerBusy")
        if refused:
            for s in idle:
                s.close()
            time.sleep(1.0)
        status, ms = request(prog.port)
        if not refused:
            for s in idle:
                s.close()
        time.sleep(0.5)
        lines = prog.log().count("EHtServerBusy") + prog.log().count("HTTP 侦听异常 EHtSocketError")
        return [
            (f"idle 1100, nofile {soft_hard}: cap", str(prog.cap) if prog.cap else
             "0 (derived)", ""),
            (f"idle 1100, nofile {soft_hard}: 503 within 100 ms", str(refused), ""),
            (f"idle 1100, nofile {soft_hard}: normal request", f"{status[9:12]} in {ms:.1f} ms",
             "< 100 ms" if not refused else "answered"),
            (f"idle 1100, nofile {soft_hard}: log lines about it", str(lines), "a few"),
        ]
    finally:
        prog.stop()


def case_slow_headers(exe, read_timeout):
    prog = Program(exe, {"ReadTimeout": read_timeout}).wait_started()
    try:
        idle_threads = prog.status("Threads")
        socks = open_idle(prog.port, 200)
        start = time.monotonic()
        open_socks = list(socks)
        i = 0
        text = b"GET /a.txt HTTP/1.1\r\nHost: x\r\n" + b"X-Pad: " + b"p" * 200
        while open_socks and time.monotonic() - start < read_timeout + 30:
            still = []
            for s in open_socks:
                try:
                    s.send(text[i % len(text):i % len(text) + 1])
                    still.append(s)
                except OSError:
                    s.close()
            open_socks = still
            i += 1
            time.sleep(1.0)
        took = time.monotonic() - start
        for s in open_socks:
            s.close()
        # Finished workers park for ten seconds before they end.
        end = time.monotonic() + 20
        while prog.status("Threads") > idle_threads and time.monotonic() < end:
            time.sleep(0.5)
        return [("200 clients, 1 header byte/s: all closed after", f"{took:.1f} s",
                 f"<= {read_timeout + 5} s"),
                ("200 clients, 1 header byte/s: threads idle/after",
                 f"{idle_threads}/{prog.status('Threads')}", "back to idle")]
    finally:
        prog.stop()


def case_non_readers(exe, send_timeout):
    prog = Program(exe, {"SendTimeout": send_timeout}).wait_started()
    try:
        socks = []
        for _ in range(20):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", prog.port))
            s.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
            socks.append(s)
        start = time.monotonic()
        while time.monotonic() - start < send_timeout + 30:
            if prog.log().count("EHtSendTimeout") >= 20:
                break
            time.sleep(0.2)
        took = time.monotonic() - start
        for s in socks:
            s.close()
        return [("20 clients never reading 200 MiB: all closed after", f"{took:.1f} s",
                 f"<= {send_timeout + 5} s")]
    finally:
        prog.stop()


def case_bodies(exe):
    prog = Program(exe, {}).wait_started()
    try:
        time.sleep(0.5)
        idle_rss = prog.status("VmRSS")
        peak = [idle_rss]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                peak[0] = max(peak[0], prog.status("VmRSS"))
                time.sleep(0.01)

        sampler = threading.Thread(target=sample)
        sampler.start()
        body = b"b" * (8 * MIB - 1)
        answers = []

        def post():
            try:
                answers.append(request(prog.port, b"POST /a.txt HTTP/1.1\r\nContent-Length: "
                                       + str(len(body)).encode() + b"\r\n\r\n" + body,
                                       timeout=60)[0][9:12])
            except OSError as e:
                answers.append(type(e).__name__)

        posts = [threading.Thread(target=post) for _ in range(30)]
        for t in posts:
            t.start()
        for t in posts:
            t.join()
        peak_posts = peak[0]
        time.sleep(0.5)
        base = prog.status("VmRSS")
        peak[0] = base
        with socket.create_connection(("127.0.0.1", prog.port)) as s:
            s.sendall(b"POST /a.txt HTTP/1.1\r\n\r\n")
            try:
                for _ in range(12 * 16):
                    s.sendall(b"x" * 65536)
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            try:
                while s.recv(65536):
                    pass
            except OSError:
                pass
        time.sleep(0.2)
        stop.set()
        sampler.join()
        counts = {a: answers.count(a) for a in sorted(set(answers))}
        return [("30 x 8 MiB POST: peak RSS growth", f"{(peak_posts - idle_rss) / 1024:.1f} MiB",
                 "<= 80 MiB"),
                ("30 x 8 MiB POST: answers", " ".join(f"{k}x{v}" for k, v in counts.items()), ""),
                ("12 MiB POST without length: peak growth", f"{(peak[0] - base) / 1024:.1f} MiB",
                 "<= 9 MiB")]
    finally:
        prog.stop()


def case_stalled_stderr(exe, count):
    r, w = os.pipe()
    prog = Program(exe, {}, stderr_to=w)
    os.close(w)
    os.set_blocking(r, False)
    got = b""

    def text():
        nonlocal got
        try:
            got += os.read(r, 1 << 20)
        except BlockingIOError:
            pass
        return got.decode("utf-8", "replace")

    try:
        prog.wait_started(text)
        ok = 0
        start = time.monotonic()
        for _ in range(count):
            try:
                if request(prog.port, timeout=5)[0].startswith("HTTP/1.1 200"):
                    ok += 1
            except OSError:
                pass
        took = time.monotonic() - start
        return [(f"stderr never read: {count} sequential requests answered", str(ok),
                 f"{count} ({took:.1f} s)")]
    finally:
        prog.stop()
        os.close(r)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--read-timeout", type=int, default=10)
    parser.add_argument("--send-timeout", type=int, default=10)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    exe = os.path.abspath(args.program)
    cases = {
        "idle": lambda: case_idle(exe, "1024:4096") + case_idle(exe, "1024:1024"),
        "slow": lambda: case_slow_headers(exe, args.read_timeout),
        "nonread": lambda: case_non_readers(exe, args.send_timeout),
        "bodies": lambda: case_bodies(exe),
        "stderr": lambda: case_stalled_stderr(exe, 10000),
    }
    rows = []
    for name, run in cases.items():
        if args.only and name not in args.only.split(","):
            continue
        rows += run()
        print(f"  {name} done", file=sys.stderr)
    width = max(len(r[0]) for r in rows)
    print(f"{'case'.ljust(width)} | {'measured'.ljust(16)} | goal")
    for case, value, goal in rows:
        print(f"{case.ljust(width)} | {value.ljust(16)} | {goal}")


if __name__ == "__main__":
    main()
