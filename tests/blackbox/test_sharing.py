# SPDX-License-Identifier: MIT
"""Black-box tests of sharing: uploads from curl (PUT and forms), names that
are refused or taken, cut uploads, a password for uploads only, folders as
ZIP archives read by Python's zipfile, and the defaults, which offer none of
it."""
import http.client
import io
import os
import re
import socket
import subprocess
import sys
import time
import unittest
import zipfile

from harness import Program, raw_exchange, split_response

EXE = os.environ.get("WB_PROGRAM") or sys.argv.pop(1)
PREFIX = r"^127\.0\.0\.1:\d+ "


def curl(*args, timeout=60):
    """curl's status code and body (written to standard output)."""
    out = subprocess.run(["curl", "-sS", "-w", "\n%{http_code}", *args], capture_output=True,
                         timeout=timeout)
    body, _, code = out.stdout.rpartition(b"\n")
    return int(code), body


class SharingTest(unittest.TestCase):
    settings = {}

    @classmethod
    def setUpClass(cls):
        cls.prog = Program(EXE, settings={"FileBrow": "1", **cls.settings})
        os.makedirs(os.path.join(cls.prog.web, "in"))
        cls.prog.start("-s", "-m")

    @classmethod
    def tearDownClass(cls):
        cls.prog.cleanup()

    def folder(self, *names):
        path = os.path.join(self.prog.web, *names)
        os.makedirs(path, exist_ok=True)
        return path

    def expect_log(self, method, path, text):
        return self.prog.wait_log(re.compile(PREFIX + re.escape(f"{method} {path}，{text}") + "$"))


class Upload(SharingTest):
    settings = {"AllowUpload": "1"}

    def test_put_stores_once_and_never_overwrites(self):
        folder = self.folder("put")
        src = os.path.join(self.prog.home, "photo.jpg")
        data = os.urandom(3_000_000)
        with open(src, "wb") as f:
            f.write(data)
        code, _ = curl("-T", src, self.prog.url("/put/photo.jpg"))
        self.assertEqual(code, 201)
        with open(os.path.join(folder, "photo.jpg"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.expect_log("PUT", "/put/photo.jpg", f"上传文件 photo.jpg，{len(data)} 字节")
        # The same name again: 409, answered before the body (curl waits for
        # "100 Continue"), and the stored file is untouched.
        with open(src, "wb") as f:
            f.write(b"other")
        code, _ = curl("-T", src, self.prog.url("/put/photo.jpg"))
        self.assertEqual(code, 409)
        with open(os.path.join(folder, "photo.jpg"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.expect_log("PUT", "/put/photo.jpg", "409 拒绝上传 photo.jpg，文件已存在")

    def test_put_answers_location_and_chunked_bodies_work(self):
        self.folder("chunks")
        conn = http.client.HTTPConnection("127.0.0.1", self.prog.port, timeout=10)
        conn.request("PUT", "/chunks/%E4%B8%AD%E6%96%87.txt", body=iter([b"ab", b"cd" * 5000]),
                      encode_chunked=True)
        resp = conn.getresponse()
        resp.read()
        conn.close()
        self.assertEqual(resp.status, 201)
        self.assertEqual(resp.getheader("Location"), "/chunks/%E4%B8%AD%E6%96%87.txt")
        with open(os.path.join(self.prog.web, "chunks", "中文.txt"), "rb") as f:
            self.assertEqual(f.read(), b"ab" + b"cd" * 5000)
        # An empty body stores an empty file.
        status, _, _, _ = split_response(raw_exchange(
            self.prog.port, b"PUT /chunks/empty HTTP/1.1\r\nContent-Length: 0\r\n\r\n"))
        self.assertIn(" 201 ", status)
        self.assertEqual(os.path.getsize(os.path.join(self.prog.web, "chunks", "empty")), 0)

    def test_refused_names_write_nothing(self):
        folder = self.folder("names")
        cases = [  # request path, status
            ("/names/.hidden", 403),
            ("/names/a%01b", 403),
            ("/names/", 403),
            ("/names/a%5Cb", 403),
            ("/missing/a.txt", 404),
            ("/names/../escape.txt", 403),
        ]
        for path, status in cases:
            with self.subTest(path=path):
                raw = raw_exchange(self.prog.port, b"PUT " + path.encode() +
                                   b" HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello")
                self.assertIn(f" {status} ", split_response(raw)[0])
        self.assertEqual(os.listdir(folder), [])
        self.assertFalse(os.path.exists(os.path.join(self.prog.web, "escape.txt")))

    def test_form_upload_stores_every_file_with_collision_names(self):
        folder = self.folder("form")
        with open(os.path.join(folder, "a.txt"), "wb") as f:
            f.write(b"old")
        files = {}
        for name, data in (("a.txt", b"first new a"), ("b.tar.gz", b"\x1f\x8b" + os.urandom(5000))):
            files[name] = os.path.join(self.prog.home, name)
            with open(files[name], "wb") as f:
                f.write(data)
        code, _ = curl("-F", f"file=@{files['a.txt']}", "-F", f"file=@{files['b.tar.gz']}",
                       "-F", f"file=@{files['a.txt']}", "-F", "note=ignored",
                       "-D", self.prog.home + "/head", self.prog.url("/form/"))
        self.assertEqual(code, 303)
        with open(self.prog.home + "/head", "rb") as f:
            self.assertIn(b"Location: /form/\r\n", f.read())
        self.assertEqual(sorted(os.listdir(folder)),
                         ["a (1).txt", "a (2).txt", "a.txt", "b.tar.gz"])
        with open(os.path.join(folder, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        with open(os.path.join(folder, "a (2).txt"), "rb") as f:
            self.assertEqual(f.read(), b"first new a")
        self.expect_log("POST", "/form/", "上传文件 a (1).txt，11 字节")

    def test_cut_upload_leaves_nothing_behind(self):
        folder = self.folder("cut")
        ends = re.compile(r"断开连接$")
        before = sum(bool(ends.search(x)) for x in self.prog.log_lines())
        for body in (b"Content-Length: 1000000\r\n\r\n" + b"x" * 300_000,
                     b"Transfer-Encoding: chunked\r\n\r\n10000\r\n" + b"y" * 30_000):
            with socket.create_connection(("127.0.0.1", self.prog.port)) as s:
                s.sendall(b"PUT /cut/big.bin HTTP/1.1\r\n" + body)
                time.sleep(0.3)
        boundary = b"XyZ"
        with socket.create_connection(("127.0.0.1", self.prog.port)) as s:
            s.sendall(b"POST /cut/ HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                      b"Content-Length: 900000\r\n\r\n--" + boundary +
                      b'\r\nContent-Disposition: form-data; name="file"; filename="f.bin"\r\n\r\n' +
                      b"z" * 200_000)
            time.sleep(0.3)
        # Each connection's end is logged after its upload was abandoned.
        self.prog.wait_log(ends, count=before + 3)
        self.assertEqual(os.listdir(folder), [])

    def test_listing_offers_the_form_and_fits_a_phone(self):
        self.folder("page")
        resp = raw_exchange(self.prog.port, b"GET /page/ HTTP/1.1\r\n\r\n")
        page = split_response(resp)[2].decode()
        self.assertIn('<meta name="viewport" content="width=device-width, initial-scale=1">', page)
        self.assertIn('<form method="post" enctype="multipart/form-data" action="/page/">', page)
        self.assertIn('<input type="file" name="file" multiple>', page)
        self.assertNotIn("?zip", page)


class UploadPassword(SharingTest):
    settings = {"AllowUpload": "1", "Password": "pw", "AuthScope": "1"}

    def test_only_uploads_need_the_password(self):
        self.folder("pw")
        with open(os.path.join(self.prog.web, "pw", "r.txt"), "wb") as f:
            f.write(b"read")
        self.assertEqual(curl(self.prog.url("/pw/r.txt"))[0], 200)
        src = os.path.join(self.prog.home, "u.txt")
        with open(src, "wb") as f:
            f.write(b"upload")
        self.assertEqual(curl("-T", src, self.prog.url("/pw/u.txt"))[0], 401)
        self.assertFalse(os.path.exists(os.path.join(self.prog.web, "pw", "u.txt")))
        self.assertEqual(curl("-u", "any:pw", "-T", src, self.prog.url("/pw/u.txt"))[0], 201)
        self.assertEqual(curl("-F", f"file=@{src}", self.prog.url("/pw/"))[0], 401)


class Zip(SharingTest):
    settings = {"AllowZip": "1"}

    def test_folder_as_zip_read_by_zipfile(self):
        root = self.folder("album 相册")
        self.folder("album 相册", "empty")
        self.folder("album 相册", "sub")
        self.folder("album 相册", ".hidden")
        contents = {"a.txt": b"alpha", "sub/b.bin": os.urandom(100_000), "sub/中.txt": b"zh"}
        for name, data in contents.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        with open(os.path.join(root, ".hidden", "secret"), "wb") as f:
            f.write(b"no")
        os.symlink("/etc/passwd", os.path.join(root, "out-link"))
        page = split_response(raw_exchange(
            self.prog.port, "GET /album 相册/ HTTP/1.1\r\n\r\n".encode()))[2].decode()
        self.assertIn('<a href="/album%20%E7%9B%B8%E5%86%8C/?zip">下载整个文件夹(ZIP)</a>', page)
        self.assertNotIn("<form", page)
        conn = http.client.HTTPConnection("127.0.0.1", self.prog.port, timeout=10)
        conn.request("GET", "/album%20%E7%9B%B8%E5%86%8C/?zip")
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        self.assertEqual(resp.status, 200)
        self.assertEqual(resp.getheader("Content-Type"), "application/zip")
        self.assertEqual(int(resp.getheader("Content-Length")), len(data))
        self.assertIn("filename*=UTF-8''album%20%E7%9B%B8%E5%86%8C.zip",
                      resp.getheader("Content-Disposition"))
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(sorted(z.namelist()),
                             ["a.txt", "empty/", "sub/", "sub/b.bin", "sub/中.txt"])
            for name, content in contents.items():
                self.assertEqual(z.read(name), content)
        self.expect_log("GET", "/album 相册/", f"传送文件夹压缩包 {len(data)} 字节")
        # HEAD names the same length; without the "/" the client is sent there.
        head = split_response(raw_exchange(
            self.prog.port, b"HEAD /album%20%E7%9B%B8%E5%86%8C/?zip HTTP/1.1\r\n\r\n"))
        self.assertEqual(int(head[1]["content-length"]), len(data))
        self.assertEqual(head[2], b"")
        moved = split_response(raw_exchange(
            self.prog.port, b"GET /album%20%E7%9B%B8%E5%86%8C?zip HTTP/1.1\r\n\r\n"))
        self.assertEqual(moved[1]["location"], "/album%20%E7%9B%B8%E5%86%8C/?zip")


class Defaults(SharingTest):
    def test_no_upload_no_zip_plain_listing(self):
        folder = self.folder("plain")
        with open(os.path.join(folder, "f.txt"), "wb") as f:
            f.write(b"f")
        page = split_response(raw_exchange(self.prog.port, b"GET /plain/ HTTP/1.1\r\n\r\n"))[2]
        self.assertNotIn(b"viewport", page)
        self.assertNotIn(b"<form", page)
        self.assertNotIn(b"?zip", page)
        # PUT stays a method the program does not know: no answer at all.
        raw = raw_exchange(self.prog.port, b"PUT /plain/g.txt HTTP/1.1\r\nContent-Length: 1\r\n\r\ng")
        self.assertEqual(raw, b"")
        self.prog.wait_log(re.compile(PREFIX + re.escape("不能识别的请求，命令=PUT")))
        # "?zip" is an ordinary query: the listing again.
        self.assertEqual(split_response(raw_exchange(
            self.prog.port, b"GET /plain/?zip HTTP/1.1\r\n\r\n"))[2], page)
        # A form POST is read and refused as before.
        code, _ = curl("-F", "file=@" + os.path.join(folder, "f.txt"), self.prog.url("/plain/"))
        self.assertEqual(code, 405)
        self.assertEqual(os.listdir(folder), ["f.txt"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
