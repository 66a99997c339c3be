# SPDX-License-Identifier: MIT
"""Measures the program and nginx side by side on loopback and prints one table.

Both servers serve the same fixture folder; every load runs against one server
at a time, bounded in time, and every process started here is stopped by its
PID. Figures on small machines vary between runs, so the comparison that
counts is the ratio taken in one run (use --runs 3 for medians).
"""
import argparse
import base64
import contextlib
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from typing import NamedTuple

CLK_TCK = os.sysconf("SC_CLK_TCK")
KIB, MIB, GIB = 1024, 1024 * 1024, 1024 * 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=15.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


UPLOAD_FOLDER = "up"


def make_fixture(root):
    www = os.path.join(root, "www")
    os.makedirs(os.path.join(www, "dir5000"))
    with open(os.path.join(www, "f1k.bin"), "wb") as f:
        f.write(os.urandom(1 * KIB))
    with open(os.path.join(www, "f100k.bin"), "wb") as f:
        f.write(os.urandom(100 * KIB))
    chunk = os.urandom(MIB)
    with open(os.path.join(www, "big256.bin"), "wb") as f:
        for _ in range(256):
            f.write(chunk)
    # The folder archived by the ZIP rows holds the 256 MiB file alone (a
    # hard link: no second copy on disk), so its archive compares with the
    # plain download of that file.
    os.makedirs(os.path.join(www, "zip256"))
    os.link(os.path.join(www, "big256.bin"), os.path.join(www, "zip256", "big256.bin"))
    with open(os.path.join(www, "sparse4g.bin"), "wb") as f:
        f.truncate(4 * GIB)
    for i in range(5000):
        with open(os.path.join(www, "dir5000", f"file-{i:05d}.txt"), "wb") as f:
            f.write(b"x" * (i % 700))
    with open(os.path.join(www, "中文文件.txt"), "wb") as f:
        f.write("你好，世界\n".encode())
    # The folder the upload rows PUT into, emptied after every round.
    os.makedirs(os.path.join(www, UPLOAD_FOLDER))
    return www


# --- processes ------------------------------------------------------------

def proc_pids(root_pid):
    """The process and its children (nginx workers)."""
    pids = [root_pid]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == root_pid:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / CLK_TCK


def status_field(pids, name):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith(name + ":"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def rss_mib(pids):
    return status_field(pids, "VmRSS") / 1024


def threads(pids):
    return status_field(pids, "Threads")


class PeakRss:
    """The peak resident memory of a server while the `with` block runs, and
    what it held when the block began. Writing 5 to clear_refs sets VmHWM back
    to VmRSS (Linux 4.0 and later), so VmHWM afterwards is the exact peak;
    sampling every 10 ms stands in where that is refused (it would cost the
    machine some CPU during the measure). For a server of several processes
    the peaks are summed, which may exceed their joint peak."""

    def __init__(self, server):
        self.server = server

    def __enter__(self):
        self.pids = self.server.pids()
        self.exact = True
        for pid in self.pids:
            try:
                with open(f"/proc/{pid}/clear_refs", "w") as f:
                    f.write("5")
            except OSError:
                self.exact = False
        self.before = rss_mib(self.pids)
        self.sampled = self.before
        self.done = threading.Event()
        self.sampler = None
        if not self.exact:
            self.sampler = threading.Thread(target=self.sample)
            self.sampler.start()
        return self

    def sample(self):
        while not self.done.wait(0.01):
            self.sampled = max(self.sampled, rss_mib(self.pids))

    def __exit__(self, *exc):
        self.done.set()
        if self.sampler:
            self.sampler.join()
        self.peak = self.sampled
        if self.exact:
            self.peak = max(self.peak, status_field(self.pids, "VmHWM") / 1024)


class Server:
    def __init__(self, name, argv, port, env=None, cwd=None, log=None):
        self.name, self.port = name, port
        self.log = open(log, "wb") if log else subprocess.DEVNULL
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=self.log,
                                     stderr=self.log, start_new_session=True)
        wait_port(port)
        time.sleep(0.3)

    def pids(self):
        return proc_pids(self.proc.pid)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def start_program(program, root, www, name="program", extra=""):
    """The program serving `www`; `extra` adds lines to [Application] of its
    settings file (none for the rows taken against nginx: the defaults)."""
    port = free_port()
    home = os.path.join(root, "prog" if name == "program" else name)
    os.makedirs(home)
    exe = os.path.join(home, "httpserver")
    shutil.copy2(program, exe)
    with open(exe + ".ini", "w", encoding="utf-8") as f:
        f.write("[Application]\nBindIP=127.0.0.1\n"
                f"BindPort={port}\nSiteRoot={www}\nFileBrow=1\nShowLog=1\nLogToFile=0\n{extra}")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    return Server(name, [exe, "-s", "-m"], port, env=env, cwd=home,
                  log=os.path.join(root, f"{name}.log"))


def start_nginx(root, www):
    port = free_port()
    prefix = os.path.join(root, "nginx")
    os.makedirs(prefix)
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
user root;
worker_processes 2;
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 8192; }}
http {{
  include /etc/nginx/mime.types;
  access_log {prefix}/access.log;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path {prefix}/body;
  proxy_temp_path {prefix}/proxy;
  fastcgi_temp_path {prefix}/fastcgi;
  uwsgi_temp_path {prefix}/uwsgi;
  scgi_temp_path {prefix}/scgi;
  server {{
    listen 127.0.0.1:{port};
    root {www};
    autoindex on;
    # The upload rows' peer: WebDAV PUT. Its body files wait in
    # client_body_temp_path, on the same file system as {www}, so the
    # final rename moves no bytes. With the default 16 KiB body buffer it
    # stored 1 GiB at about half the speed it does with 1 MiB (8 MiB was
    # slower again), so it gets its best here.
    location /{UPLOAD_FOLDER}/ {{
      dav_methods PUT;
      client_max_body_size 0;
      client_body_buffer_size 1m;
    }}
  }}
}}
""")
    return Server("nginx", ["nginx", "-p", prefix, "-c", conf], port,
                  log=os.path.join(prefix, "stdout.log"))


# --- loads ----------------------------------------------------------------

def wrk_slice(server, path, clients, seconds, headers=(), timeout=None):
    """One wrk load: requests done, seconds taken, p99 in ms, server CPU seconds.
    `timeout`: seconds wrk waits for an answer (its default: 2)."""
    argv = ["wrk", "-t", str(min(2, clients)), "-c", str(clients), "-d", f"{seconds}s",
            "--latency", "-H", "Connection: close"]
    if timeout:
        argv += ["--timeout", f"{timeout}s"]
    for h in headers:
        argv += ["-H", h]
    argv.append(server.url(path))
    pids = server.pids()
    cpu0 = cpu_seconds(pids)
    out = subprocess.run(argv, capture_output=True, text=True, timeout=seconds + 30).stdout
    cpu1 = cpu_seconds(server.pids())
    done = int(re.search(r"(\d+) requests in", out).group(1))
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", out)
    scale = {"us": 1e-3, "ms": 1.0, "s": 1e3}
    p99_ms = float(p99.group(1)) * scale[p99.group(2)] if p99 else float("nan")
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        print(f"  warning: {server.name} {path}: {errors.group(1)} non-2xx answers", file=sys.stderr)
    sockets = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    if sockets and any(int(n) for n in sockets.groups()):
        print(f"  warning: {server.name} {path} ({clients} clients): socket errors "
              f"connect/read/write/timeout {'/'.join(sockets.groups())}", file=sys.stderr)
    return {"done": done, "seconds": done / rps if rps else seconds, "p99": p99_ms,
            "cpu": cpu1 - cpu0}


def in_turns(targets, rounds):
    """The targets once per round, each round in the order the last one
    ended (A B B A A B ...): each target's turns fall as often early as late."""
    for i in range(rounds):
        yield from (targets if i % 2 == 0 else targets[::-1])


class Side(NamedTuple):
    """What one figure of a measure is taken of: the server started as `role`
    asked for `path` with `headers`; the figure goes to the table's `column`
    ("program" or "nginx") under `key`. `expect`, when given, is the start of
    the Content-Type the answer must come with (with status 200), checked
    before measuring: a server without the feature would answer something
    else, and quickly (a listing for ?zip)."""
    column: str
    key: str
    role: str
    path: str
    headers: tuple = ()
    expect: str = None


class Target(NamedTuple):
    """A Side with its running server; `key` tells it from the measure's other
    targets."""
    key: str
    server: Server
    path: str
    headers: tuple = ()
    expect: str = None

    def url(self):
        return self.server.url(self.path)


def probe(target):
    """Status code and Content-Type of one GET of the target."""
    argv = ["curl", "-s", "-o", os.devnull, "-w", "%{http_code} %{content_type}"]
    for h in target.headers:
        argv += ["-H", h]
    r = subprocess.run(argv + [target.url()], capture_output=True, text=True, timeout=300)
    code, _, content_type = r.stdout.partition(" ")
    return code, content_type


class Measure:
    """A figure of each target, taken in turns."""
    headers = ()
    peak_rss = False  # also take each server's peak RSS over the measure

    def run_of(self, servers, seconds):
        """The figures of each server asked for the measure's own path and
        headers, by server name."""
        targets = [Target(s.name, s, self.path, self.headers) for s in servers]
        return self.run(targets, seconds, None)

    @staticmethod
    def checked(targets):
        """The targets that answer as they should; one that does not gets no
        figure (nan)."""
        good = []
        for t in targets:
            if t.expect is not None:
                code, content_type = probe(t)
                if code != "200" or not content_type.startswith(t.expect):
                    print(f"  warning: {t.server.name} {t.path}: answered {code} {content_type},"
                          f" not 200 {t.expect}", file=sys.stderr)
                    continue
            good.append(t)
        return good


class Load(Measure):
    """A wrk load taken of both servers in alternating slices (A B B A A B ...),
    so that both see the machine in the same moments: its speed drifts within
    seconds on shared hosts."""
    SLICE_SECONDS = 2

    def __init__(self, path, clients, headers=(), peak_rss=False, timeout=None):
        self.path, self.clients, self.headers = path, clients, headers
        self.peak_rss, self.timeout = peak_rss, timeout

    def run(self, targets, seconds, servers):
        nan = {"rps": float("nan"), "p99": float("nan"), "cpu_us": float("nan")}
        result = {t.key: nan for t in targets}
        targets = self.checked(targets)
        slices = max(1, seconds // self.SLICE_SECONDS)
        length = seconds // slices
        parts = {t.key: [] for t in targets}
        for t in in_turns(targets, slices):
            parts[t.key].append(wrk_slice(t.server, t.path, self.clients, length, t.headers,
                                          self.timeout))
        for key, taken in parts.items():
            done = sum(t["done"] for t in taken)
            result[key] = {
                "rps": done / sum(t["seconds"] for t in taken),
                "p99": statistics.median(t["p99"] for t in taken),
                "cpu_us": sum(t["cpu"] for t in taken) / max(done, 1) * 1e6,
            }
        return result


def curl_bytes(url, out=os.devnull):
    r = subprocess.run(["curl", "-s", "-o", out, "-w", "%{size_download}", url],
                       capture_output=True, text=True, timeout=300)
    return int(r.stdout or 0)


def timed_get(port, path):
    """Milliseconds for one whole exchange on a fresh connection, and body size."""
    t0 = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    ms = (time.monotonic() - t0) * 1e3
    return ms, len(data.partition(b"\r\n\r\n")[2])


def download_round(server, path, connections):
    """Bytes and seconds of one download of `path` on each of `connections`
    clients at once."""
    totals = [0] * connections

    def client(i):
        totals[i] = curl_bytes(server.url(path))

    workers = [threading.Thread(target=client, args=(i,)) for i in range(connections)]
    t0 = time.monotonic()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return sum(totals), time.monotonic() - t0


class Transfer(Measure):
    """GB/s of long downloads, taken of both servers in alternating rounds
    (A B B A A B ...) for the same reason as a Load. Single downloads of the
    same file vary by a factor of two here, so a figure needs many rounds: as
    many as the loads' seconds allow, two and a half per second."""
    ROUNDS_PER_SECOND = 2.5
    MIN_ROUNDS = 8

    def __init__(self, path, connections):
        self.path, self.connections = path, connections

    def run(self, targets, seconds, servers):
        result = {t.key: float("nan") for t in targets}
        targets = self.checked(targets)
        taken = {t.key: [0, 0.0] for t in targets}
        rounds = max(self.MIN_ROUNDS, round(self.ROUNDS_PER_SECOND * seconds))
        for t in in_turns(targets, rounds):
            size, spent = download_round(t.server, t.path, self.connections)
            taken[t.key][0] += size
            taken[t.key][1] += spent
        result.update({key: size / spent / 1e9 for key, (size, spent) in taken.items()})
        return result


def upload_round(server, source, names):
    """Answer codes and seconds of one PUT of `source` under each of `names`
    at once, one client each. curl streams the body from the file."""
    codes = [""] * len(names)

    def client(i):
        r = subprocess.run(["curl", "-s", "-o", os.devnull, "-w", "%{http_code}", "-T", source,
                            server.url(f"/{UPLOAD_FOLDER}/{names[i]}")],
                           capture_output=True, text=True, timeout=600)
        codes[i] = r.stdout

    workers = [threading.Thread(target=client, args=(i,)) for i in range(len(names))]
    t0 = time.monotonic()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return codes, time.monotonic() - t0


class Upload(Measure):
    """MB/s of 1 GiB PUTs, each client its own new file name, for each count
    of clients, taken of both servers in alternating rounds. The stored files
    are checked and removed after every round, out of the time: both servers
    see the same empty folder and the disk never fills. A server that fails
    an upload gets no figure (nan). Rounds are few: each writes a GiB or four."""
    ROUNDS_PER_SECOND = 0.3
    MIN_ROUNDS = 4
    peak_rss = True

    def __init__(self, client_counts):
        self.client_counts = client_counts

    def run(self, targets, seconds, servers):
        source = servers.upload_source()
        folder = os.path.join(servers.www, UPLOAD_FOLDER)
        rounds = max(self.MIN_ROUNDS, round(self.ROUNDS_PER_SECOND * seconds))
        result = {t.key: {} for t in targets}
        for clients in self.client_counts:
            taken = {t.key: [0, 0.0, True] for t in targets}
            for i, t in enumerate(in_turns(targets, rounds)):
                names = [f"{t.server.name}-{clients}-{i}-{c}.bin" for c in range(clients)]
                codes, spent = upload_round(t.server, source, names)
                for name, code in zip(names, codes):
                    path = os.path.join(folder, name)
                    stored = os.path.exists(path) and os.path.getsize(path) == GIB
                    if code != "201" or not stored:
                        print(f"  warning: {t.server.name} PUT {name}: answered "
                              f"{code or 'nothing'}, {'stored' if stored else 'not stored whole'}",
                              file=sys.stderr)
                        taken[t.key][2] = False
                    if os.path.exists(path):
                        os.unlink(path)
                taken[t.key][0] += clients * GIB
                taken[t.key][1] += spent
            for key, (size, spent, ok) in taken.items():
                result[key][clients] = size / spent / 1e6 if ok else float("nan")
        return result


# The program's parked workers end after lingering this long unneeded.
WORKER_LINGER_SECONDS = 10


def settle_threads(server, timeout=WORKER_LINGER_SECONDS * 2 + 5):
    """Waits until the thread count has not fallen for longer than a worker
    lingers (workers left by the previous loads end together after it), so
    the idle figure is idle."""
    end = time.monotonic() + timeout
    last, since = threads(server.pids()), time.monotonic()
    while time.monotonic() < end and time.monotonic() - since < WORKER_LINGER_SECONDS + 1.5:
        time.sleep(0.5)
        now = threads(server.pids())
        if now < last:
            last, since = now, time.monotonic()


def idle_connections(server, count=1000):
    settle_threads(server)
    pids = server.pids()
    before_rss, before_threads = rss_mib(pids), threads(pids)
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", server.port), timeout=5)
        socks.append(s)
    time.sleep(1.0)
    pids = server.pids()
    with_rss, with_threads = rss_mib(pids), threads(pids)
    # The median of five, each on a connection of its own: one try alone
    # measures the machine's hiccups (4-20 ms connects seen on loopback here)
    # as much as the server.
    tries = [timed_get(server.port, "/f1k.bin") for _ in range(5)]
    extra_ms = statistics.median(ms for ms, _ in tries)
    got = min(size for _, size in tries)
    for s in socks:
        s.close()
    end = time.monotonic() + WORKER_LINGER_SECONDS + 5
    after_threads = threads(server.pids())
    while after_threads > before_threads and time.monotonic() < end:
        time.sleep(0.2)
        after_threads = threads(server.pids())
    return {"rss_delta": with_rss - before_rss, "threads": (before_threads, with_threads, after_threads),
            "extra_ms": extra_ms if got == KIB else float("nan")}


def peak_rss_download(server, path):
    pids = server.pids()
    idle = rss_mib(pids)
    peak = [idle]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_mib(server.pids()))
            time.sleep(0.02)

    t = threading.Thread(target=sample)
    t.start()
    got = curl_bytes(server.url(path))
    done.set()
    t.join()
    return {"idle": idle, "peak": peak[0], "ok": got == 4 * GIB}


# --- the run --------------------------------------------------------------

# The password of the password rows' program and the credential its clients send.
PASSWORD = "bench-password"
ZIP = "application/zip"
AUTHORIZATION = "Authorization: Basic " + base64.b64encode(f"bench:{PASSWORD}".encode()).decode()


class Servers:
    """The servers of one run by role, each started when a measure first
    needs it, so the rows against nginx run as they always have:
    program  the program with the default settings
    nginx    nginx
    sharing  the program with upload and folders as ZIP on
    password the program with a password (written in clear; hashed on load)"""
    EXTRA = {
        "sharing": "AllowUpload=1\nAllowZip=1\n",
        "password": f"Password={PASSWORD}\n",
    }

    def __init__(self, args, root, www):
        self.args, self.root, self.www = args, root, www
        self.running = {}
        self.source = None

    def get(self, role):
        if role not in self.running:
            if role == "nginx":
                self.running[role] = start_nginx(self.root, self.www)
            else:
                self.running[role] = start_program(self.args.program, self.root, self.www,
                                                   name=role, extra=self.EXTRA.get(role, ""))
            if role == "password":
                code, _ = probe(Target(role, self.running[role], "/f1k.bin"))
                if code != "401":
                    raise RuntimeError(f"the program with a password answered {code} without one")
        return self.running[role]

    def upload_source(self):
        """A 1 GiB file on tmpfs where there is one: the clients stream it
        from memory and the disk only takes the servers' writes."""
        if self.source is None:
            folder = "/dev/shm" if os.path.isdir("/dev/shm") else self.root
            fd, self.source = tempfile.mkstemp(prefix="wb-bench-upload-", dir=folder)
            chunk = os.urandom(MIB)
            with os.fdopen(fd, "wb") as f:
                for _ in range(GIB // MIB):
                    f.write(chunk)
        return self.source

    def stop(self):
        for server in self.running.values():
            server.stop()
        if self.source:
            os.unlink(self.source)


def steps():
    """The measures in the order they run, as (name, take, sides). A Load,
    Transfer or Upload is taken of its sides in alternating turns; without
    sides, of the program and nginx asked for the same path. Any other step
    is taken of the program and of nginx, one after the other."""
    out = [(f"a{c}", Load("/f1k.bin", c), None) for c in (1, 50, 200)]
    out += [
        ("c1", Transfer("/big256.bin", 1), None),
        ("c4", Transfer("/big256.bin", 4), None),
        ("d", Load("/dir5000/", 10), None),
        ("d_bytes", lambda s: curl_bytes(s.url("/dir5000/")), None),
        ("e", Load("/f100k.bin", 50, headers=("Range: bytes=1000-1999",)), None),
        ("f", idle_connections, None),
        ("g", lambda s: peak_rss_download(s, "/sparse4g.bin"), None),
        ("h", Upload((1, 4)),
         (Side("program", "h", "sharing", "/"), Side("nginx", "h", "nginx", "/"))),
        ("i1", Transfer("/zip256/?zip", 1),
         (Side("program", "i1_zip", "sharing", "/zip256/?zip", expect=ZIP),
          Side("program", "i1_plain", "sharing", "/zip256/big256.bin"))),
        # An archive of 5000 files takes long next to a page: wrk's 2-second
        # wait could count slow answers as lost.
        ("i5000", Load("/dir5000/?zip", 10, peak_rss=True, timeout=20),
         (Side("program", "i5000", "sharing", "/dir5000/?zip", expect=ZIP),)),
        # The same requests to both: the figures differ by the password check
        # alone (the program without a password ignores the credential).
        # Checking the credential first also makes the program remember it.
        ("j", Load("/f1k.bin", 50),
         (Side("program", "j_password", "password", "/f1k.bin", (AUTHORIZATION,), expect=""),
          Side("program", "j_open", "program", "/f1k.bin", (AUTHORIZATION,), expect=""))),
    ]
    return out


def one_run(args, index):
    """Both servers run side by side; each measure is taken of one right after
    the other (wrk loads in alternating slices; the first server alternates
    between runs), so that the machine's drift does not enter the ratios."""
    root = tempfile.mkdtemp(prefix="wb-bench-")
    servers = None
    try:
        www = make_fixture(root)
        servers = Servers(args, root, www)
        order = [servers.get("program"), servers.get("nginx")]
        if index % 2:
            order.reverse()
        results = {"program": {}, "nginx": {}}
        print(f"run {index + 1}: measuring {' and '.join(s.name for s in order)} ...", file=sys.stderr)
        for name, take, sides in steps():
            if args.only and name[0] not in args.only:
                continue
            if not isinstance(take, Measure):
                for server in order:
                    results[server.name][name] = take(server)
                continue
            if sides is None:
                sides = [Side(s.name, name, s.name, take.path, take.headers) for s in order]
            elif index % 2:
                sides = sides[::-1]
            targets = [Target(f"{s.column}:{s.key}", servers.get(s.role), s.path, s.headers,
                              s.expect) for s in sides]
            peaks = {}
            with contextlib.ExitStack() as stack:
                if take.peak_rss:
                    for t in targets:
                        if t.server.name not in peaks:
                            peaks[t.server.name] = stack.enter_context(PeakRss(t.server))
                values = take.run(targets, args.seconds, servers)
            for side, t in zip(sides, targets):
                results[side.column][side.key] = values[t.key]
                if take.peak_rss:
                    peak = peaks[t.server.name]
                    results[side.column][side.key + "_rss"] = peak.peak - peak.before
        return results
    finally:
        if servers:
            servers.stop()
        shutil.rmtree(root, ignore_errors=True)


def table(runs):
    p = [r["program"] for r in runs]
    n = [r["nginx"] for r in runs]
    rows = []

    def row(label, key, field, unit, target, fmt="{:.1f}", versus="nginx"):
        """A row of the figure `key` (its `field`, if given) where the runs
        took it. Its ratio: to nginx's same figure, to the program's figure
        `versus`, or none (versus=None, and "-" where nginx has no figure)."""
        if key not in p[0]:
            return

        def of(r, k):
            return r[k][field] if field is not None else r[k]

        a = statistics.median(of(r, key) for r in p)
        if versus is None:
            rows.append((label, fmt.format(a) + unit, "-", "", "", target))
            return
        # Each run measures both sides side by side: the ratio is taken
        # within a run, and the median of those ratios is the one that counts.
        if versus == "nginx":
            b = fmt.format(statistics.median(of(r, key) for r in n)) + unit
            pairs = [(of(pr, key), of(nr, key)) for pr, nr in zip(p, n)]
        else:
            b = "-"
            pairs = [(of(pr, key), of(pr, versus)) for pr in p]
        ratios = [x / y if y else float("nan") for x, y in pairs]
        ratio = statistics.median(ratios)
        rows.append((label, fmt.format(a) + unit, b, f"{ratio:.2f}x",
                     " ".join(f"{r:.2f}" for r in ratios), target))

    for c in (1, 50, 200):
        clients = f"{c} client" + ("s" if c > 1 else "")
        row(f"a. 1 KiB, {clients}: requests/s", f"a{c}", "rps", "", ">= 1.0x" if c > 1 else "", fmt="{:.0f}")
        row(f"a. 1 KiB, {clients}: p99", f"a{c}", "p99", " ms", "")
        row(f"a. 1 KiB, {clients}: CPU per request", f"a{c}", "cpu_us", " us", "<= 1.2x" if c > 1 else "")
    row("c. 256 MiB, 1 connection", "c1", None, " GB/s", ">= 0.95x", fmt="{:.2f}")
    row("c. 256 MiB, 4 connections", "c4", None, " GB/s", ">= 0.95x", fmt="{:.2f}")
    row("d. 5000-entry listing, 10 clients: pages/s", "d", "rps", "", ">= 1.0x", fmt="{:.0f}")
    row("d. listing page bytes", "d_bytes", None, "", "", fmt="{:.0f}")
    row("e. Range 1000-1999 of 100 KiB, 50 clients", "e", "rps", "", ">= 1.0x", fmt="{:.0f}")
    row("f. RSS growth with 1000 idle connections", "f", "rss_delta", " MiB", "program <= 16 MiB")
    if "f" in p[-1]:
        fp, fn = p[-1]["f"], n[-1]["f"]
        rows.append(("f. threads idle / with 1000 / after", "{}/{}/{}".format(*fp["threads"]),
                     "{}/{}/{}".format(*fn["threads"]), "", "", "back to idle"))
    row("f. one more request with 1000 idle open", "f", "extra_ms", " ms", "program < 10 ms")
    if "g" in p[-1]:
        gp, gn = p[-1]["g"], n[-1]["g"]
        rows.append(("g. 4 GiB sparse file: peak RSS - idle", f"{gp['peak'] - gp['idle']:.1f} MiB",
                     f"{gn['peak'] - gn['idle']:.1f} MiB", "", "", "program < 16 MiB"))
    row("h. upload 1 GiB (PUT), 1 client", "h", 1, " MB/s", ">= 0.9x", fmt="{:.0f}")
    row("h. upload 1 GiB (PUT), 4 clients", "h", 4, " MB/s", ">= 0.9x", fmt="{:.0f}")
    if "h_rss" in p[0]:
        hp, hn = (statistics.median(r["h_rss"] for r in side) for side in (p, n))
        rows.append(("h. upload: peak RSS growth", f"{hp:.1f} MiB", f"{hn:.1f} MiB", "", "",
                     "program < 16 MiB"))
    row("i. 256 MiB file, 1 client: plain download", "i1_plain", None, " GB/s", "", fmt="{:.2f}",
        versus=None)
    row("i. its folder as ZIP, 1 client (vs plain)", "i1_zip", None, " GB/s", ">= 0.8x",
        fmt="{:.2f}", versus="i1_plain")
    row("i. 5000-file folder as ZIP, 10 clients: archives/s", "i5000", "rps", "", "", fmt="{:.1f}",
        versus=None)
    row("i. 5000-file folder as ZIP: peak RSS growth", "i5000_rss", None, " MiB", "", versus=None)
    row("j. 1 KiB, 50 clients, no password: requests/s", "j_open", "rps", "", "", fmt="{:.0f}",
        versus=None)
    row("j. 1 KiB, 50 clients, password on (vs none)", "j_password", "rps", "", ">= 0.95x",
        fmt="{:.0f}", versus="j_open")

    widths = [max(len(str(r[i])) for r in rows + [HEAD]) for i in range(len(HEAD))]
    lines = [" | ".join(str(c).ljust(w) for c, w in zip(HEAD, widths))]
    lines.append("-+-".join("-" * w for w in widths))
    lines += [" | ".join(str(c).ljust(w) for c, w in zip(r, widths)) for r in rows]
    return "\n".join(lines)


HEAD = ("measure", "program", "nginx", "ratio", "ratio per run", "target")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--seconds", type=int, default=20,
                    help="duration of each wrk load, per server (the downloads of c scale with it)")
    ap.add_argument("--quick", action="store_true", help="3-second loads")
    ap.add_argument("--only", default="",
                    help="the letters of the measures to take, e.g. hij (default: all)")
    args = ap.parse_args()
    if args.quick:
        args.seconds = 3
    runs = [one_run(args, i) for i in range(args.runs)]
    print(f"\n{os.cpu_count()} cores, {args.runs} run(s), medians (the ratio: median of the runs' own"
          " ratios); new connection per request\n")
    print(table(runs))


if __name__ == "__main__":
    main()
