# SPDX-License-Identifier: MIT
"""Measures the program and nginx side by side on loopback and prints one table.

Both servers serve the same fixture folder; every load runs against one server
at a time, bounded in time, and every process started here is stopped by its
PID. Figures on small machines vary between runs, so the comparison that
counts is the ratio taken in one run (use --runs 3 for medians).
"""
import argparse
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


def start_program(program, root, www):
    port = free_port()
    home = os.path.join(root, "prog")
    os.makedirs(home)
    exe = os.path.join(home, "httpserver")
    shutil.copy2(program, exe)
    with open(exe + ".ini", "w", encoding="utf-8") as f:
        f.write("[Application]\nBindIP=127.0.0.1\n"
                f"BindPort={port}\nSiteRoot={www}\nFileBrow=1\nShowLog=1\nLogToFile=0\n")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    return Server("program", [exe, "-s", "-m"], port, env=env, cwd=home,
                  log=os.path.join(root, "program.log"))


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
  }}
}}
""")
    return Server("nginx", ["nginx", "-p", prefix, "-c", conf], port,
                  log=os.path.join(prefix, "stdout.log"))


# --- loads ----------------------------------------------------------------

def wrk_slice(server, path, clients, seconds, headers=()):
    """One wrk load: requests done, seconds taken, p99 in ms, server CPU seconds."""
    argv = ["wrk", "-t", str(min(2, clients)), "-c", str(clients), "-d", f"{seconds}s",
            "--latency", "-H", "Connection: close"]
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


def in_turns(servers, rounds):
    """The servers once per round, each round in the order the last one
    ended (A B B A A B ...): each server's turns fall as often early as late."""
    for i in range(rounds):
        yield from (servers if i % 2 == 0 else servers[::-1])


class Load:
    """A wrk load taken of both servers in alternating slices (A B B A A B ...),
    so that both see the machine in the same moments: its speed drifts within
    seconds on shared hosts."""
    SLICE_SECONDS = 2

    def __init__(self, path, clients, headers=()):
        self.path, self.clients, self.headers = path, clients, headers

    def run(self, servers, seconds):
        slices = max(1, seconds // self.SLICE_SECONDS)
        length = seconds // slices
        parts = {s.name: [] for s in servers}
        for server in in_turns(servers, slices):
            parts[server.name].append(wrk_slice(server, self.path, self.clients, length, self.headers))
        result = {}
        for name, taken in parts.items():
            done = sum(t["done"] for t in taken)
            result[name] = {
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


class Transfer:
    """GB/s of long downloads, taken of both servers in alternating rounds
    (A B B A A B ...) for the same reason as a Load. Single downloads of the
    same file vary by a factor of two here, so a figure needs many rounds: as
    many as the loads' seconds allow, two and a half per second."""
    ROUNDS_PER_SECOND = 2.5
    MIN_ROUNDS = 8

    def __init__(self, path, connections):
        self.path, self.connections = path, connections

    def run(self, servers, seconds):
        taken = {s.name: [0, 0.0] for s in servers}
        rounds = max(self.MIN_ROUNDS, round(self.ROUNDS_PER_SECOND * seconds))
        for server in in_turns(servers, rounds):
            size, spent = download_round(server, self.path, self.connections)
            taken[server.name][0] += size
            taken[server.name][1] += spent
        return {name: size / spent / 1e9 for name, (size, spent) in taken.items()}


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

def steps():
    """The measures in the order they run: a Load or a Transfer is taken of
    both servers in alternating slices, any other step of one server after
    the other."""
    out = [(f"a{c}", Load("/f1k.bin", c)) for c in (1, 50, 200)]
    out += [
        ("c1", Transfer("/big256.bin", 1)),
        ("c4", Transfer("/big256.bin", 4)),
        ("d", Load("/dir5000/", 10)),
        ("d_bytes", lambda s: curl_bytes(s.url("/dir5000/"))),
        ("e", Load("/f100k.bin", 50, headers=("Range: bytes=1000-1999",))),
        ("f", idle_connections),
        ("g", lambda s: peak_rss_download(s, "/sparse4g.bin")),
    ]
    return out


def one_run(args, index):
    """Both servers run side by side; each measure is taken of one right after
    the other (wrk loads in alternating slices; the first server alternates
    between runs), so that the machine's drift does not enter the ratios."""
    root = tempfile.mkdtemp(prefix="wb-bench-")
    servers = []
    try:
        www = make_fixture(root)
        servers.append(start_program(args.program, root, www))
        servers.append(start_nginx(root, www))
        results = {server.name: {} for server in servers}
        order = servers if index % 2 == 0 else servers[::-1]
        print(f"run {index + 1}: measuring {' and '.join(s.name for s in order)} ...", file=sys.stderr)
        for name, take in steps():
            if isinstance(take, (Load, Transfer)):
                for server_name, value in take.run(order, args.seconds).items():
                    results[server_name][name] = value
                continue
            for server in order:
                results[server.name][name] = take(server)
        return results
    finally:
        for s in servers:
            s.stop()
        shutil.rmtree(root, ignore_errors=True)


def median_of(runs, key, field=None):
    values = [(r[key][field] if field else r[key]) for r in runs]
    return statistics.median(values)


def table(runs):
    p = [r["program"] for r in runs]
    n = [r["nginx"] for r in runs]
    rows = []

    def row(label, key, field, unit, target, fmt="{:.1f}"):
        # Each run measures both servers side by side: the ratio is taken
        # within a run, and the median of those ratios is the one that counts.
        a, b = median_of(p, key, field), median_of(n, key, field)
        ratios = []
        for pr, nr in zip(p, n):
            x, y = (pr[key][field], nr[key][field]) if field else (pr[key], nr[key])
            ratios.append(x / y if y else float("nan"))
        ratio = statistics.median(ratios)
        rows.append((label, fmt.format(a) + unit, fmt.format(b) + unit, f"{ratio:.2f}x",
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
    fp, fn = p[-1]["f"], n[-1]["f"]
    rows.append(("f. threads idle / with 1000 / after", "{}/{}/{}".format(*fp["threads"]),
                 "{}/{}/{}".format(*fn["threads"]), "", "", "back to idle"))
    row("f. one more request with 1000 idle open", "f", "extra_ms", " ms", "program < 10 ms")
    gp, gn = p[-1]["g"], n[-1]["g"]
    rows.append(("g. 4 GiB sparse file: peak RSS - idle", f"{gp['peak'] - gp['idle']:.1f} MiB",
                 f"{gn['peak'] - gn['idle']:.1f} MiB", "", "", "program < 16 MiB"))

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
    args = ap.parse_args()
    if args.quick:
        args.seconds = 3
    runs = [one_run(args, i) for i in range(args.runs)]
    print(f"\n{os.cpu_count()} cores, {args.runs} run(s), medians (the ratio: median of the runs' own"
          " ratios); new connection per request\n")
    print(table(runs))


if __name__ == "__main__":
    main()
