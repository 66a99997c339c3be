# SPDX-License-Identifier: MIT
"""Black-box tests of the whole program through real clients (Python's
http.client, curl, wget), started without a display as `program -s`."""
import hashlib
import html
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest
import urllib.parse

from harness import Program, raw_exchange, split_response

EXE = os.environ.get("WB_PROGRAM") or sys.argv.pop(1)
PREFIX = r"127\.0\.0\.1:\d+ "


def make_site(web):
    os.makedirs(os.path.join(web, "docs"))
    os.makedirs(os.path.join(web, "both"))
    os.makedirs(os.path.join(web, "onlyhtml"))
    os.makedirs(os.path.join(web, "empty"))
    os.makedirs(os.path.join(web, ".hidden-dir"))
    files = {
        "index.htm": b"<html>root index</html>",
        "hundred.bin": bytes(range(100)),
        "empty.txt": b"",
        "both/index.htm": b"htm wins",
        "both/index.html": b"html loses",
        "onlyhtml/index.html": b"only html",
        "docs/a.txt": b"a" * 1234,
        "docs/thousand.txt": b"t" * 1000,
        "docs/<b>.txt": b"markup name",
        "docs/a#b.txt": b"hash name",
        "docs/100%.txt": b"percent name",
        "docs/中文 名.txt": "中文内容".encode(),
        "docs/.secret": b"hidden",
        "big.bin": os.urandom(3 * 1024 * 1024 + 17),
    }
    for name, data in files.items():
        with open(os.path.join(web, name), "wb") as f:
            f.write(data)
    return files


class ServerTest(unittest.TestCase):
    settings = {"FileBrow": "1"}

    @classmethod
    def setUpClass(cls):
        cls.prog = Program(EXE, settings=cls.settings, virtual={"/demo": "Demo.App", "/blank": ""})
        cls.files = make_site(cls.prog.web)
        cls.prog.start("-s", "-m")

    @classmethod
    def tearDownClass(cls):
        cls.prog.cleanup()

    def request(self, method, path, headers=None, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.prog.port, timeout=10)
        conn.putrequest(method, path, skip_accept_encoding=True)
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        return resp, data

    def expect_log(self, method, path, text, count=1):
        pattern = PREFIX + re.escape(f"{method} {path}，{text}")
        return self.prog.wait_log(re.compile("^" + pattern + "$"), count=count)


class Outcomes(ServerTest):
    def test_whole_files_and_default_documents(self):
        cases = [  # path, body, type
            ("/", b"<html>root index</html>", "text/html"),
            ("/index.htm", b"<html>root index</html>", "text/html"),
            ("/both/", b"htm wins", "text/html"),
            ("/onlyhtml/", b"only html", "text/html"),
            ("/hundred.bin", bytes(range(100)), "application/octet-stream"),
            ("/empty.txt", b"", "text/plain"),
        ]
        for path, body, ctype in cases:
            with self.subTest(path=path):
                resp, data = self.request("GET", path)
                self.assertEqual(resp.status, 200)
                self.assertEqual(data, body)
                self.assertEqual(resp.getheader("Content-Type"), ctype)
                self.assertEqual(resp.getheader("Content-Length"), str(len(body)))
                self.assertEqual(resp.getheader("Cache-Control"), "max-age=86400")
                self.assertEqual(resp.getheader("Connection"), "close")
                self.assertEqual(resp.getheader("Server"), "QVXE HTTPServer")
                self.assertIsNotNone(resp.getheader("Last-Modified"))
                self.expect_log("GET", path, f"传送文档 {len(body)} 字节(共 {len(body)} 字节)")

    def test_refused_and_missing_paths(self):
        cases = [
            ("/a/../b", 403, "403 拒绝存取"),
            ("/a/./b", 403, "403 拒绝存取"),
            ("/a/.", 403, "403 拒绝存取"),
            ("/docs/..", 403, "403 拒绝存取"),
            ("/a.", 404, "404 该文档不存在"),  # a name ending in ".": looked up
            ("/nothing-here.txt", 404, "404 该文档不存在"),
        ]
        for path, status, text in cases:
            with self.subTest(path=path):
                raw = raw_exchange(self.prog.port, f"GET {path} HTTP/1.1\r\nHost: t\r\n\r\n".encode())
                status_line, headers, body, _ = split_response(raw)
                self.assertEqual(status_line.split(" ")[1], str(status))
                self.assertEqual(body, b"")
                self.expect_log("GET", path, text)

    def test_star_target_is_refused(self):
        raw = raw_exchange(self.prog.port, b"GET * HTTP/1.1\r\n\r\n")
        self.assertTrue(raw.startswith(b"HTTP/1.1 403 "), raw[:40])

    def test_ranges(self):
        cases = [  # header, status, body slice or None, content-range
            ("bytes=10-", 206, (10, 100), "bytes 10-99/100"),
            ("bytes=10-19", 206, (10, 20), "bytes 10-19/100"),
            ("bytes=50-200", 206, (50, 100), "bytes 50-99/100"),
            ("bytes=-30", 206, (70, 100), "bytes 70-99/100"),
            ("bytes=-500", 206, (0, 100), "bytes 0-99/100"),
            ("bytes=0-0", 200, (0, 100), None),
            ("bytes=0-", 200, (0, 100), None),
            ("bytes=50-20", 200, (0, 100), None),
            ("bytes=100-", 416, None, "bytes */100"),
            ("bytes=-0", 416, None, "bytes */100"),
        ]
        whole = bytes(range(100))
        for header, status, piece, content_range in cases:
            with self.subTest(range=header):
                resp, data = self.request("GET", "/hundred.bin", {"Range": header})
                self.assertEqual(resp.status, status)
                self.assertEqual(resp.getheader("Content-Range"), content_range)
                if piece:
                    self.assertEqual(data, whole[piece[0]:piece[1]])
                    self.assertEqual(resp.getheader("Content-Length"), str(piece[1] - piece[0]))
                else:
                    self.assertEqual(data, b"")
        self.expect_log("GET", "/hundred.bin", "416 错误的请求，上下界不正确", count=2)
        self.expect_log("GET", "/hundred.bin", "传送文档 10 字节(共 100 字节)")

    def test_head_and_other_methods_on_files(self):
        resp, data = self.request("HEAD", "/hundred.bin")
        self.assertEqual((resp.status, data), (200, b""))
        self.assertEqual(resp.getheader("Content-Length"), "100")
        self.expect_log("HEAD", "/hundred.bin", "200 响应文档类型及大小")

        raw = raw_exchange(self.prog.port, b"HEAD /index.htm HTTP/1.1\r\n\r\n")
        self.assertTrue(raw.endswith(b"\r\n\r\n"), "HEAD carried a body")

        resp, data = self.request("POST", "/hundred.bin", body=b"a=1")
        self.assertEqual((resp.status, data), (405, b""))
        self.expect_log("POST", "/hundred.bin", "405 方法不允许")

    def test_unknown_methods_get_nothing(self):
        for method, target in (("PUT", "/x"), ("OPTIONS", "*")):
            with self.subTest(method=method):
                self.assertEqual(raw_exchange(self.prog.port, f"{method} {target} HTTP/1.1\r\n\r\n".encode()), b"")
                self.prog.wait_log(re.compile(
                    "^" + PREFIX + re.escape(f"不能识别的请求，命令={method} 数据={target} 版本=HTTP/1.1") + "$"))
        self.assertEqual(raw_exchange(self.prog.port, b"GARBAGE\r\n\r\n"), b"")

    def test_folder_without_slash_redirects(self):
        resp, _ = self.request("GET", "/docs?x=1")
        self.assertEqual(resp.status, 301)
        self.assertEqual(resp.getheader("Location"), "/docs/?x=1")
        self.expect_log("GET", "/docs", "301 重定向到 /docs/?x=1")

    def test_listing(self):
        resp, data = self.request("GET", "/docs/")
        self.assertEqual(resp.status, 200)
        page = data.decode("utf-8")
        self.assertEqual(resp.getheader("Content-Length"), str(len(data)))
        self.assertIn("charset=utf-8", page)
        self.assertIn("<caption>/docs/</caption>", page)
        self.assertIn('<a href="/docs/a.txt">a.txt</a></td><td align="right">1,234</td>', page)
        self.assertIn('<td align="right">1,000</td>', page)
        self.assertIn('<a href="/docs/%3Cb%3E.txt">&lt;b&gt;.txt</a>', page)
        self.assertIn('<a href="/docs/a%23b.txt">a#b.txt</a>', page)
        self.assertIn('<a href="/docs/100%25.txt">100%.txt</a>', page)
        self.assertIn('<a href="/">..</a>', page)
        self.assertNotIn(".secret", page)
        self.assertNotIn("<b>", page)
        names = [html.unescape(n) for n in re.findall(r'<a href="[^"]*">([^<]*)</a>', page)]
        self.assertEqual(names[0], "..")
        self.assertEqual(names[1:], sorted(names[1:], key=str.lower))
        self.expect_log("GET", "/docs/", f"传送目录列表 {len(data)} 字节")

        for name in ("a#b.txt", "<b>.txt", "100%.txt", "中文 名.txt"):
            with self.subTest(link=name):
                href = "/docs/" + urllib.parse.quote(name)
                self.assertIn(f'href="{href}"', page)
                resp, body = self.request("GET", href)
                self.assertEqual((resp.status, body), (200, self.files["docs/" + name]))

        root = self.request("GET", "/empty/")[1].decode()
        self.assertIn('<a href="/">..</a>', root)

        resp, data = self.request("HEAD", "/docs/")
        self.assertEqual((resp.status, data), (200, b""))
        self.assertEqual(resp.getheader("Content-Type"), "text/html")
        resp, _ = self.request("POST", "/docs/", body=b"")
        self.assertEqual(resp.status, 405)
        self.expect_log("POST", "/docs/", "405 方法不允许")

    def test_chinese_names_in_utf8_and_gbk(self):
        name = "docs/中文 名.txt"
        for label, encoded in (("utf-8", name.encode("utf-8")), ("gbk", name.encode("gbk"))):
            with self.subTest(encoding=label):
                target = "/" + urllib.parse.quote(encoded)
                raw = raw_exchange(self.prog.port, f"GET {target} HTTP/1.1\r\n\r\n".encode())
                status_line, _, body, _ = split_response(raw)
                self.assertIn(" 200 ", status_line)
                self.assertEqual(body, self.files[name])

    def test_virtual_documents(self):
        resp, data = self.request("GET", "/DEMO?x=1&y=%3Cz%3E")
        self.assertEqual(resp.status, 200)
        self.assertEqual(resp.getheader("Content-Type"), "text/html")
        page = data.decode("utf-8")
        self.assertIn("<title>演示</title>", page)
        self.assertIn("<p>命令：GET</p><p>文档：/DEMO</p><p>参数：x=1&amp;y=%3Cz%3E</p><p>应用：Demo.App</p>", page)
        self.expect_log("GET", "/DEMO", f"从应用传送 {len(data)} 字节")
        resp, data = self.request("HEAD", "/demo")
        self.assertEqual((resp.status, data), (200, b""))
        resp, _ = self.request("GET", "/blank")
        self.assertEqual(resp.status, 404)

    def test_control_characters_do_not_forge_log_lines(self):
        raw_exchange(self.prog.port, b"GET /x%0D%0Afake\tline HTTP/1.1\r\n\r\n")
        self.prog.wait_log(re.compile(PREFIX + re.escape("GET /x%0D%0Afake%09line，404 该文档不存在")))
        self.assertFalse(any(line.startswith("fake") for line in self.prog.log().splitlines()))

    def test_handler_failure_gives_500(self):
        path = os.path.join(self.prog.web, "unreadable.txt")
        with open(path, "w") as f:
            f.write("x")
        os.chmod(path, 0)
        try:
            if os.geteuid() == 0:
                self.skipTest("root reads every file")
            resp, data = self.request("GET", "/unreadable.txt")
            self.assertEqual(resp.status, 500)
            self.assertTrue(data)
        finally:
            os.chmod(path, 0o644)


class Downloads(ServerTest):
    def test_curl_resume_and_wget(self):
        original = self.files["big.bin"]
        out = os.path.join(self.prog.home, "resumed.bin")
        with open(out, "wb") as f:
            f.write(original[:1_000_003])
        subprocess.run(["curl", "-sS", "-C", "-", "-o", out, self.prog.url("/big.bin")], check=True, timeout=60)
        with open(out, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(original).digest())

        out2 = os.path.join(self.prog.home, "wget.bin")
        subprocess.run(["wget", "-q", "-O", out2, self.prog.url("/big.bin")], check=True, timeout=60)
        with open(out2, "rb") as f:
            self.assertEqual(f.read(), original)

    def test_segmented_download(self):
        original = self.files["big.bin"]
        size = len(original)
        cuts = [0, size // 4, size // 2, 3 * size // 4, size]
        pieces = []
        for first, end in zip(cuts, cuts[1:]):
            resp, data = self.request("GET", "/big.bin", {"Range": f"bytes={first}-{end - 1}"})
            self.assertEqual(resp.status, 206)
            self.assertEqual(resp.getheader("Content-Range"), f"bytes {first}-{end - 1}/{size}")
            pieces.append(data)
        self.assertEqual(b"".join(pieces), original)

    def test_clients_that_vanish_leave_the_server_serving(self):
        port = self.prog.port
        partials = [
            b"GET /index.htm HTTP/1.1\r\nHost: x",                                   # mid-header
            b"GET /index.h",                                                          # mid-request line
            b"POST /docs/a.txt HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly-some",     # mid-body
        ]
        for data in partials:
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(data)
        with socket.create_connection(("127.0.0.1", port)) as s:  # mid-file
            s.sendall(b"GET /big.bin HTTP/1.1\r\n\r\n")
            s.recv(1000)
        self.prog.wait_log("异常 EHtConnClosedGracefully，错误信息为: \"Connection Closed Gracefully.\"", count=3)
        resp, data = self.request("GET", "/hundred.bin")
        self.assertEqual((resp.status, data), (200, bytes(range(100))))

    def test_concurrent_requests_each_leave_one_line(self):
        import concurrent.futures
        before = len([line for line in self.prog.log_lines() if "GET /docs/a.txt，传送文档" in line])
        with concurrent.futures.ThreadPoolExecutor(32) as pool:
            results = list(pool.map(lambda _: self.request("GET", "/docs/a.txt")[1], range(300)))
        self.assertTrue(all(r == b"a" * 1234 for r in results))
        self.expect_log("GET", "/docs/a.txt", "传送文档 1234 字节(共 1234 字节)", count=before + 300)


class LifeCycle(unittest.TestCase):
    def test_second_start_of_the_same_file_ends_at_once(self):
        prog = Program(EXE)
        try:
            prog.start("-s", "-m")
            second = prog.run_once("-s", "-m", timeout=10)
            self.assertEqual(second.returncode, 0)
            self.assertEqual(prog.proc.poll(), None)
            other = Program(EXE)  # a copy in another folder runs beside it
            try:
                other.start("-s", "-m")
                self.assertNotEqual(other.port, prog.port)
            finally:
                other.cleanup()
        finally:
            prog.cleanup()

    def test_sigterm_stops_saves_and_releases(self):
        prog = Program(EXE, settings={"BindPort": "0", "FileBrow": "yes", "LogToFile": "0x10"})
        try:
            prog.start("-s", "-m")
            self.assertEqual(prog.stop(), 0)
            self.assertIn("HTTP 侦听停止.", prog.log_lines())
            with open(prog.ini, encoding="utf-8") as f:
                ini = f.read()
            self.assertIn("FileBrow=0", ini)     # "yes" is no number: the default
            self.assertIn("LogToFile=1", ini)    # 0x10 is true
            prog.start("-s", "-m")               # the marker was released
        finally:
            prog.cleanup()

    def test_missing_web_root_and_taken_port(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            prog = Program(EXE, settings={"BindPort": str(port)})
            try:
                prog.start("-s", "-m", wait_listening=False)
                prog.wait_log("HTTP 侦听启动异常")
                line = [x for x in prog.log_lines() if x.startswith("HTTP 侦听启动异常")][0]
                self.assertTrue(line.endswith('错误信息为: "Could not bind socket. Address and port are already in use."'),
                                line)
            finally:
                prog.cleanup()
        prog = Program(EXE, settings={"SiteRoot": "/nonexistent/web"})
        try:
            prog.start("-s", "-m", wait_listening=False)
            prog.wait_log("网站根目录 /nonexistent/web 不存在，HTTP 服务不能启动")
        finally:
            prog.cleanup()

    @staticmethod
    def logging_program():
        """A program logging to the Log folder beside it, serving /f.txt."""
        prog = Program(EXE, settings={"LogToFile": "1"})
        logdir = os.path.join(prog.home, "Log")
        os.makedirs(logdir)
        with open(os.path.join(prog.web, "f.txt"), "w") as f:
            f.write("x")
        return prog, logdir

    def test_log_file_survives_faults(self):
        prog, logdir = self.logging_program()
        try:
            prog.start("-s", "-m")
            for _ in range(20):
                raw_exchange(prog.port, b"GET /f.txt HTTP/1.1\r\n\r\n")
            prog.wait_log("GET /f.txt，传送文档", count=20)
            shutil.rmtree(logdir)  # the log folder vanishes while logging
            self.assertIn(b" 200 ", raw_exchange(prog.port, b"GET /f.txt HTTP/1.1\r\n\r\n")[:20])
            # The web root is held open while serving: renamed, it is still the
            # folder being shared; removed, its documents are gone.
            os.rename(prog.web, prog.web + ".moved")
            self.assertIn(b" 200 ", raw_exchange(prog.port, b"GET /f.txt HTTP/1.1\r\n\r\n")[:20])
            shutil.rmtree(prog.web + ".moved")
            self.assertIn(b" 404 ", raw_exchange(prog.port, b"GET /f.txt HTTP/1.1\r\n\r\n")[:20])
            os.chmod(prog.ini, 0o444)  # the settings file is read-only at exit
            self.assertEqual(prog.stop(), 0)
            files = os.listdir(prog.home)
            self.assertIn("httpserver.ini", files)
        finally:
            prog.cleanup()

    def test_log_file_lines_are_whole_and_ordered(self):
        prog, logdir = self.logging_program()
        try:
            prog.start("-s", "-m")
            import concurrent.futures
            with concurrent.futures.ThreadPoolExecutor(50) as pool:
                list(pool.map(lambda _: raw_exchange(prog.port, b"GET /f.txt HTTP/1.1\r\n\r\n"), range(400)))
            prog.wait_log("GET /f.txt，传送文档", count=400)
            prog.stop()
            (name,) = os.listdir(logdir)
            self.assertRegex(name, r"^\d{6}$")
            with open(os.path.join(logdir, name), "rb") as f:
                content = f.read()
            lines = content.split(b"\r\n")
            self.assertEqual(lines[-1], b"")
            stamps = []
            for line in lines[:-1]:
                self.assertRegex(line.decode(), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t\S")
                stamps.append(line[:19])
            self.assertEqual(stamps, sorted(stamps))
            served = [line for line in lines if "GET /f.txt，传送文档".encode() in line]
            self.assertEqual(len(served), 400)
            connects = [line for line in lines if line.endswith(" 连接".encode())]
            disconnects = [line for line in lines if line.endswith(" 断开连接".encode())]
            self.assertEqual(len(connects), 400)
            self.assertEqual(len(disconnects), 400)
        finally:
            prog.cleanup()


class Revalidation(ServerTest):
    def test_reload_of_an_unchanged_file_gets_304(self):
        resp, data = self.request("GET", "/docs/a.txt")
        self.assertEqual(resp.status, 200)
        tag = resp.getheader("ETag")
        date = resp.getheader("Last-Modified")
        self.assertRegex(tag, r'^"[0-9a-f]+-4d2"$')   # 1234 bytes
        names = [k.lower() for k, _ in resp.getheaders()]
        self.assertEqual(names.index("etag"), names.index("last-modified") + 1)
        for headers in ({"If-None-Match": tag}, {"If-None-Match": "W/" + tag},
                        {"If-Modified-Since": date}, {"If-None-Match": '"x", ' + tag}):
            with self.subTest(headers=headers):
                resp, data = self.request("GET", "/docs/a.txt", headers)
                self.assertEqual(resp.status, 304)
                self.assertEqual(data, b"")
                self.assertEqual(resp.getheader("ETag"), tag)
                self.assertEqual(resp.getheader("Last-Modified"), date)
                self.expect_log("GET", "/docs/a.txt", "304 文档未改变")
        resp, data = self.request("GET", "/docs/a.txt", {"If-None-Match": '"0-0"',
                                                         "If-Modified-Since": date})
        self.assertEqual(resp.status, 200)
        self.assertEqual(data, self.files["docs/a.txt"])

    def test_curl_revalidates_with_the_etag(self):
        folder = os.path.join(self.prog.home, "curl")
        os.makedirs(folder, exist_ok=True)
        tags = os.path.join(folder, "etags")
        out = os.path.join(folder, "out")
        url = self.prog.url("/hundred.bin")
        first = subprocess.run(["curl", "-s", "-o", out, "-w", "%{http_code}", "--etag-save", tags, url],
                               capture_output=True, timeout=10)
        self.assertEqual(first.stdout, b"200")
        second = subprocess.run(["curl", "-s", "-o", out + "2", "-w", "%{http_code}",
                                 "--etag-compare", tags, url], capture_output=True, timeout=10)
        self.assertEqual(second.stdout, b"304")


class Password(ServerTest):
    settings = {"FileBrow": "1", "Password": "pw 密码", "UserName": "me"}

    def curl(self, *args):
        return subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", *args],
                              capture_output=True, timeout=30).stdout

    def test_basic_auth_from_curl(self):
        url = self.prog.url("/docs/a.txt")
        resp, _ = self.request("GET", "/docs/a.txt")
        self.assertEqual(resp.status, 401)
        self.assertEqual(resp.getheader("WWW-Authenticate").encode("latin-1").decode(),
                         'Basic realm="HTTP 服务器", charset="UTF-8"')
        self.assertEqual(self.curl("-u", "me:pw 密码", url), b"200")
        self.assertEqual(self.curl("-u", "me:pw 密码", url), b"200")   # remembered
        self.assertEqual(self.curl("-u", "other:pw 密码", url), b"401")
        self.assertEqual(self.curl("-u", "me:wrong", url), b"401")
        self.assertNotIn("wrong", self.prog.log())
        self.assertNotIn("pw 密码", self.prog.log())

    def test_clear_password_leaves_the_settings_file(self):
        with open(self.prog.ini, encoding="utf-8") as f:
            self.assertIn("Password=pw", f.read())   # not saved yet
        prog = Program(EXE, settings={"Password": "secret", "ShowLog": "1"})
        try:
            prog.start("-s", "-m")
            self.assertEqual(prog.stop(), 0)
            with open(prog.ini, encoding="utf-8") as f:
                ini = f.read()
            self.assertNotIn("secret", ini)
            self.assertRegex(ini, r"PasswordHash=\$argon2id\$")
        finally:
            prog.cleanup()


class Lockout(ServerTest):
    settings = {"Password": "pw"}

    def test_repeated_failures_get_429(self):
        url = self.prog.url("/index.htm")
        codes = [subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", "x:bad", url],
                                capture_output=True, timeout=30).stdout for _ in range(6)]
        self.assertEqual(codes[:5], [b"401"] * 5)
        self.assertEqual(codes[5], b"429")
        resp, _ = self.request("GET", "/index.htm")
        self.assertIn(resp.status, (401, 429))


if __name__ == "__main__":
    unittest.main(verbosity=2)
