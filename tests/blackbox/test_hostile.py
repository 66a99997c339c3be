# SPDX-License-Identifier: MIT
"""Black-box tests of the program against hostile and careless clients:
time-outs, the connection cap, body memory and a stalled standard error,
each with short limits set through the settings file."""
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

from harness import Program, raw_exchange, split_response

EXE = os.environ.get("WB_PROGRAM") or sys.argv.pop(1)


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=10)


def read_all(sock):
    chunks = []
    while True:
        try:
            chunk = sock.recv(65536)
        except (ConnectionResetError, socket.timeout):
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def closed_by_server(sock, within):
    """True when the server ends the connection within `within` seconds."""
    sock.settimeout(within)
    try:
        while sock.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def sanitized(pid):
    """Whether the program runs under AddressSanitizer, whose quarantine keeps
    freed memory resident: its RSS says nothing about the program's own."""
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" in f.read()


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class HostileTest(unittest.TestCase):
    settings = {}

    def setUp(self):
        self.prog = Program(EXE, settings=self.settings)
        with open(os.path.join(self.prog.web, "a.txt"), "wb") as f:
            f.write(b"a" * 1000)
        self.prog.start("-s")

    def tearDown(self):
        self.prog.cleanup()

    def get(self, path="/a.txt"):
        return split_response(raw_exchange(self.prog.port, f"GET {path} HTTP/1.0\r\n\r\n".encode()))


class TimeOuts(HostileTest):
    settings = {"ReadTimeout": "1", "SendTimeout": "1"}

    def test_silent_and_dribbling_clients_are_ended_with_a_read_time_out(self):
        for label, dribble in (("silent", False), ("dribbling", True)):
            with self.subTest(label):
                before = len([x for x in self.prog.log_lines() if "EHtReadTimeout" in x])
                with connect(self.prog.port) as s:
                    s.sendall(b"GET /a.txt HTTP/1.1\r\n")
                    if dribble:
                        # A byte every 0.3 s keeps every single read alive: only the
                        # whole-request deadline can end it, while the bytes still come.
                        ended = False
                        for _ in range(30):
                            if closed_by_server(s, 0.3):
                                ended = True
                                break
                            try:
                                s.sendall(b"X")
                            except OSError:
                                ended = True
                                break
                        self.assertTrue(ended)
                    else:
                        self.assertTrue(closed_by_server(s, 10))
                self.prog.wait_log(re.compile(r"^127\.0\.0\.1:\d+ 异常 EHtReadTimeout，错误信息为: "
                                              r"\"Read timed out\.\"$"), count=before + 1)
        self.assertEqual(self.get()[0], "HTTP/1.1 200 OK")

    def test_a_stalled_body_is_ended(self):
        with connect(self.prog.port) as s:
            s.sendall(b"POST /a.txt HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789")
            self.assertTrue(closed_by_server(s, 10))
        self.prog.wait_log("异常 EHtReadTimeout")

    def test_a_client_that_never_reads_is_ended_with_a_send_time_out(self):
        with open(os.path.join(self.prog.web, "big.bin"), "wb") as f:
            f.truncate(64 * 1024 * 1024)
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", self.prog.port))
        with s:
            s.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
            self.prog.wait_log(re.compile(r"异常 EHtSendTimeout，错误信息为: \"Send timed out\.\"$"),
                               timeout=15)
        self.assertEqual(self.get()[0], "HTTP/1.1 200 OK")


class NoTimeOut(HostileTest):
    settings = {"ReadTimeout": "0"}

    def test_zero_waits_as_long_as_the_client(self):
        with connect(self.prog.port) as s:
            s.sendall(b"GET /a.txt HTTP/1.1\r\n")
            self.assertFalse(closed_by_server(s, 2.5))
            s.sendall(b"\r\n")
            self.assertIn(b"200 OK", read_all(s))


class ConnectionCap(HostileTest):
    settings = {"MaxConnections": "3"}

    def test_connections_over_the_cap_get_503_without_a_thread(self):
        m = [x for x in self.prog.log_lines() if x.startswith("HTTP 侦听启动在")]
        self.assertTrue(m[0].endswith("[3]"))
        idle = [connect(self.prog.port) for _ in range(3)]
        try:
            time.sleep(0.3)
            answers = [raw_exchange(self.prog.port, b"GET /a.txt HTTP/1.0\r\n\r\n") for _ in range(5)]
            for raw in answers:
                status, headers, _, _ = split_response(raw)
                self.assertEqual(status, "HTTP/1.1 503 Service Unavailable")
                self.assertEqual(headers.get("retry-after"), "5")
        finally:
            for s in idle:
                s.close()
        # Room again: served, and the run of refusals is told once with its count.
        deadline = time.monotonic() + 5
        while self.get()[0] != "HTTP/1.1 200 OK":
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        self.prog.wait_log("HTTP 侦听异常 EHtServerBusy")
        # The five refusals above, and any the wait for room met on a busy machine.
        self.prog.wait_log(re.compile(r"EHtServerBusy.*\(([4-9]|\d\d+) more times\)"))
        busy = [x for x in self.prog.log_lines() if "EHtServerBusy" in x]
        self.assertEqual(len(busy), 2)

    def test_the_descriptor_limit_is_raised_and_the_cap_derived(self):
        self.prog.stop()
        with open(self.prog.ini, encoding="utf-8") as f:
            text = f.read().replace("MaxConnections=3", "MaxConnections=0")
        with open(self.prog.ini, "w", encoding="utf-8") as f:
            f.write(text)
        exe = self.prog.exe
        self.prog.exe = "/usr/bin/prlimit"
        try:
            self.prog.start("--nofile=100:200", exe, "-s")
        finally:
            self.prog.exe = exe
        with open(f"/proc/{self.prog.proc.pid}/limits") as f:
            limits = [line for line in f if line.startswith("Max open files")][0].split()
        self.assertEqual(limits[3:5], ["200", "200"])
        # (200 - 64) / 2 = 68 connections fit; the 69th is refused.
        idle = [connect(self.prog.port) for _ in range(68)]
        try:
            time.sleep(0.5)
            status = self.get()[0]
            self.assertEqual(status, "HTTP/1.1 503 Service Unavailable")
        finally:
            for s in idle:
                s.close()


class BodyMemory(HostileTest):
    def test_an_over_long_length_is_refused_before_the_body(self):
        with connect(self.prog.port) as s:
            s.sendall(b"POST /a.txt HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n")
            status = read_all(s).split(b"\r\n")[0]
        self.assertTrue(status.startswith(b"HTTP/1.1 413 "), status)

    def test_a_chunked_body_stops_at_the_bound(self):
        base = rss_kib(self.prog.proc.pid)
        with connect(self.prog.port) as s:
            s.sendall(b"POST /a.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
            piece = b"10000\r\n" + b"x" * 65536 + b"\r\n"
            try:
                for _ in range(12 * 16):
                    s.sendall(piece)
            except OSError:
                pass
            try:
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            status = read_all(s).split(b"\r\n")[0]
        self.assertTrue(status.startswith(b"HTTP/1.1 413 "), status)
        if not sanitized(self.prog.proc.pid):
            self.assertLess(rss_kib(self.prog.proc.pid) - base, 12 * 1024)

    def test_bodies_over_the_shared_budget_get_503_before_they_are_read(self):
        # Each 8 MiB body counts twice (body and parameter text): four fill
        # the 64 MiB budget while their senders hold them barely begun.
        holders = []
        try:
            for _ in range(4):
                s = connect(self.prog.port)
                s.sendall(b"POST /a.txt HTTP/1.1\r\nContent-Length: 8388608\r\n\r\nabc")
                holders.append(s)
            time.sleep(0.5)
            with connect(self.prog.port) as s:
                s.sendall(b"POST /a.txt HTTP/1.1\r\nContent-Length: 1000\r\n\r\n")
                status, headers, _, _ = split_response(read_all(s))
            self.assertEqual(status, "HTTP/1.1 503 Service Unavailable")
            self.assertEqual(headers.get("retry-after"), "5")
            self.prog.wait_log("异常 EHtHTTPServiceUnavailable")
        finally:
            for s in holders:
                s.close()
        # The budget is given back when the bodies end.
        deadline = time.monotonic() + 5
        while True:
            with connect(self.prog.port) as s:
                s.sendall(b"POST /a.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
                status = read_all(s).split(b"\r\n")[0]
            if status.startswith(b"HTTP/1.1 405 "):
                break
            self.assertLess(time.monotonic(), deadline, status)
            time.sleep(0.1)


class StalledStderr(unittest.TestCase):
    def test_a_reader_that_stops_never_stops_serving(self):
        prog = Program(EXE)
        try:
            with open(os.path.join(prog.web, "a.txt"), "wb") as f:
                f.write(b"a")
            fifo = os.path.join(prog.home, "stderr.fifo")
            os.mkfifo(fifo)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            writer = os.open(fifo, os.O_WRONLY)
            proc = subprocess.Popen([prog.exe, "-s"], env=prog.env(), cwd=prog.home,
                                    stdout=subprocess.DEVNULL, stderr=writer)
            os.close(writer)
            try:
                # Read the start line, then never again.
                text = b""
                deadline = time.monotonic() + 20
                while b"HTTP \xe4\xbe\xa6\xe5\x90\xac\xe5\x90\xaf\xe5\x8a\xa8\xe5\x9c\xa8" not in text:
                    self.assertLess(time.monotonic(), deadline)
                    try:
                        text += os.read(reader, 65536)
                    except BlockingIOError:
                        time.sleep(0.05)
                port = int(re.search(rb":(\d+) \[", text).group(1))
                # Long paths make long log lines: far more than the pipe and the
                # echo's room hold.
                missing = b"GET /" + b"m" * 4000 + b" HTTP/1.0\r\n\r\n"
                for i in range(1000):
                    status, _, _, _ = split_response(raw_exchange(port, missing, timeout=5))
                    self.assertEqual(status, "HTTP/1.1 404 Not Found", i)
                status, _, _, _ = split_response(
                    raw_exchange(port, b"GET /a.txt HTTP/1.0\r\n\r\n", timeout=5))
                self.assertEqual(status, "HTTP/1.1 200 OK")
                # The reader comes back: the lines left out are counted in one line.
                rest = b""
                deadline = time.monotonic() + 10
                while "行日志".encode() not in rest:
                    self.assertLess(time.monotonic(), deadline, rest[-300:])
                    try:
                        rest += os.read(reader, 1 << 20)
                    except BlockingIOError:
                        time.sleep(0.05)
                self.assertRegex(rest.decode("utf-8", "replace"),
                                 r"\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t标准错误输出阻塞，丢弃了 \d+ 行日志\n")
            finally:
                proc.terminate()
                deadline = time.monotonic() + 15
                while proc.poll() is None and time.monotonic() < deadline:
                    try:
                        os.read(reader, 1 << 20)
                    except BlockingIOError:
                        time.sleep(0.05)
                if proc.poll() is None:
                    proc.kill()
                proc.wait()
                os.close(reader)
        finally:
            prog.cleanup()


if __name__ == "__main__":
    unittest.main(verbosity=2)
