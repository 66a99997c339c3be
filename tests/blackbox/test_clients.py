# SPDX-License-Identifier: MIT
"""Black-box tests with real clients (curl, wget, Python's http.client and
urllib): request bodies in every framing, a clean close after large answers,
names on disk that are not UTF-8, links out of the web root, the log file's
text and Last-Modified in a daylight-saving zone."""
import calendar
import email.utils
import html
import http.client
import os
import re
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

from harness import Program, raw_exchange, split_response

EXE = os.environ.get("WB_PROGRAM") or sys.argv.pop(1)
PREFIX = r"127\.0\.0\.1:\d+ "

# Names that are legal on Linux but not UTF-8, or end in a full stop.
ODD_NAMES = {
    b"\xe9t\xe9s.txt": b"latin-1 etes",           # Latin-1
    b"Stra\xdfe.txt": b"latin-1 strasse",         # Latin-1
    b"\xd6\xd0\xce\xc4.txt": b"gbk zhongwen",     # GBK, as unzip leaves it
    b"end.": b"trailing dot file",
    b"dir./inner.txt": b"inside a trailing-dot folder",
    b"dir./\xe9.txt": b"latin-1 inside a trailing-dot folder",
    b"plain.txt": b"plain ascii",
}


def param_text(page):
    """The parameter text a virtual document page shows."""
    m = re.search(r"<p>参数：(.*?)</p>", page, re.S)
    return html.unescape(m.group(1)) if m else None


class Clients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prog = Program(EXE, settings={"FileBrow": "1"}, virtual={"/demo": "Demo.App"})
        web = os.fsencode(cls.prog.web)
        site = os.path.join(web, b"site")
        for name, data in ODD_NAMES.items():
            path = os.path.join(site, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        cls.five = os.urandom(5_000_000)
        with open(os.path.join(web, b"five.bin"), "wb") as f:
            f.write(cls.five)
        with open(os.path.join(web, b"small.txt"), "wb") as f:
            f.write(b"small")
        cls.prog.start("-s", "-m")

    @classmethod
    def tearDownClass(cls):
        cls.prog.cleanup()

    def curl(self, *args):
        return subprocess.run(["curl", "-sS", *args], capture_output=True, check=True, timeout=60)

    # ---------------------------------------------------------------- bodies

    # The program shows no request body anywhere; what it answers shows how
    # the body was framed: at once (not after the client gave up), and 413
    # only when the decoded chunks pass the 8 MiB bound.

    def test_curl_chunked_and_length_less_posts_are_answered(self):
        url = self.prog.url("/demo")
        code = ["-o", os.devnull, "-w", "%{http_code}"]
        out = self.curl(*code, "-H", "Transfer-Encoding: chunked", "--data-binary", "a=1&b=2", url)
        self.assertEqual(out.stdout, b"200")
        big = os.path.join(self.prog.home, "big-form.bin")
        with open(big, "wb") as f:
            f.write(b"v" * (8 * 1024 * 1024 + 512 * 1024))
        out = self.curl(*code, "-H", "Transfer-Encoding: chunked", "--data-binary", "@" + big, url)
        self.assertEqual(out.stdout, b"413")
        self.prog.wait_log("异常 EHtHTTPRequestEntityTooLarge")
        # A POST without any length has an empty body; it is answered, not
        # held until the client gives up.
        out = self.curl("-X", "POST", url + "?q=1").stdout
        self.assertEqual(param_text(out.decode()), "q=1")
        raw = raw_exchange(self.prog.port, b"POST /demo HTTP/1.1\r\n\r\n")
        self.assertIn(b" 200 ", raw[:20])

    def test_python_chunked_bodies(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.prog.port, timeout=10)
        # An iterable without a length goes out chunked.
        conn.request("POST", "/demo?via=http.client", body=iter([b"x=", b"1", b"", b"&y=2"]))
        resp = conn.getresponse()
        self.assertEqual(resp.status, 200)
        self.assertEqual(param_text(resp.read().decode()), "via=http.client")
        conn.close()

        req = urllib.request.Request(self.prog.url("/demo?via=urllib"), data=iter([b"u=", b"v"]),
                                     method="POST")
        with urllib.request.urlopen(req, timeout=10) as resp:
            self.assertEqual(resp.status, 200)
            self.assertEqual(param_text(resp.read().decode()), "via=urllib")

    def test_expect_100_continue_of_a_two_megabyte_body(self):
        body = os.path.join(self.prog.home, "two.bin")
        with open(body, "wb") as f:
            f.write(b"k=" + b"v" * (2 * 1024 * 1024))
        # curl asks for 100 Continue before a body this large; a long
        # expect100 time-out makes a server that never answers it hang here.
        done = self.curl("-v", "-o", os.devnull, "-w", "%{http_code}", "--expect100-timeout", "300",
                         "--data-binary", "@" + body, self.prog.url("/demo"))
        self.assertEqual(done.stdout, b"200")
        self.assertIn(b"< HTTP/1.1 100 Continue", done.stderr)

    def test_framing_refusals(self):
        for request, status in (
                (b"POST /demo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc", b" 400 "),
                (b"POST /demo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", b" 501 "),
                (b"POST /demo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", b" 400 "),
                (b"POST /demo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", b" 400 "),
                (b"POST /demo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n900000\r\n", b" 413 "),
                (b"POST /demo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 99999999\r\n\r\n",
                 b" 413 ")):
            with self.subTest(request=request):
                raw = raw_exchange(self.prog.port, request)
                self.assertIn(status, raw.split(b"\r\n")[0])
                self.assertNotIn(b"100 Continue", raw)

    # ---------------------------------------------------------------- close

    def test_pipelined_get_after_a_large_file_gets_the_file_whole(self):
        with socket.create_connection(("127.0.0.1", self.prog.port), timeout=30) as s:
            s.sendall(b"GET /five.bin HTTP/1.1\r\n\r\n")
            got = [s.recv(65536)]
            time.sleep(0.2)
            s.sendall(b"GET /small.txt HTTP/1.1\r\n\r\n")
            while True:
                chunk = s.recv(65536)  # a reset raises here and fails the test
                if not chunk:
                    break
                got.append(chunk)
        status, headers, body, _ = split_response(b"".join(got))
        self.assertIn(" 200 ", status)
        self.assertEqual(headers["content-length"], "5000000")
        self.assertEqual(len(body), 5_000_000)
        self.assertEqual(body, self.five)

    # ---------------------------------------------------------------- names

    def test_wget_mirror_reaches_every_listed_file(self):
        mirror = os.path.join(self.prog.home, "mirror")
        os.makedirs(mirror)
        subprocess.run(["wget", "-q", "-m", "-np", "-e", "robots=off", "-P", mirror,
                        self.prog.url("/site/")], timeout=120)
        fetched = set()
        for root, _, files in os.walk(os.fsencode(mirror)):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    fetched.add(f.read())
        for name, data in ODD_NAMES.items():
            with self.subTest(name=name):
                self.assertIn(data, fetched)

    def test_links_out_of_the_web_root(self):
        web = self.prog.web
        outside = os.path.join(self.prog.home, "outside.txt")
        with open(outside, "w") as f:
            f.write("outside")
        links = os.path.join(web, "links")
        os.makedirs(links)
        os.symlink("/", os.path.join(links, "rootlink"))
        os.symlink(outside, os.path.join(links, "out.txt"))
        os.symlink("../small.txt", os.path.join(links, "in.txt"))
        for path, status in (("/links/rootlink/etc/passwd", 404), ("/links/rootlink/", 404),
                             ("/links/out.txt", 404), ("/links/in.txt", 200)):
            with self.subTest(path=path):
                raw = raw_exchange(self.prog.port, f"GET {path} HTTP/1.1\r\n\r\n".encode())
                self.assertIn(f" {status} ".encode(), raw.split(b"\r\n")[0])
        page = self.curl(self.prog.url("/links/")).stdout.decode()
        self.assertIn("in.txt", page)
        self.assertNotIn("rootlink", page)
        self.assertNotIn("out.txt", page)


class Zones(unittest.TestCase):
    def test_last_modified_is_exact_in_both_seasons(self):
        prog = Program(EXE)
        base_env = prog.env
        prog.env = lambda: {**base_env(), "TZ": "Europe/Berlin"}
        stamps = {"summer.txt": (2020, 7, 1, 12, 0, 0), "winter.txt": (2020, 1, 15, 12, 0, 0)}
        for name, parts in stamps.items():
            path = os.path.join(prog.web, name)
            with open(path, "w") as f:
                f.write(name)
            when = calendar.timegm(parts + (0, 0, 0))
            os.utime(path, (when, when))
        try:
            prog.start("-s", "-m")
            for name, parts in stamps.items():
                with self.subTest(name=name):
                    _, headers, _, _ = split_response(
                        raw_exchange(prog.port, f"GET /{name} HTTP/1.1\r\n\r\n".encode()))
                    expected = email.utils.formatdate(calendar.timegm(parts + (0, 0, 0)), usegmt=True)
                    self.assertEqual(headers["last-modified"], expected)
        finally:
            prog.cleanup()


class LogText(unittest.TestCase):
    def test_log_file_is_strict_utf8_after_bytes_that_are_not(self):
        prog = Program(EXE, settings={"LogToFile": "1"})
        logdir = os.path.join(prog.home, "Log")
        os.makedirs(logdir)
        try:
            prog.start("-s", "-m")
            raw_exchange(prog.port, b"GET /%ff%fe.txt HTTP/1.1\r\n\r\n")
            raw_exchange(prog.port, b"GET /\xff\xfe\xe9.txt HTTP/1.1\r\n\r\n")
            # A TLS hello sent to the plain port.
            raw_exchange(prog.port, bytes.fromhex("160301007a0100007603031a2b3c") + b"\r\n\r\n")
            prog.wait_log(re.compile(PREFIX + r"GET /%FF%FE\.txt，404"))
            prog.stop()
            (name,) = os.listdir(logdir)
            with open(os.path.join(logdir, name), "rb") as f:
                text = f.read().decode("utf-8")  # strict: fails on any bad byte
            self.assertIn("GET /%FF%FE.txt，404", text)
            self.assertNotIn("\ufffd", text)
        finally:
            prog.cleanup()


if __name__ == "__main__":
    unittest.main()
