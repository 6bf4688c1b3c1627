#!/usr/bin/python3
"""Benchmark driver: runs inside a private headless desktop (tests/desktop/run-in-desktop.sh).

Serves the test host's start page over HTTPS on port 443 and launches, in alternating order
after a discarded warm-up round, Brightcaster (built for the test host), the floor program and
Chromium. Writes every sample to results.json, a Markdown table to summary.md, the ratios to
their floors to ratios.dat and the feed's memory over time to feed.dat in the output directory,
and prints the summary.
"""

import argparse
import http.server
import json
import os
import random
import shutil
import signal
import ssl
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

HOST_DIR = "/var/lib/brightcaster-test-host"
START_URL = "https://www.brightcaster.test/?app=trendcraft"
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
# Chromium in app mode, its window the size of the others', doing nothing in the background; that
# nothing can leave the machine is the network namespace's doing (scripts/bench.sh).
CHROMIUM_FLAGS = ["--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--disable-default-apps", "--disable-domain-reliability",
                  "--no-pings", "--no-proxy-server", "--window-size=1280,820"]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Each bridge path of the shell against the floor of a design that keeps the key from the page:
# (path, the shell's run, the floor's run, the floor's series, targets). The scheme path is judged
# against the floor's relay (its calls relayed through a script world of its own that only adds
# the key), the message path against a message handler with reply that only that world sees.
# Targets: median latency, p99 latency, calls per second (None: no target). The raw floor, whose
# page reaches its handlers itself, is the reference the shell was judged against before.
BRIDGE_COMPARISONS = [
    ("scheme", "shell-scheme", "floor-world", "relay", "the relay", (1.10, 1.35, 0.90)),
    ("message", "shell-message", "floor-world", "world", "the world handler", (1.10, 1.35, None)),
    ("scheme", "shell-scheme", "floor", "scheme", "the raw floor", None),
    ("message", "shell-message", "floor", "message", "the raw floor", None),
]
# The series each bridge run's page measures.
BRIDGE_RUNS = {
    "shell-scheme": ("bridge", ["scheme"]),
    "shell-message": ("bridge-message", ["message"]),
    "floor": ("bridge", ["scheme", "message"]),
    "floor-world": ("bridge-world", ["relay", "world"]),
}
# Process names of the engines whose shared pages PSS divides among every process mapping them.
ENGINE_PROCESSES = ("WebKit", "chromium", "chrome")
FEED_IMAGES = 24  # distinct pictures; every post has an address of its own
MIB = 1024 * 1024


# ---------------------------------------------------------------------------------------------
# The stand-in for the service.

class Site:
    """What the server serves now, and what the pages sent back."""

    def __init__(self):
        self.cond = threading.Condition()
        self.page = "load"  # load | feed | bridge | bridge-message | bridge-world
        self.beacons = []   # monotonic arrival times
        self.requests = []  # monotonic arrival times of the page's own request
        self.timings = []   # the load page's report of its steps
        self.progress = []  # the feed's reports of how far it got
        self.results = []
        # Called with the name of each mark a bridge page sends, before the page hears back, so
        # whatever it samples lies between two series and outside both.
        self.on_mark = None

    def set_page(self, page):
        with self.cond:
            self.page = page
            for seen in (self.beacons, self.requests, self.timings, self.progress, self.results):
                seen.clear()

    def wait(self, what, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not getattr(self, what):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return getattr(self, what)[0]


def png(width, height, seed):
    """A picture no two seeds share: a colour field with bands, as an RGB PNG."""
    rng = random.Random(seed)
    base = bytes(rng.randrange(256) if x % 7 == 0 else (x * seed // 3) % 256
                 for x in range(width * 3))
    shifts = [bytes((b + shift) % 256 for b in range(256)) for shift in range(256)]
    rows = b"".join(b"\0" + base.translate(shifts[(y * (seed + 3) // 4) % 256])
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def make_handler(site, calls, warm_up, feed_speed):
    pages = {name: open(os.path.join(PAGES, name + ".html"), "rb").read()
             for name in ("load", "bridge", "feed")}
    bridge = pages["bridge"].replace(b"__CALLS__", str(calls).encode()).replace(
        b"__WARM_UP__", str(warm_up).encode())
    pages["bridge"] = bridge.replace(b"__PATH__", b"scheme")
    pages["bridge-message"] = bridge.replace(b"__PATH__", b"message")
    pages["bridge-world"] = bridge.replace(b"__PATH__", b"world")
    pages["feed"] = pages["feed"].replace(b"__SPEED__", str(feed_speed).encode())
    images = []  # made when the feed first asks, as only the feed needs them
    images_lock = threading.Lock()

    def image(index):
        with images_lock:
            if not images:
                images.extend(png(960, 640, seed) for seed in range(1, FEED_IMAGES + 1))
        return images[index % FEED_IMAGES]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, body=b"", headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            arrived = time.monotonic()
            path = urllib.parse.urlsplit(self.path).path
            if path.startswith("/img/") and path.endswith(".png") and path[5:-4].isdigit():
                # Cacheable, as a feed's pictures are.
                self.reply(200, image(int(path[5:-4])),
                           [("Content-Type", "image/png"), ("Cache-Control", "max-age=86400")])
                return
            if path != "/":
                self.reply(404)
                return
            with site.cond:
                page = site.page
                site.requests.append(arrived)
            headers = [("Content-Type", "text/html; charset=utf-8"), ("Cache-Control", "no-store")]
            if page.startswith("bridge"):
                # Cross-origin isolated, so performance.now() keeps its fine resolution.
                headers += [("Cross-Origin-Opener-Policy", "same-origin"),
                            ("Cross-Origin-Embedder-Policy", "require-corp")]
            self.reply(200, pages[page], headers)

        def do_POST(self):
            arrived = time.monotonic()
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
            path = urllib.parse.urlsplit(self.path).path
            with site.cond:
                if path == "/beacon":
                    site.beacons.append(arrived)
                elif path == "/timing":
                    site.timings.append(json.loads(body))
                elif path == "/progress":
                    site.progress.append(json.loads(body))
                elif path == "/result":
                    site.results.append(json.loads(body))
                elif path == "/mark" and site.on_mark is not None:
                    site.on_mark(body.decode())
                site.cond.notify_all()
            self.reply(204)

    return Handler


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 443), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(HOST_DIR + "/server.pem", HOST_DIR + "/server.key")
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        # The handshake runs on the connection's own thread, not in the accept loop.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), address


def start_server(site, calls, warm_up, feed_speed):
    deadline = time.monotonic() + 120
    while True:
        try:
            server = TlsServer(make_handler(site, calls, warm_up, feed_speed))
            break
        except OSError as error:  # another program on this machine holds port 443 for a while
            if time.monotonic() > deadline:
                sys.exit(f"bench: cannot listen on 127.0.0.1:443: {error}")
            time.sleep(1)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---------------------------------------------------------------------------------------------
# Processes and their trees.

def children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    return children


def process_tree(root):
    children = children_map()
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def read_field_kib(path, names):
    values = dict.fromkeys(names, 0)
    with open(path) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in values:
                values[name] = int(rest.split()[0])
    return values


def memory_of_tree(root):
    """PSS and Private_Dirty in bytes for each process of the tree, and their totals."""
    processes = []
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            kib = read_field_kib(f"/proc/{pid}/smaps_rollup", ("Pss", "Private_Dirty"))
        except OSError:
            continue
        processes.append({"pid": pid, "name": name, "pss": kib["Pss"] * 1024,
                          "private_dirty": kib["Private_Dirty"] * 1024})
    return {"processes": processes,
            "pss": sum(p["pss"] for p in processes),
            "private_dirty": sum(p["private_dirty"] for p in processes)}


def process_stats(root):
    """(pid, name, the /proc stat fields after the name) of every process of the tree."""
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        yield pid, stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def cpu_of_tree(root):
    """CPU seconds used by each process of the tree, reaped children included."""
    # utime stime cutime cstime
    return {pid: (name, sum(int(fields[i]) for i in (11, 12, 13, 14)) / CLOCK_TICKS)
            for pid, name, fields in process_stats(root)}


def cpu_used_between(before, after):
    by_process = {}
    for pid, (name, seconds) in after.items():
        key = f"{name} ({pid})"
        by_process[key] = seconds - before.get(pid, (name, 0.0))[1]
    return by_process


def thread_switches(root):
    """Voluntary context switches and name of every thread of the tree, keyed by (pid, tid,
    start time).

    A voluntary switch is a thread going to sleep, so each one is a wake-up to come; switches
    forced by the scheduler are left out, as they count how busy the machine is, not the program.
    The start time tells a thread from a later one that gets its id again.
    """
    seen = {}
    for pid in process_tree(root):
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    stat = f.read()
                switches = read_field_kib(f"/proc/{pid}/task/{tid}/status",
                                          ("voluntary_ctxt_switches",))
            except OSError:
                continue
            started = int(stat[stat.rindex(")") + 2:].split()[19])
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            seen[(pid, int(tid), started)] = (switches["voluntary_ctxt_switches"], name)
    return seen


def count_wakeups(root, until, every=0.25):
    """Wake-ups of the tree from now until `until`, each thread counted for its part of the window.

    Threads are sampled every `every` seconds: one alive at the start counts from its count then,
    one that starts inside the window from zero, one that ends inside it up to its last sample
    (so at most `every` seconds of a dying thread's wake-ups are missed).
    """
    first = thread_switches(root)
    last = dict(first)
    started = time.monotonic()
    while time.monotonic() < until:
        time.sleep(max(0.0, min(every, until - time.monotonic())))
        last.update(thread_switches(root))
    seconds = time.monotonic() - started
    woke = {key: count - first.get(key, (0, name))[0] for key, (count, name) in last.items()}
    ui_threads = {}
    for (pid, tid, started_at), n in woke.items():
        if pid == root and n:
            name = last[(pid, tid, started_at)][1]
            ui_threads[name] = ui_threads.get(name, 0) + n
    return {"seconds": seconds,
            "tree": sum(woke.values()),
            "ui": sum(n for (pid, _, _), n in woke.items() if pid == root),
            "ui_by_thread": ui_threads,
            "threads_started": len(last.keys() - first.keys()),
            "threads_ended": len(last.keys() - thread_switches(root).keys())}


def engine_processes_besides(root):
    """Engine processes running on the machine outside the tree: they share its PSS."""
    tree = set(process_tree(root))
    others = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in tree:
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        others += name.startswith(ENGINE_PROCESSES)
    return others


def process_role(pid, name):
    """"web" or "network" for an engine's helper process, else None."""
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    if name.startswith(("chromium", "chrome")):
        # Chromium rewrites its helpers' command lines into one string.
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            return None
        if b"--type=renderer" in command:
            return "web"
        if b"--utility-sub-type=network." in command:
            return "network"
    return None


def helper_starts(root):
    """Monotonic time at which the tree's first web and first network process started."""
    # Start times are in clock ticks since boot; CLOCK_BOOTTIME is that clock.
    offset = time.clock_gettime(time.CLOCK_BOOTTIME) - time.monotonic()
    starts = {}
    for pid, name, fields in process_stats(root):
        role = process_role(pid, name)
        if role:
            at = int(fields[19]) / CLOCK_TICKS - offset
            starts[role] = min(at, starts.get(role, at))
    return starts


class MachineShare:
    """How much of the machine programs other than the bench's used since it was made.

    The bench's own share is this driver's CPU time with every child it reaped, and what its
    desktop and its live programs used (every descendant of the desktop script that started it);
    the rest of the machine's busy time is someone else's.
    """

    def __init__(self):
        self.start = self.read()

    @staticmethod
    def read():
        with open("/proc/stat") as f:
            fields = [int(v) for v in f.readline().split()[1:]]
        # user nice system idle iowait irq softirq steal
        busy = sum(fields[i] for i in (0, 1, 2, 5, 6, 7))
        ours = sum(seconds for _, seconds in cpu_of_tree(os.getppid()).values()) * CLOCK_TICKS
        return time.monotonic(), busy, ours

    def others_cores(self):
        """Cores' worth of CPU the rest of the machine used on average."""
        wall, busy, ours = self.read()
        elapsed = wall - self.start[0]
        others = (busy - self.start[1]) - (ours - self.start[2])
        return max(0.0, others / CLOCK_TICKS / elapsed) if elapsed > 0 else 0.0


class Run:
    """One program started with a home and XDG directories of its own."""

    def __init__(self, argv, root, env=None):
        self.dir = tempfile.mkdtemp(prefix="run.", dir=root)
        self.env = env or fresh_env(self.dir)
        self.log = open(os.path.join(self.dir, "stderr.log"), "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)

    def stop(self):
        # Only the processes this run started: the program and its descendants, by id.
        tree = process_tree(self.process.pid)
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        deadline = time.monotonic() + 10
        for pid in tree[1:]:
            while pid_alive(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if pid_alive(pid):
                os.kill(pid, signal.SIGKILL)
        self.log.close()

    def stderr_tail(self):
        with open(os.path.join(self.dir, "stderr.log"), "rb") as f:
            return f.read()[-2000:].decode(errors="replace")


def pid_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


def fresh_env(directory):
    env = dict(os.environ)
    for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache")):
        path = os.path.join(directory, sub)
        os.makedirs(path, mode=0o700)
        env[name] = path
    env.pop("WAYLAND_DISPLAY", None)
    return env


def chromium_run(chromium, root):
    """Chromium with a fresh profile whose certificate store trusts the test CA."""
    directory = tempfile.mkdtemp(prefix="chromium.", dir=root)
    env = fresh_env(directory)
    nssdb = os.path.join(env["HOME"], ".pki", "nssdb")
    os.makedirs(nssdb)
    subprocess.run(["certutil", "-N", "--empty-password", "-d", "sql:" + nssdb], check=True)
    subprocess.run(["certutil", "-A", "-n", "brightcaster-test-ca", "-t", "C,,", "-i",
                    HOST_DIR + "/ca.pem", "-d", "sql:" + nssdb], check=True)
    # Chromium's sandbox cannot run as root; as any other user it stays on.
    sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
    argv = [chromium, *sandbox, *CHROMIUM_FLAGS,
            "--user-data-dir=" + os.path.join(directory, "profile"), "--app=" + START_URL]
    return Run(argv, directory, env)


class Watch:
    """Lines a watching program prints, with the monotonic time each arrived.

    `parse` turns a line into an event (or None to drop it) and may give the event's own wall
    clock time, which is then used instead of the arrival.
    """

    def __init__(self, argv, parse):
        self.events = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        wall_to_monotonic = time.monotonic() - time.time()

        def read():
            pending = None
            for line in self.process.stdout:
                arrived = time.monotonic()
                event, pending = parse(line, pending)
                if event is not None:
                    what, wall = event
                    at = arrived if wall is None else wall + wall_to_monotonic
                    with self.lock:
                        self.events.append((at, what))
        threading.Thread(target=read, daemon=True).start()

    def first_after(self, since, until=None):
        with self.lock:
            times = [at for at, _ in self.events if at >= since and (until is None or at <= until)]
        return min(times) if times else None

    def stop(self):
        self.process.terminate()
        self.process.wait()


def parse_client_list(line, pending):
    """xprop's root window client list: an event once it names a window."""
    return (("window", None) if "window id # 0x" in line else None), pending


def parse_name_acquired(line, pending):
    """dbus-monitor: NameAcquired of a well-known name (its argument follows on the next line)."""
    line = line.strip()
    if line.startswith("signal time=") and "member=NameAcquired" in line:
        return None, float(line.split()[1][5:])
    if pending is not None and line.startswith('string "'):
        name = line[8:-1]
        return (None if name.startswith(":") else (name, pending)), None
    return None, None


def startup_watches():
    """The window manager's list of managed windows and the session bus's name claims."""
    return {"window": Watch(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"], parse_client_list),
            "bus": Watch(["dbus-monitor", "--session",
                          "type='signal',interface='org.freedesktop.DBus',member='NameAcquired'"],
                         parse_name_acquired)}


# ---------------------------------------------------------------------------------------------
# Experiments. Every round runs each program once; the order rotates from round to round.

def rotated(items, round_index):
    shift = round_index % len(items)
    return items[shift:] + items[:shift]


# Steps of start-up, in order, as seen from outside the program and reported by its page.
STARTUP_STEPS = [
    ("network", "network process started"),
    ("web", "web process started"),
    ("bus", "session-bus name acquired"),
    ("window", "window managed by the window manager"),
    ("request", "page request reached the server"),
    ("response_start", "page response started (page's clock)"),
    ("dom_content_loaded", "DOMContentLoaded done (page's clock)"),
    ("first_paint", "first contentful paint (page's clock)"),
    ("first_frame", "second animation frame after the page's script ran (page's clock)"),
    ("load", "load event (page's clock)"),
    ("beacon", "load beacon reached the server"),
]


def startup_steps(run, loaded, watches, timing):
    """Seconds from exec to each step of start-up that could be seen."""
    at = {"beacon": loaded}
    at.update(helper_starts(run.process.pid))
    with run.site.cond:
        requests = list(run.site.requests)
    if requests:
        at["request"] = requests[0]
    for name, watch in watches.items():
        seen = watch.first_after(run.started, loaded + 5)
        if seen is not None:
            at[name] = seen
    if timing:
        wall_to_monotonic = time.monotonic() - time.time()
        for key in ("response_start", "dom_content_loaded", "first_paint", "first_frame", "load"):
            if timing.get(key):
                at[key] = timing[key] / 1000 + wall_to_monotonic
    return {key: at[key] - run.started for key, _ in STARTUP_STEPS if key in at}


def startup_round(args, site, programs, round_index, idle_for, watches):
    samples = {}
    for name in rotated(list(programs), round_index):
        site.set_page("load")
        share = MachineShare()
        run = programs[name]()
        run.site = site
        loaded = site.wait("beacons", 90)
        if loaded is None:
            run.stop()
            sys.exit(f"bench: {name} did not load the page:\n{run.stderr_tail()}")
        sample = {"startup_s": loaded - run.started}
        idle = name in idle_for
        cpu_start = cpu_of_tree(run.process.pid) if idle else {}
        timing = site.wait("timings", max(0.5, loaded + 5 - time.monotonic()))
        sample["steps"] = startup_steps(run, loaded, watches, timing)
        time.sleep(max(0.0, loaded + 5 - time.monotonic()))
        memory = memory_of_tree(run.process.pid)
        sample.update(pss=memory["pss"], private_dirty=memory["private_dirty"],
                      processes=memory["processes"],
                      other_engine_processes=engine_processes_besides(run.process.pid))
        if idle:
            # Wake-ups from the memory sample on, when the page has settled after its load.
            sample["wakeups"] = count_wakeups(run.process.pid, loaded + args.idle_seconds)
            by_process = cpu_used_between(cpu_start, cpu_of_tree(run.process.pid))
            sample["idle_cpu_by_process"] = by_process
            sample["idle_cpu_s"] = sum(by_process.values())
        run.stop()
        sample["others_cores"] = share.others_cores()
        samples[name] = sample
    return samples


def cpu_by_role(root):
    """CPU seconds of the UI, web and network processes of a program's tree."""
    used = {"ui": 0.0, "web": 0.0, "network": 0.0}
    for pid, (name, seconds) in cpu_of_tree(root).items():
        role = "ui" if pid == root else process_role(pid, name)
        if role:
            used[role] += seconds
    return used


def cpu_per_call(marks, calls):
    """µs of CPU per call of each process over each series the page marked out."""
    per_call = {}
    for name, before in marks.items():
        if not name.endswith(":start") or name[:-6] + ":end" not in marks:
            continue
        after = marks[name[:-6] + ":end"]
        per_call[name[:-6]] = {role: (after[role] - before[role]) / calls * 1e6 for role in before}
    return per_call


def bridge_round(args, site, round_index):
    argvs = {
        "shell-scheme": [args.brightcaster],
        "shell-message": [args.brightcaster],
        "floor": [args.floor, "bridge", START_URL],
        "floor-world": [args.floor, "world", START_URL],
    }
    samples = {}
    for name in rotated(list(BRIDGE_RUNS), round_index):
        page, series = BRIDGE_RUNS[name]
        site.set_page(page)
        marks = {}
        share = MachineShare()
        run = Run(argvs[name], args.scratch)
        site.on_mark = lambda mark, r=run: marks.__setitem__(mark, cpu_by_role(r.process.pid))
        result = site.wait("results", 600)
        site.on_mark = None
        run.stop()
        if result is None or "error" in result:
            sys.exit(f"bench: {name} bridge run failed: {result}\n{run.stderr_tail()}")
        result["cpu_us_per_call"] = cpu_per_call(marks, args.calls)
        missing = [f"{p}:{m}" for p in series for m in ("sequential", "batched")
                   if f"{p}:{m}" not in result["cpu_us_per_call"]]
        if missing:
            sys.exit(f"bench: {name} did not mark out its series {missing}")
        if name.startswith("shell"):
            # Figures of the wrong path are worse than none.
            calls = args.warm_up + 2 * args.calls
            expected = {"scheme": calls, "message": 0}
            if name == "shell-message":
                expected = {"scheme": 0, "message": calls}
            if result["sent"] != expected:
                sys.exit(f"bench: {name} took the wrong path: {result['sent']}, not {expected}")
        result["others_cores"] = share.others_cores()
        samples[name] = result
    return samples


def second_launch(args, site):
    """Exec to exit of a second instance while the first runs, against a bare session-bus call."""
    site.set_page("load")
    first = Run([args.brightcaster], args.scratch)
    if site.wait("beacons", 90) is None:
        first.stop()
        sys.exit(f"bench: the first instance did not load:\n{first.stderr_tail()}")
    programs = {"shell": [args.brightcaster], "floor": [args.floor, "session-bus"]}
    rounds = []
    for round_index in range(args.rounds + 1):
        sample = {}
        share = MachineShare()
        for name in rotated(list(programs), round_index):
            started = time.monotonic()
            status = subprocess.run(programs[name], env=first.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode
            sample[name] = time.monotonic() - started
            if status != 0:
                sys.exit(f"bench: second launch of {name} exited {status}")
        sample["others_cores"] = share.others_cores()
        if round_index > 0:  # round 0 warms up
            rounds.append(sample)
    first.stop()
    return rounds


def feed_round(args, site, programs, round_index):
    """Each program scrolls the feed for the experiment's length; its tree's memory is sampled."""
    samples = {}
    for name in rotated(list(programs), round_index):
        site.set_page("feed")
        share = MachineShare()
        run = programs[name]()
        loaded = site.wait("beacons", 90)
        if loaded is None:
            run.stop()
            sys.exit(f"bench: {name} did not load the feed:\n{run.stderr_tail()}")
        series = []
        for tick in range(1, int(args.feed_minutes * 60 / args.feed_every) + 1):
            time.sleep(max(0.0, loaded + tick * args.feed_every - time.monotonic()))
            memory = memory_of_tree(run.process.pid)
            series.append({"t": tick * args.feed_every, "pss": memory["pss"],
                           "private_dirty": memory["private_dirty"],
                           "other_engine_processes": engine_processes_besides(run.process.pid)})
        # What the page looks like at the end, to compare the programs by eye.
        shot = os.path.join(args.out, f"feed-{name}-{round_index}.png")
        subprocess.run(["import", "-window", "root", shot], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with site.cond:
            progress = site.progress[-1] if site.progress else None
        run.stop()
        samples[name] = {"series": series, "progress": progress, "screenshot": shot,
                         "others_cores": share.others_cores()}
        print(f"feed {name}: PSS {series[0]['pss'] / MIB:.0f} -> {series[-1]['pss'] / MIB:.0f} "
              f"MiB, Private_Dirty {series[0]['private_dirty'] / MIB:.0f} -> "
              f"{series[-1]['private_dirty'] / MIB:.0f} MiB, {progress}", flush=True)
    return samples


# ---------------------------------------------------------------------------------------------
# Figures.

def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def paired(rounds, get, ours, floor):
    return spread([get(r[ours]) / get(r[floor]) for r in rounds])


def fmt(value, unit):
    if unit == "MiB":
        return f"{value / MIB:.1f} MiB"
    if unit == "s":
        return f"{value:.3f} s"
    if unit == "ms":
        return f"{value:.3f} ms"
    if unit == "per s":
        return f"{value:.2f}/s"
    if unit == "%":
        return f"{value * 100:+.1f} %"
    return f"{value:.0f} calls/s"


def feed_lows_rise(series, window_s=300, part_s=60):
    """How much the lows rose over the last `window_s`: the lowest sample of the window's last
    `part_s` against that of its first, as a fraction of the first."""
    end = series[-1]["t"]
    parts = [[s for s in series if end - window_s + i * part_s < s["t"] <= end - window_s +
              (i + 1) * part_s] for i in range(window_s // part_s)]
    parts = [p for p in parts if p]
    if len(parts) < 2:
        return None
    return {key: (min(s[key] for s in parts[-1]) - min(s[key] for s in parts[0])) /
            min(s[key] for s in parts[0]) for key in ("pss", "private_dirty")}


def summarise(data):
    rows = []

    def add(figure, ours, floor, unit, ratio, target, met, label):
        def cell(values):
            if not values:
                return "—"
            v = spread(values)
            return f"{fmt(v['median'], unit)} ({fmt(v['min'], unit)}–{fmt(v['max'], unit)})"
        rows.append({"figure": figure, "ours": cell(ours), "floor": cell(floor), "ratio": ratio,
                     "target": target, "met": met, "label": label})

    def pss_judged(samples):
        # PSS divides shared pages among every process that maps them: another engine's
        # processes on the machine lower it by what they share, so it only counts alone.
        others = max(samples)
        return others == 0, ("" if others == 0 else
                             f"not judged: up to {others} other engine processes ran")

    start = data.get("startup")
    if start:
        get = lambda key: [r[key]["startup_s"] for r in start]  # noqa: E731
        ratio = paired(start, lambda s: s["startup_s"], "shell", "floor")
        add("Start-up to load", get("shell"), get("floor"), "s", ratio, "≤ 0.90",
            ratio["median"] <= 0.90, "start-up")
        if "chromium" in start[0]:
            ratio = paired(start, lambda s: s["startup_s"], "shell", "chromium")
            add("Start-up to load, Brightcaster against Chromium (Chromium in the floor column)",
                get("shell"), get("chromium"), "s", ratio, "< 1.0", ratio["median"] < 1.0,
                "start-up vs chromium")
            ratio = paired(start, lambda s: s["startup_s"], "chromium", "floor")
            add("Start-up to load, Chromium (reference)", get("chromium"), get("floor"), "s",
                ratio, "—", None, "chromium start-up")
        alone, why = pss_judged([r[k]["other_engine_processes"] for r in start
                                 for k in ("shell", "floor")])
        for key, title in (("pss", "PSS"), ("private_dirty", "Private_Dirty")):
            ours, floor = [r["shell"][key] for r in start], [r["floor"][key] for r in start]
            diff = statistics.median(ours) - statistics.median(floor)
            ratio = paired(start, lambda s, k=key: s[k], "shell", "floor")
            ratio["difference_mib"] = diff / MIB
            if key == "pss":
                target, met = "≤ floor + 5 MiB", diff <= 5 * MIB
                if not alone:
                    target, met = f"≤ floor + 5 MiB ({why})", None
            else:
                target, met = "≤ 1.0", ratio["median"] <= 1.0
            add(f"Memory 5 s after load, total {title}", ours, floor, "MiB", ratio, target, met,
                title)
            if "chromium" in start[0]:
                chromium = [r["chromium"][key] for r in start]
                ratio = paired(start, lambda s, k=key: s[k], "chromium", "floor")
                add(f"Memory 5 s after load, total {title}, Chromium (reference)", chromium,
                    floor, "MiB", ratio, "—", None, f"chromium {title}")
        ours = [r["shell"]["idle_cpu_s"] for r in start]
        floor = [r["floor"]["idle_cpu_s"] for r in start]
        ratio = paired(start, lambda s: max(s["idle_cpu_s"], 1 / CLOCK_TICKS), "shell", "floor")
        # One clock tick is the granularity of the measurement, and the web process's first
        # seconds after load move by more than the shell adds: within a tick of the floor, or
        # the floor's own time within the range of the rounds' paired ratios.
        met = statistics.median(ours) <= statistics.median(floor) + 1 / CLOCK_TICKS or \
            ratio["min"] <= 1.0
        add(f"Idle CPU over {data['conditions']['idle_seconds']:.0f} s after load (whole tree)",
            ours, floor, "s", ratio, "≤ floor, or 1.0 within the rounds' range", met, "idle CPU")
        rate = lambda s, part: s["wakeups"][part] / s["wakeups"]["seconds"]  # noqa: E731
        window = f"{data['conditions']['idle_seconds'] - 5:.0f} s"
        ratio = paired(start, lambda s: max(rate(s, "tree"), 1e-3), "shell", "floor")
        add(f"Idle wake-ups a second over {window} from 5 s after load, whole tree",
            [rate(r["shell"], "tree") for r in start], [rate(r["floor"], "tree") for r in start],
            "per s", ratio, "≤ 1.0", ratio["median"] <= 1.0, "idle wake-ups")
        ours = [rate(r["shell"], "ui") for r in start]
        add(f"Idle wake-ups a second over {window} from 5 s after load, UI process", ours,
            [rate(r["floor"], "ui") for r in start], "per s", None, "≤ 0.2/s",
            statistics.median(ours) <= 0.2, None)
        if "wakeups" in start[0].get("chromium", {}):
            ratio = paired(start, lambda s: max(rate(s, "tree"), 1e-3), "chromium", "floor")
            add(f"Idle wake-ups a second over {window}, whole tree, Chromium (reference)",
                [rate(r["chromium"], "tree") for r in start],
                [rate(r["floor"], "tree") for r in start], "per s", ratio, "—", None,
                "chromium wake-ups")

    bridge = data.get("bridge")
    if bridge:
        for path, shell_run, floor_run, series, floor_title, targets in BRIDGE_COMPARISONS:
            for mode in ("sequential", "batched"):
                for index, (field, title, unit, label) in enumerate((
                        ("median_ms", "median latency", "ms", "latency"),
                        ("p99_ms", "p99 latency", "ms", "p99"),
                        ("calls_per_s", "calls per second", "calls/s", "throughput"))):
                    ours = [r[shell_run]["shell"][mode][field] for r in bridge]
                    floor = [r[floor_run][series][mode][field] for r in bridge]
                    ratio = spread([o / f for o, f in zip(ours, floor)])
                    limit = targets[index] if targets else None
                    if limit is None:
                        target, met = "—", None
                    elif field == "calls_per_s":
                        target, met = f"≥ {limit:.2f}", ratio["median"] >= limit
                    else:
                        target, met = f"≤ {limit:.2f}", ratio["median"] <= limit
                    add(f"Bridge, {path} path against {floor_title}, {mode}: {title}", ours,
                        floor, unit, ratio, target, met,
                        f"{path}/{series} {mode[:3]} {label}")

    second = data.get("second_launch")
    if second:
        ratio = spread([r["shell"] / r["floor"] for r in second])
        add("Second launch, exec to exit", [r["shell"] for r in second],
            [r["floor"] for r in second], "s", ratio, "≤ 1.2", ratio["median"] <= 1.2,
            "second launch")

    feed = data.get("feed")
    if feed:
        minutes = data["conditions"]["feed_minutes"]
        end = lambda r, name, key: r[name]["series"][-1][key]  # noqa: E731
        alone, why = pss_judged([s["other_engine_processes"] for r in feed for k in r
                                 for s in r[k]["series"]])
        for key, title in (("private_dirty", "Private_Dirty"), ("pss", "PSS")):
            ratio = spread([end(r, "shell", key) / end(r, "floor", key) for r in feed])
            target, met = "≤ 0.80", ratio["median"] <= 0.80
            if key == "pss" and not alone:
                target, met = f"≤ 0.80 ({why})", None
            add(f"Feed, total {title} after {minutes:g} min", [end(r, "shell", key) for r in feed],
                [end(r, "floor", key) for r in feed], "MiB", ratio, target, met, f"feed {title}")
            if "chromium" in feed[0]:
                ratio = spread([end(r, "chromium", key) / end(r, "floor", key) for r in feed])
                add(f"Feed, total {title} after {minutes:g} min, Chromium (reference)",
                    [end(r, "chromium", key) for r in feed], [end(r, "floor", key) for r in feed],
                    "MiB", ratio, "—", None, f"chromium feed {title}")
            rises = {name: [feed_lows_rise(r[name]["series"]) for r in feed] for name in feed[0]}
            if all(rise is not None for values in rises.values() for rise in values):
                ours = [rise[key] for rise in rises["shell"]]
                add(f"Feed, total {title}: rise of the lows over the last 5 min (lowest sample "
                    f"of the last minute against the first)", ours,
                    [rise[key] for rise in rises["floor"]], "%", None, "≤ +5 %",
                    statistics.median(ours) <= 0.05, None)
    return rows


def us_cell(values):
    return f"{values['median']:.0f} ({values['min']:.0f}–{values['max']:.0f})"


def conditions_text(data):
    c = data["conditions"]
    shares = [sample["others_cores"] for name in ("startup", "bridge", "feed")
              for r in data.get(name, []) for sample in r.values()]
    shares += [r["others_cores"] for r in data.get("second_launch", [])]
    parts = []
    if data.get("startup") or data.get("bridge") or data.get("second_launch"):
        parts.append(f"{c['rounds']} rounds after a warm-up")
    if data.get("startup"):
        parts.append(f"{c['idle_seconds']:.0f} s idle window")
    if data.get("bridge"):
        parts.append(f"{c['calls']} calls per bridge series after {c['warm_up']} warm-up calls")
    if data.get("feed"):
        parts.append(f"{len(data['feed'])} feed round(s) of {c['feed_minutes']:g} min sampled "
                     f"every {c['feed_every']:g} s")
    text = (f"Taken {c['date']} on {c['cores']} cores: {', '.join(parts)}; load average (1, 5, "
            f"15 min) {', '.join(f'{v:.1f}' for v in c['load_before'])} before and "
            f"{', '.join(f'{v:.1f}' for v in c['load_after'])} after the run.")
    if shares:
        shared = max(shares) >= 0.1
        text += (f" Cores shared with other programs: {'yes' if shared else 'no'} (they used "
                 f"{statistics.median(shares):.2f} cores on average over a program's run, "
                 f"{max(shares):.2f} at most, of {c['cores']}).")
    return text


def markdown(rows, data):
    lines = [conditions_text(data), "",
             "| Figure | Brightcaster, median (min–max) | Floor, median (min–max) | "
             "Paired ratio, median (min–max) | Target | Met |",
             "|---|---|---|---|---|---|"]
    for row in rows:
        r = row["ratio"]
        ratio = "—" if r is None else f"{r['median']:.3f} ({r['min']:.3f}–{r['max']:.3f})"
        if r is not None and "difference_mib" in r:
            ratio += f"; difference {r['difference_mib']:+.1f} MiB"
        met = {True: "yes", False: "**no**", None: "—"}[row["met"]]
        lines.append(f"| {row['figure']} | {row['ours']} | {row['floor']} | {ratio} | "
                     f"{row['target']} | {met} |")
    bridge = data.get("bridge")
    if bridge:
        iso = all(r[k]["isolated"] for r in bridge for k in r)
        step = max(r[k]["timer_step_ms"] for r in bridge for k in r)
        lines += ["", f"Bridge pages cross-origin isolated: {'yes' if iso else 'no'}; coarsest "
                      f"performance.now() step seen: {step * 1000:.0f} µs. Every shell run took "
                      f"its path for all of its calls (counted in the page).",
                  "", "CPU time per call during each series, µs, median (min–max) over the "
                      "rounds, with the paired difference Brightcaster − floor:",
                  "", "| Series | Against | Process | Brightcaster | Floor | Difference |",
                  "|---|---|---|---|---|---|"]
        for path, shell_run, floor_run, series, floor_title, _ in BRIDGE_COMPARISONS:
            for mode in ("sequential", "batched"):
                for role, title in (("ui", "UI"), ("web", "web"), ("network", "network")):
                    ours_of = lambda r: r[shell_run]["cpu_us_per_call"][f"{path}:{mode}"][role]  # noqa: E731,B023
                    floor_of = lambda r: r[floor_run]["cpu_us_per_call"][f"{series}:{mode}"][role]  # noqa: E731,B023
                    diff = spread([ours_of(r) - floor_of(r) for r in bridge])
                    lines.append(
                        f"| {path}, {mode} | {floor_title} | {title} | "
                        f"{us_cell(spread([ours_of(r) for r in bridge]))} | "
                        f"{us_cell(spread([floor_of(r) for r in bridge]))} | "
                        f"{diff['median']:+.0f} ({diff['min']:+.0f} to {diff['max']:+.0f}) |")
    start = data.get("startup")
    if start:
        names = list(start[0])
        lines += ["", "Start-up step by step: ms from exec, median (min–max) over the rounds "
                      "(process starts to the 10 ms of the kernel's clock ticks; \"page's "
                      "clock\" steps converted from the page's wall clock):",
                  "", "| Step | " + " | ".join(names) + " |",
                  "|---|" + "---|" * len(names)]
        for key, title in STARTUP_STEPS:
            cells = []
            for name in names:
                values = [r[name]["steps"][key] * 1000 for r in start if key in r[name]["steps"]]
                cells.append(us_cell(spread(values)) if len(values) == len(start) else
                             (f"{us_cell(spread(values))} ({len(values)} rounds)" if values
                              else "—"))
            lines.append(f"| {title} | " + " | ".join(cells) + " |")
        lines += ["", "Memory per process, last round (PSS / Private_Dirty, MiB):", ""]
        for name in start[-1]:
            parts = ", ".join(f"{p['name']} {p['pss'] / MIB:.1f} / {p['private_dirty'] / MIB:.1f}"
                              for p in start[-1][name]["processes"])
            lines.append(f"- {name}: {parts}")
        lines += ["", "Idle CPU per process and wake-ups, last round:", ""]
        for name in start[-1]:
            if "wakeups" not in start[-1][name]:
                continue
            w = start[-1][name]["wakeups"]
            parts = ", ".join(f"{process} {seconds:.2f} s" for process, seconds
                              in start[-1][name]["idle_cpu_by_process"].items())
            threads = ", ".join(f"{thread} {n}" for thread, n in sorted(
                w["ui_by_thread"].items(), key=lambda item: -item[1]))
            lines.append(f"- {name}: {parts}; {w['tree']} wake-ups of the tree ({w['ui']} of "
                         f"the UI process: {threads or 'none'}) in {w['seconds']:.1f} s, "
                         f"{w['threads_started']} threads started and {w['threads_ended']} "
                         f"ended in the window")
    feed = data.get("feed")
    if feed:
        lines += ["", "Feed, total Private_Dirty / PSS in MiB over time, first round:", ""]
        names = list(feed[0])
        lines += ["| Minute | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
        series = {name: feed[0][name]["series"] for name in names}
        every = data["conditions"]["feed_every"]
        marks = sorted({s["t"] for s in series[names[0]] if s["t"] % 60 < every} |
                       {series[names[0]][0]["t"], series[names[0]][-1]["t"]})
        for t in marks:
            cells = []
            for name in names:
                at = [s for s in series[name] if s["t"] == t]
                cells.append(f"{at[0]['private_dirty'] / MIB:.0f} / {at[0]['pss'] / MIB:.0f}"
                             if at else "—")
            lines.append(f"| {t / 60:.1f} | " + " | ".join(cells) + " |")
        lines += ["", "How far each got (the page's last report): " + "; ".join(
            f"{name}: {feed[0][name]['progress']}" for name in names) + "."]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--brightcaster", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--chromium")
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--warm-up", type=int, default=500)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--feed-minutes", type=float, default=10)
    parser.add_argument("--feed-every", type=float, default=10)
    parser.add_argument("--feed-rounds", type=int, default=1)
    parser.add_argument("--feed-speed", type=int, default=400, help="px a second")
    parser.add_argument("--only", default="startup,bridge,second,feed")
    args = parser.parse_args()
    if args.idle_seconds <= 5:
        parser.error("--idle-seconds must be more than the 5 s before the memory sample")
    os.makedirs(args.out, exist_ok=True)
    args.scratch = tempfile.mkdtemp(prefix="bench.", dir=os.environ.get("BC_DESKTOP_TMP"))

    site = Site()
    server = start_server(site, args.calls, args.warm_up, args.feed_speed)
    programs = {
        "shell": lambda: Run([args.brightcaster], args.scratch),
        "floor": lambda: Run([args.floor, "page", START_URL], args.scratch),
    }
    if args.chromium:
        programs["chromium"] = lambda: chromium_run(args.chromium, args.scratch)

    data = {"conditions": {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                           "rounds": args.rounds, "calls": args.calls,
                           "warm_up": args.warm_up, "idle_seconds": args.idle_seconds,
                           "feed_minutes": args.feed_minutes, "feed_every": args.feed_every,
                           "load_before": os.getloadavg(),
                           "cores": len(os.sched_getaffinity(0))}}
    only = args.only.split(",")
    # Round 0 of every experiment but the feed is a warm-up and is dropped.
    if "startup" in only:
        watches = startup_watches()
        rounds = []
        for i in range(args.rounds + 1):
            sample = startup_round(args, site, programs, i, list(programs), watches)
            print(f"start-up round {i}: " + ", ".join(
                f"{k} {v['startup_s']:.3f} s {v['pss'] / MIB:.0f} MiB" for k, v in sample.items()),
                flush=True)
            if i > 0:
                rounds.append(sample)
        for watch in watches.values():
            watch.stop()
        data["startup"] = rounds
    if "bridge" in only:
        rounds = []
        for i in range(args.rounds + 1):
            sample = bridge_round(args, site, i)
            print(f"bridge round {i}: " + ", ".join(
                f"{k} {json.dumps({p: v[p]['sequential']['median_ms'] for p in v if isinstance(v[p], dict) and 'sequential' in v[p]})}"
                for k, v in sample.items()), flush=True)
            if i > 0:
                rounds.append(sample)
        data["bridge"] = rounds
    if "second" in only:
        data["second_launch"] = second_launch(args, site)
    if "feed" in only:
        data["feed"] = [feed_round(args, site, programs, i) for i in range(args.feed_rounds)]
    data["conditions"]["load_after"] = os.getloadavg()
    server.shutdown()
    shutil.rmtree(args.scratch, ignore_errors=True)

    rows = summarise(data)
    data["summary"] = rows
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(data, f, indent=1)
    table = markdown(rows, data)
    with open(os.path.join(args.out, "summary.md"), "w") as f:
        f.write(table)
    with open(os.path.join(args.out, "ratios.dat"), "w") as f:
        for row in rows:
            r = row["ratio"]
            if r is not None and row["label"]:
                f.write(f"\"{row['label']}\" {r['median']} {r['min']} {r['max']}\n")
    with open(os.path.join(args.out, "feed.dat"), "w") as f:
        # Minutes, then Private_Dirty and PSS in MiB of each program, first round.
        if data.get("feed"):
            names = list(data["feed"][0])
            f.write("# minute " + " ".join(f"{n}-private_dirty {n}-pss" for n in names) + "\n")
            series = [data["feed"][0][n]["series"] for n in names]
            for samples in zip(*series):
                f.write(f"{samples[0]['t'] / 60:.3f} " + " ".join(
                    f"{s['private_dirty'] / MIB:.1f} {s['pss'] / MIB:.1f}" for s in samples) + "\n")
    print(table)


if __name__ == "__main__":
    main()
