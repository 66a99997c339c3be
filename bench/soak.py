# SPDX-License-Identifier: MIT
"""Soak test: mixed traffic against the program for a while, sampling its
RSS, thread count, open descriptors and log lines every 10 seconds.

Fails when a resource keeps growing (the last third of the samples above the
first third by more than a small slack) or when log lines are missing: every
connection a client opened must show up as exactly one connect and one
disconnect line in the log file.
"""
import argparse
import os
import random
import socket
import sys
import tempfile
import threading
import time

import bench

VIRTUAL = "/soak-virtual"


def count_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def connect(port, counter):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    counter()
    return s


def exchange(port, raw, read=True, close_after=None, counter=lambda: None):
    """Sends raw bytes on a new connection; optionally reads the answer (or only
    close_after bytes of it, then vanishes)."""
    with connect(port, counter) as s:
        s.sendall(raw)
        got = 0
        while read:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += len(chunk)
            if close_after is not None and got >= close_after:
                break
        return got


def get(path, extra=""):
    return f"GET {path} HTTP/1.1\r\nHost: soak\r\n{extra}\r\n".encode()


class Traffic:
    def __init__(self, port, stop):
        self.port, self.stop = port, stop
        self.connections = 0
        self.failures = 0
        self.lock = threading.Lock()

    def count(self):
        with self.lock:
            self.connections += 1

    def action(self, rnd):
        p = self.port

        def exchange(port, raw, **kw):
            return globals()["exchange"](port, raw, counter=self.count, **kw)
        kind = rnd.randrange(9)
        if kind == 0:
            exchange(p, get("/f1k.bin"))
        elif kind == 1:
            exchange(p, get("/f100k.bin", "Range: bytes=1000-1999\r\n"))
        elif kind == 2:
            exchange(p, get("/dir5000/"))
        elif kind == 3:
            exchange(p, get(VIRTUAL + "?a=1&b=%3Cx%3E"))
        elif kind == 4:  # garbage
            exchange(p, bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 300))) + b"\r\n\r\n")
        elif kind == 5:  # vanishes mid-header
            exchange(p, b"GET /f1k.bin HTTP/1.1\r\nHost: so", read=False)
        elif kind == 6:  # vanishes mid-file
            exchange(p, get("/big256.bin"), close_after=256 * 1024)
        elif kind == 7:  # idle for a while, then closes
            with connect(p, self.count):
                self.stop.wait(rnd.uniform(0.5, 3.0))
        else:  # missing document and refused path
            exchange(p, get(rnd.choice(["/missing.txt", "/a/../../etc/passwd", "/中文文件.txt"])))

    def worker(self, seed):
        rnd = random.Random(seed)
        while not self.stop.is_set():
            try:
                self.action(rnd)
            except OSError:
                with self.lock:
                    self.failures += 1


def log_counts(folder):
    connects = disconnects = 0
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                text = line.rstrip("\n")
                if text.endswith(" 断开连接"):
                    disconnects += 1
                elif text.endswith(" 连接"):
                    connects += 1
    return connects, disconnects


def grows(samples, slack):
    third = max(1, len(samples) // 3)
    return max(samples[-third:]) > max(samples[:third]) + slack


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--clients", type=int, default=16)
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="wb-soak-")
    www = bench.make_fixture(root)
    logdir = os.path.join(root, "log")
    os.makedirs(logdir)
    server = bench.start_program(args.program, root, www)
    # Log to file as well, with a virtual document: restart with those settings.
    server.stop()
    ini = os.path.join(root, "prog", "httpserver.ini")
    with open(ini, "a", encoding="utf-8") as f:
        f.write(f"[Virtual]\n{VIRTUAL}=Soak.Application\n")
    text = open(ini, encoding="utf-8").read().replace("LogToFile=0", f"LogToFile=1\nLogFilePath={logdir}")
    open(ini, "w", encoding="utf-8").write(text)
    server = bench.Server("program", [os.path.join(root, "prog", "httpserver"), "-s", "-m"], server.port,
                          env={**{k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")},
                               "XDG_RUNTIME_DIR": os.path.join(root, "prog"),
                               "XDG_CONFIG_HOME": os.path.join(root, "prog", "config")},
                          cwd=os.path.join(root, "prog"), log=os.path.join(root, "program.log"))
    pid = server.proc.pid
    idle_threads, idle_fds = bench.threads([pid]), count_fds(pid)

    stop = threading.Event()
    traffic = Traffic(server.port, stop)
    workers = [threading.Thread(target=traffic.worker, args=(i,)) for i in range(args.clients)]
    for w in workers:
        w.start()
    rss, thr, fds = [], [], []
    end = time.monotonic() + args.minutes * 60
    try:
        while time.monotonic() < end:
            time.sleep(min(10, max(0.1, end - time.monotonic())))
            rss.append(bench.rss_mib([pid]))
            thr.append(bench.threads([pid]))
            fds.append(count_fds(pid))
            print(f"{len(rss) * 10:5d}s rss {rss[-1]:7.1f} MiB  threads {thr[-1]:4d}  fds {fds[-1]:4d}  "
                  f"connections {traffic.connections}", flush=True)
    finally:
        stop.set()
        for w in workers:
            w.join()
    time.sleep(bench.WORKER_LINGER_SECONDS + 3)  # parked workers end
    after_threads, after_fds = bench.threads([pid]), count_fds(pid)
    server.stop()  # the stop line is written, the log file closed
    connects, disconnects = log_counts(logdir)

    problems = []
    if grows(rss, slack=8):
        problems.append("RSS keeps growing")
    if grows(fds, slack=32) or after_fds > idle_fds + 4:
        problems.append(f"descriptors: idle {idle_fds}, after load {after_fds}")
    if after_threads > idle_threads + 4:
        problems.append(f"threads: idle {idle_threads}, after load {after_threads}")
    # bench.Server waits for the port with one connection of its own, which
    # the log counts like every other.
    expected = traffic.connections + 1
    if not (connects == disconnects == expected):
        problems.append(f"log lines: {expected} connections (with the readiness probe), "
                        f"{connects} connect lines, {disconnects} disconnect lines")
    print(f"\n{traffic.connections} connections ({traffic.failures} failed on the client side); "
          f"log: {connects} connect / {disconnects} disconnect lines")
    if problems:
        print("SOAK FAILED: " + "; ".join(problems))
        sys.exit(1)
    print("soak passed: RSS, threads and descriptors flat; no log line lost")


if __name__ == "__main__":
    main()
