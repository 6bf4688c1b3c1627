#!/usr/bin/python3
"""Benchmark driver: runs inside a private headless desktop (tests/desktop/run-in-desktop.sh).

Serves the test host's start page over HTTPS on port 443 and launches, in alternating order
after a discarded warm-up round, Brightcaster (built for the test host), the floor program and
Chromium. Writes every sample to results.json, a Markdown table to summary.md and the ratios to
their floors to ratios.dat in the output directory, and prints the summary.
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HOST_DIR = "/var/lib/brightcaster-test-host"
START_URL = "https://www.brightcaster.test/?app=trendcraft"
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# The bridge's two paths, each with the shell's run that takes it; the floor's run takes both.
BRIDGE_PATHS = {"scheme": "shell-scheme", "message": "shell-message"}
# Paired ratios to the floor a bridge path must stay within: median latency, p99 latency, calls
# per second. The scheme path carries its calls through the bridge's own script world (where the
# invoke key lives) and pays for the crossing, so it is allowed more than the message path.
BRIDGE_TARGETS = {"scheme": (1.15, 1.35, 0.85), "message": (1.10, 1.25, 0.90)}
MIB = 1024 * 1024


# ---------------------------------------------------------------------------------------------
# The stand-in for the service.

class Site:
    """What the server serves now, and what the pages sent back."""

    def __init__(self):
        self.cond = threading.Condition()
        self.page = "load"  # load | bridge | bridge-message (the shell on script messages)
        self.beacons = []   # monotonic arrival times
        self.results = []
        # Called with the name of each mark a bridge page sends, before the page hears back, so
        # whatever it samples lies between two series and outside both.
        self.on_mark = None

    def set_page(self, page):
        with self.cond:
            self.page = page
            self.beacons.clear()
            self.results.clear()

    def wait(self, what, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not getattr(self, what):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return getattr(self, what)[0]


def make_handler(site, calls, warm_up):
    pages = {name: open(os.path.join(PAGES, name + ".html"), "rb").read()
             for name in ("load", "bridge")}
    bridge = pages["bridge"].replace(b"__CALLS__", str(calls).encode()).replace(
        b"__WARM_UP__", str(warm_up).encode())
    pages["bridge"] = bridge.replace(b"__PATH__", b"scheme")
    pages["bridge-message"] = bridge.replace(b"__PATH__", b"message")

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
            if urllib.parse.urlsplit(self.path).path != "/":
                self.reply(404)
                return
            with site.cond:
                page = site.page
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


def start_server(site, calls=0, warm_up=0):
    deadline = time.monotonic() + 120
    while True:
        try:
            server = TlsServer(make_handler(site, calls, warm_up))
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


def cpu_of_tree(root):
    """CPU seconds used by each process of the tree, reaped children included."""
    used = {}
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        # utime stime cutime cstime
        used[pid] = (name, sum(int(fields[i]) for i in (11, 12, 13, 14)) / CLOCK_TICKS)
    return used


def cpu_used_between(before, after):
    by_process = {}
    for pid, (name, seconds) in after.items():
        key = f"{name} ({pid})"
        by_process[key] = seconds - before.get(pid, (name, 0.0))[1]
    return by_process


def wakeups_of(pid):
    """Context switches of every thread of one process: how often it woke up."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            kib = read_field_kib(f"/proc/{pid}/task/{task}/status",
                                 ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"))
            total += sum(kib.values())
    except OSError:
        pass
    return total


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
    argv = [chromium, *CHROMIUM_FLAGS, "--user-data-dir=" + os.path.join(directory, "profile"),
            "--app=" + START_URL]
    return Run(argv, directory, env)


# ---------------------------------------------------------------------------------------------
# Experiments. Every round runs each program once; the order rotates from round to round.

def rotated(items, round_index):
    shift = round_index % len(items)
    return items[shift:] + items[:shift]


def startup_round(args, site, programs, round_index, idle_for):
    samples = {}
    for name in rotated(list(programs), round_index):
        site.set_page("load")
        run = programs[name]()
        loaded = site.wait("beacons", 90)
        if loaded is None:
            run.stop()
            sys.exit(f"bench: {name} did not load the page:\n{run.stderr_tail()}")
        sample = {"startup_s": loaded - run.started}
        idle = name in idle_for
        cpu_start = cpu_of_tree(run.process.pid) if idle else {}
        wake_start = wakeups_of(run.process.pid) if idle else 0
        time.sleep(max(0.0, loaded + 5 - time.monotonic()))
        memory = memory_of_tree(run.process.pid)
        sample.update(pss=memory["pss"], private_dirty=memory["private_dirty"],
                      processes=memory["processes"])
        if idle:
            time.sleep(max(0.0, loaded + args.idle_seconds - time.monotonic()))
            by_process = cpu_used_between(cpu_start, cpu_of_tree(run.process.pid))
            sample["idle_cpu_by_process"] = by_process
            sample["idle_cpu_s"] = sum(by_process.values())
            sample["idle_wakeups"] = wakeups_of(run.process.pid) - wake_start
        run.stop()
        samples[name] = sample
    return samples


def cpu_by_role(root):
    """CPU seconds of the UI, web and network processes of a program's tree."""
    used = {"ui": 0.0, "web": 0.0, "network": 0.0}
    for pid, (name, seconds) in cpu_of_tree(root).items():
        role = "ui" if pid == root else "web" if name.startswith("WebKitWebProces") else \
            "network" if name.startswith("WebKitNetworkPr") else None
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
    runs = {
        "shell-scheme": ("bridge", [args.brightcaster]),
        "shell-message": ("bridge-message", [args.brightcaster]),
        "floor": ("bridge", [args.floor, "bridge", START_URL]),
    }
    samples = {}
    for name in rotated(list(runs), round_index):
        page, argv = runs[name]
        site.set_page(page)
        marks = {}
        run = Run(argv, args.scratch)
        site.on_mark = lambda mark, r=run: marks.__setitem__(mark, cpu_by_role(r.process.pid))
        result = site.wait("results", 600)
        site.on_mark = None
        run.stop()
        if result is None or "error" in result:
            sys.exit(f"bench: {name} bridge run failed: {result}\n{run.stderr_tail()}")
        result["cpu_us_per_call"] = cpu_per_call(marks, args.calls)
        paths = [path for path, run_name in BRIDGE_PATHS.items() if run_name == name] or \
            list(BRIDGE_PATHS)
        missing = [f"{p}:{m}" for p in paths for m in ("sequential", "batched")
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
        for name in rotated(list(programs), round_index):
            started = time.monotonic()
            status = subprocess.run(programs[name], env=first.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode
            sample[name] = time.monotonic() - started
            if status != 0:
                sys.exit(f"bench: second launch of {name} exited {status}")
        if round_index > 0:  # round 0 warms up
            rounds.append(sample)
    first.stop()
    return rounds


# ---------------------------------------------------------------------------------------------
# Figures.

def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def paired(rounds, get, ours, floor):
    return spread([get(r[ours]) / get(r[floor]) for r in rounds])


def summarise(data):
    rows = []  # (figure, ours, floor, ratio or difference, target, met, chart label)

    def fmt(value, unit):
        if unit == "MiB":
            return f"{value / MIB:.1f} MiB"
        if unit == "s":
            return f"{value:.3f} s"
        if unit == "ms":
            return f"{value:.3f} ms"
        if unit == "count":
            return f"{value:.0f}"
        return f"{value:.0f} calls/s"

    def add(figure, ours, floor, unit, ratio, target, met, label, against="ratio"):
        ours_s, floor_s = spread(ours), spread(floor)
        rows.append({
            "figure": figure,
            "ours": f"{fmt(ours_s['median'], unit)} ({fmt(ours_s['min'], unit)}–"
                    f"{fmt(ours_s['max'], unit)})",
            "floor": f"{fmt(floor_s['median'], unit)} ({fmt(floor_s['min'], unit)}–"
                     f"{fmt(floor_s['max'], unit)})",
            "ratio": ratio, "target": target, "met": met, "label": label, "against": against,
        })

    start = data.get("startup")
    if start:
        get = lambda key: [r[key]["startup_s"] for r in start]  # noqa: E731
        ratio = paired(start, lambda s: s["startup_s"], "shell", "floor")
        # A round's start-up moves by more than the shell adds to it, so the shell's start-up is
        # judged against the spread of its paired ratios: the floor's own time must lie within it.
        add("Start-up to load", get("shell"), get("floor"), "s", ratio,
            "≤ 1.0 or 1.0 within the rounds' range", ratio["min"] <= 1.0, "start-up")
        if "chromium" in start[0]:
            ratio = paired(start, lambda s: s["startup_s"], "chromium", "floor")
            add("Start-up to load, Chromium (reference)", get("chromium"), get("floor"), "s",
                ratio, "—", None, "chromium start-up")
        for key, title in (("pss", "PSS"), ("private_dirty", "Private_Dirty")):
            ours, floor = [r["shell"][key] for r in start], [r["floor"][key] for r in start]
            diff = statistics.median(ours) - statistics.median(floor)
            ratio = paired(start, lambda s, k=key: s[k], "shell", "floor")
            ratio["difference_mib"] = diff / MIB
            if key == "pss":
                target, met = "≤ floor + 5 MiB", diff <= 5 * MIB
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
        add("Idle CPU over 30 s after load (whole tree)", ours, floor, "s", ratio,
            "≤ floor, or 1.0 within the rounds' range", met, "idle CPU")
        ours = [r["shell"]["idle_wakeups"] for r in start]
        floor = [r["floor"]["idle_wakeups"] for r in start]
        ratio = paired(start, lambda s: max(s["idle_wakeups"], 1), "shell", "floor")
        add("Idle wake-ups of the UI process over 30 s", ours, floor, "count", ratio, "≤ floor",
            statistics.median(ours) <= statistics.median(floor), "idle wake-ups")

    bridge = data.get("bridge")
    if bridge:
        for path, ours_key in BRIDGE_PATHS.items():
            for mode in ("sequential", "batched"):
                def pick(r, key, field, k=ours_key, p=path, m=mode):
                    side = r[k]["shell"] if key == "ours" else r["floor"][p]
                    return side[m][field]
                latency, p99, throughput = BRIDGE_TARGETS[path]
                for field, title, unit, target, label in (
                        ("median_ms", "median latency", "ms", f"≤ {latency:.2f}", "latency"),
                        ("p99_ms", "p99 latency", "ms", f"≤ {p99:.2f}", "p99"),
                        ("calls_per_s", "calls per second", "calls/s", f"≥ {throughput:.2f}",
                         "throughput")):
                    ours = [pick(r, "ours", field) for r in bridge]
                    floor = [pick(r, "floor", field) for r in bridge]
                    ratio = spread([o / f for o, f in zip(ours, floor)])
                    if field == "calls_per_s":
                        met = ratio["median"] >= throughput
                    else:
                        met = ratio["median"] <= (latency if field == "median_ms" else p99)
                    add(f"Bridge, {path} path, {mode}: {title}", ours, floor, unit, ratio,
                        target, met, f"{path} {mode[:3]} {label}")

    second = data.get("second_launch")
    if second:
        ratio = spread([r["shell"] / r["floor"] for r in second])
        add("Second launch, exec to exit", [r["shell"] for r in second],
            [r["floor"] for r in second], "s", ratio, "≤ 1.2", ratio["median"] <= 1.2,
            "second launch")
    return rows


def us_cell(values):
    return f"{values['median']:.0f} ({values['min']:.0f}–{values['max']:.0f})"


def markdown(rows, data):
    c = data["conditions"]
    lines = [f"Taken {c['date']} on {c['cores']} cores: {c['rounds']} rounds after a warm-up, "
             f"{c['calls']} calls per bridge series after {c['warm_up']} warm-up calls, {c['idle_seconds']:.0f} s idle window; load "
             f"average (1, 5, 15 min) {', '.join(f'{v:.1f}' for v in c['load_before'])} before "
             f"and {', '.join(f'{v:.1f}' for v in c['load_after'])} after the run.",
             "",
             "| Figure | Brightcaster, median (min–max) | Floor, median (min–max) | "
             "Paired ratio, median (min–max) | Target | Met |",
             "|---|---|---|---|---|---|"]
    for row in rows:
        r = row["ratio"]
        ratio = f"{r['median']:.3f} ({r['min']:.3f}–{r['max']:.3f})"
        if "difference_mib" in r:
            ratio += f"; difference {r['difference_mib']:+.1f} MiB"
        met = {True: "yes", False: "**no**", None: "—"}[row["met"]]
        lines.append(f"| {row['figure']} | {row['ours']} | {row['floor']} | {ratio} | "
                     f"{row['target']} | {met} |")
    bridge = data.get("bridge")
    if bridge:
        iso = all(r[k]["isolated"] for r in bridge for k in r)
        step = max(r[k]["timer_step_ms"] for r in bridge for k in r)
        lines.append("")
        lines.append(f"Bridge pages cross-origin isolated: {'yes' if iso else 'no'}; coarsest "
                     f"performance.now() step seen: {step * 1000:.0f} µs. Every shell run took "
                     f"its path for all of its calls (counted in the page).")
        lines.append("")
        lines.append("CPU time per call during each series, µs, median (min–max) over the rounds, "
                     "with the paired difference Brightcaster − floor:")
        lines.append("")
        lines.append("| Series | Process | Brightcaster | Floor | Difference |")
        lines.append("|---|---|---|---|---|")
        for path, ours_key in BRIDGE_PATHS.items():
            for mode in ("sequential", "batched"):
                for role, title in (("ui", "UI"), ("web", "web"), ("network", "network")):
                    def us(r, key, k=ours_key, p=path, m=mode, ro=role):
                        run = r[k] if key == "ours" else r["floor"]
                        return run["cpu_us_per_call"][f"{p}:{m}"][ro]
                    ours = spread([us(r, "ours") for r in bridge])
                    floor = spread([us(r, "floor") for r in bridge])
                    diff = spread([us(r, "ours") - us(r, "floor") for r in bridge])
                    lines.append(f"| {path}, {mode} | {title} | {us_cell(ours)} | "
                                 f"{us_cell(floor)} | {diff['median']:+.0f} ({diff['min']:+.0f} "
                                 f"to {diff['max']:+.0f}) |")
    start = data.get("startup")
    if start:
        lines.append("")
        lines.append("Memory per process, last round (PSS / Private_Dirty, MiB):")
        lines.append("")
        for name in start[-1]:
            parts = ", ".join(f"{p['name']} {p['pss'] / MIB:.1f} / {p['private_dirty'] / MIB:.1f}"
                              for p in start[-1][name]["processes"])
            lines.append(f"- {name}: {parts}")
        lines.append("")
        lines.append("Idle CPU per process, last round (s):")
        lines.append("")
        for name in ("shell", "floor"):
            parts = ", ".join(f"{process} {seconds:.2f}" for process, seconds
                              in start[-1][name]["idle_cpu_by_process"].items())
            lines.append(f"- {name}: {parts}")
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
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--only", default="startup,bridge,second")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    args.scratch = tempfile.mkdtemp(prefix="bench.", dir=os.environ.get("BC_DESKTOP_TMP"))

    site = Site()
    server = start_server(site, args.calls, args.warm_up)
    programs = {
        "shell": lambda: Run([args.brightcaster], args.scratch),
        "floor": lambda: Run([args.floor, "page", START_URL], args.scratch),
    }
    if args.chromium:
        programs["chromium"] = lambda: chromium_run(args.chromium, args.scratch)

    data = {"conditions": {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                           "rounds": args.rounds, "calls": args.calls,
                           "warm_up": args.warm_up,
                           "idle_seconds": args.idle_seconds,
                           "load_before": os.getloadavg(), "cores": os.cpu_count()}}
    only = args.only.split(",")
    # Round 0 of every experiment is a warm-up and is dropped.
    if "startup" in only:
        rounds = []
        for i in range(args.rounds + 1):
            sample = startup_round(args, site, programs, i, ("shell", "floor"))
            print(f"start-up round {i}: " + ", ".join(
                f"{k} {v['startup_s']:.3f} s {v['pss'] / MIB:.0f} MiB" for k, v in sample.items()),
                flush=True)
            if i > 0:
                rounds.append(sample)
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
            f.write(f"\"{row['label']}\" {r['median']} {r['min']} {r['max']}\n")
    print(table)


if __name__ == "__main__":
    main()
