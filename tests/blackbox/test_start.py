# SPDX-License-Identifier: MIT
"""The program's start as a user meets it, without a display: the command
line's options, serving at once with the site's addresses, the exit status
of a failed start with its reason, the default port by privilege and the
installed program's folders for a normal user (the last two need root, to
run the program as nobody through setpriv in a network namespace of its
own; they skip themselves otherwise)."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from harness import START_LINE, Program

EXE = os.path.abspath(sys.argv.pop(1))
NOBODY = 65534
ADDRESS_LINE = re.compile(r"^  http://([\d.]+)(?::(\d+))?/$")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def own_program_name():
    """argv[0] of this process without its folder, as /proc shows it."""
    with open("/proc/self/cmdline", "rb") as f:
        return os.path.basename(f.read().split(b"\0")[0].decode())


def address_lines(log):
    return [m.groups() for m in (ADDRESS_LINE.match(line) for line in log.splitlines()) if m]


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.prog = Program(EXE)
        self.addCleanup(self.prog.cleanup)
        with open(self.prog.ini, encoding="utf-8") as f:
            self.ini_before = f.read()

    def test_help_and_version_answer_and_end(self):
        result = self.prog.run_once("--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        usage = result.stdout.decode()
        self.assertTrue(usage.startswith("用法：httpserver [选项] [-s] [-m] [-NoSkin]\n"), usage)
        self.assertIn("--port N", usage)
        self.assertIn(f"设置文件：{self.prog.ini}\n", usage)
        result = self.prog.run_once("--version")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "HTTP 服务器 1.0.0.0\n".encode(), b""))

    def test_bad_values_end_with_status_2_and_a_chinese_message(self):
        rows = [
            (["--port", "http"], "--port 的值“http”不是 0 到 65535 之间的端口号"),
            (["--port=70000"], "--port 的值“70000”不是 0 到 65535 之间的端口号"),
            (["--root", "/nonexistent/site"], "--root 指定的文件夹“/nonexistent/site”不存在"),
            (["--bind", "203.0.113.9"], "--bind 指定的地址“203.0.113.9”不是本机的地址"),
            (["--colour", "red"], "未知的选项“--colour”"),
            (["-s", "--port"], "选项 --port 缺少值"),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                result = self.prog.run_once(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                err = result.stderr.decode()
                self.assertTrue(err.startswith("httpserver: " + message), err)
                self.assertTrue(err.endswith("。用 --help 查看用法。\n"), err)
        # Nothing ran: the settings file is as it was.
        with open(self.prog.ini, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.ini_before)

    def test_options_apply_to_the_run_and_the_file_keeps_its_values(self):
        other = os.path.join(self.prog.home, "other site")
        os.makedirs(other)
        with open(os.path.join(other, "f.txt"), "w") as f:
            f.write("from the option's root")
        port = free_port()
        self.prog.start("--root", other, "--port", str(port), "--bind", "127.0.0.1")
        self.assertEqual(self.prog.port, port)
        with urllib.request.urlopen(self.prog.url("/f.txt"), timeout=10) as r:
            self.assertEqual(r.read(), b"from the option's root")
        self.assertEqual(self.prog.stop(), 0)
        with open(self.prog.ini, encoding="utf-8") as f:
            ini = f.read()
        self.assertIn("BindPort=0\n", ini)
        self.assertIn(f"SiteRoot={self.prog.web}\n", ini)
        self.assertIn("BindIP=127.0.0.1\n", ini)


class Headless(unittest.TestCase):
    def test_serves_without_s_and_prints_the_addresses(self):
        prog = Program(EXE, settings={"BindIP": ""})
        self.addCleanup(prog.cleanup)
        with open(os.path.join(prog.web, "index.htm"), "w") as f:
            f.write("home")
        env = prog.env()
        del env["XDG_RUNTIME_DIR"]  # Qt would warn about it if it were started
        prog.env = lambda: env
        prog.start()  # no -s: nobody could press the start button
        lines = self.wait_addresses(prog)
        self.assertIn(("127.0.0.1", str(prog.port)), lines)
        self.assertTrue(all(port == str(prog.port) for _, port in lines), lines)
        with urllib.request.urlopen(prog.url("/"), timeout=10) as r:
            self.assertEqual(r.read(), b"home")
        self.assertEqual(prog.stop(), 0)
        # Log lines, the heading and the addresses: nothing else, no toolkit
        # warnings.
        log = prog.log().splitlines()
        heading = log.index("在浏览器中打开以下地址即可访问网站：")
        self.assertTrue(START_LINE.search(log[heading - 1]), log)
        others = [x for x in log if "\t" not in x and not ADDRESS_LINE.match(x) and x != log[heading]]
        self.assertEqual(others, [])

    def test_a_bound_address_is_the_only_one_printed(self):
        prog = Program(EXE)  # BindIP 127.0.0.1
        self.addCleanup(prog.cleanup)
        prog.start("-m")
        self.assertEqual(self.wait_addresses(prog), [("127.0.0.1", str(prog.port))])

    @staticmethod
    def wait_addresses(prog):
        import time
        end = time.monotonic() + 10
        while time.monotonic() < end:
            lines = address_lines(prog.log())
            if lines:
                return lines
            time.sleep(0.05)
        raise AssertionError("no address lines; log:\n" + prog.log())

    def test_a_taken_port_ends_with_status_1_naming_the_holder(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            prog = Program(EXE, settings={"BindPort": str(port)})
            self.addCleanup(prog.cleanup)
            prog.start(wait_listening=False)
            self.assertEqual(prog.proc.wait(timeout=30), 1)
            prog.stderr.close()
        lines = prog.log_lines()
        failure = [i for i, x in enumerate(lines) if x.startswith("HTTP 侦听启动异常")]
        self.assertEqual(len(failure), 1, lines)
        self.assertEqual(lines[failure[0] + 1],
                         f"端口 {port} 已被程序 “{own_program_name()}”（进程号 {os.getpid()}）占用。"
                         "请先关闭该程序，或改用其他端口。")
        self.assertEqual(address_lines(prog.log()), [])

    def test_a_missing_web_root_ends_with_status_1(self):
        prog = Program(EXE, settings={"SiteRoot": "/nonexistent/web"})
        self.addCleanup(prog.cleanup)
        prog.start("-s", wait_listening=False)
        self.assertEqual(prog.proc.wait(timeout=30), 1)
        prog.stderr.close()
        self.assertEqual(prog.log_lines(), [
            "网站根目录 /nonexistent/web 不存在，HTTP 服务不能启动",
            "请先创建这个文件夹，或选择一个已有的文件夹作为网站根目录。"])


def namespaces_usable():
    if os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0


@unittest.skipUnless(namespaces_usable(), "needs root, setpriv and unshare -n")
class NormalUser(unittest.TestCase):
    """An installed program (its folder not writable by the user) run by
    root and by nobody; in a network namespace of its own, where ports 80
    and 8080 are free and the unprivileged-port sysctl is private."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="wb-user-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        os.chmod(self.root, 0o755)
        # /usr-like: bin/httpserver and share/httpserver/Web, owned by root.
        self.exe = os.path.join(self.root, "bin", "httpserver")
        os.makedirs(os.path.dirname(self.exe))
        shutil.copy2(EXE, self.exe)
        sample = os.path.join(self.root, "share", "httpserver", "Web")
        os.makedirs(sample)
        with open(os.path.join(sample, "index.htm"), "w") as f:
            f.write("sample page")
        for folder, _, _ in os.walk(self.root):
            os.chmod(folder, 0o755)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        for d in (self.home, self.runtime):
            os.chown(d, NOBODY, NOBODY)
        self.stderr = os.path.join(self.root, "stderr.log")

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")}
        # The leak check's suppressions live in the source tree, which nobody
        # may not read; no leak check for these runs.
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, LANG="C.UTF-8",
                   LSAN_OPTIONS="detect_leaks=0", ASAN_OPTIONS="detect_leaks=0")
        return env

    def start(self, *args, user=True, unprivileged_start=1024, namespace=True):
        command = [self.exe, *args]
        if user:
            command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"] + command
        if namespace:
            command = ["unshare", "-n", "sh", "-c",
                       'echo "$0" > /proc/sys/net/ipv4/ip_unprivileged_port_start && exec "$@"',
                       str(unprivileged_start)] + command
        with open(self.stderr, "wb") as err:
            proc = subprocess.Popen(command, env=self.env(), stdout=subprocess.DEVNULL, stderr=err,
                                    stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def log(self):
        with open(self.stderr, encoding="utf-8", errors="replace") as f:
            return f.read()

    def run_until_started(self, **kw):
        """Starts, waits for the start line, ends with SIGTERM; returns the bound port."""
        import time
        proc = self.start(**kw)
        end = time.monotonic() + 20
        while not START_LINE.search(self.log()):
            if proc.poll() is not None or time.monotonic() > end:
                raise AssertionError(f"no start line ({proc.poll()}); log:\n{self.log()}")
            time.sleep(0.05)
        proc.terminate()
        self.assertEqual(proc.wait(timeout=20), 0)
        return int(START_LINE.search(self.log()).group(2))

    def test_port_default_follows_privilege(self):
        # root may write the program's folder: it runs the portable way,
        # beside the program, and needs a Web folder there.
        os.makedirs(os.path.join(self.root, "bin", "Web"))
        rows = [
            ("root", False, 1024, 80),
            ("normal user, stock sysctl", True, 1024, 8080),
            ("normal user, sysctl lowered to 80", True, 80, 80),
            ("normal user, sysctl at 81", True, 81, 8080),
        ]
        for label, user, unprivileged_start, port in rows:
            with self.subTest(label):
                shutil.rmtree(os.path.join(self.home, ".config"), ignore_errors=True)
                if os.path.exists(self.exe + ".ini"):
                    os.remove(self.exe + ".ini")
                self.assertEqual(self.run_until_started(user=user, unprivileged_start=unprivileged_start),
                                 port)

    def test_port_80_refused_for_a_normal_user_is_explained(self):
        config = os.path.join(self.home, ".config", "httpserver")
        os.makedirs(config)
        with open(os.path.join(config, "httpserver.ini"), "w") as f:
            f.write("[Application]\nBindPort=80\n")
        for folder in (os.path.dirname(config), config):
            os.chown(folder, NOBODY, NOBODY)
        proc = self.start()
        self.assertEqual(proc.wait(timeout=30), 1)
        lines = [x.split("\t", 1)[1] for x in self.log().splitlines() if "\t" in x]
        self.assertTrue(lines[0].startswith("HTTP 侦听启动异常 EHtSocketError"), lines)
        self.assertEqual(lines[1], "没有权限使用端口 80：在 Linux 上，低于 1024 的端口只有管理员（root）"
                                   "才能侦听。请改用 1024 以上的端口，例如 8080。")

    def test_first_start_keeps_everything_in_the_users_folders(self):
        # On loopback with a port of the system's choice, outside the
        # namespace, so the page can be fetched.
        config = os.path.join(self.home, ".config", "httpserver")
        os.makedirs(config)
        with open(os.path.join(config, "httpserver.ini"), "w") as f:
            f.write("[Application]\nBindIP=127.0.0.1\nBindPort=0\n")
        for folder in (os.path.dirname(config), config):
            os.chown(folder, NOBODY, NOBODY)
        os.chown(os.path.join(config, "httpserver.ini"), NOBODY, NOBODY)
        import time
        proc = self.start(namespace=False)
        end = time.monotonic() + 20
        while not START_LINE.search(self.log()):
            if proc.poll() is not None or time.monotonic() > end:
                raise AssertionError(f"no start line ({proc.poll()}); log:\n{self.log()}")
            time.sleep(0.05)
        port = int(START_LINE.search(self.log()).group(2))
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=10) as r:
            self.assertEqual(r.read(), b"sample page")
        proc.terminate()
        self.assertEqual(proc.wait(timeout=20), 0)

        public = os.path.join(self.home, "Public")
        self.assertEqual(os.stat(public).st_uid, NOBODY)
        with open(os.path.join(config, "httpserver.ini"), encoding="utf-8") as f:
            ini = f.read()
        self.assertIn(f"SiteRoot={public}\n", ini)
        log_folder = os.path.join(self.home, ".local", "state", "httpserver", "Log")
        self.assertIn(f"LogFilePath={log_folder}\n", ini)
        self.assertTrue(os.path.isdir(log_folder))
        # Nothing beside the program.
        self.assertEqual(os.listdir(os.path.dirname(self.exe)), ["httpserver"])
        self.assertNotIn("QStandardPaths", self.log())


if __name__ == "__main__":
    unittest.main()
