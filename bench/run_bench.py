#!/usr/bin/env python3
"""System benchmark of the Tellumo client; run it through scripts/bench.

Measures start-up, memory, interface stalls, idle cost and cost as work grows, each beside its
floor where there is one, and prints one table with the budgets. With --check the exit status is
1 when a budget fails.

Every program runs on a virtual X display of its own (Xvfb), with the web engine as shipped
(no Chromium flags) and its sandbox off (these machines run as root).
"""

import argparse
import datetime
import http.client
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# Budgets.
STARTUP_RATIO = 1.5
MEMORY_RATIO = 1.3
STALL_MEDIAN_MS = 5.0
STALL_P99_MS = 20.0
XML_TIMEOUT_MS = 5000
SILENT_MARGIN_MS = 100
IDLE_CPU_PERCENT = 1.0
# Growth that counts as none: within twice the slope's standard error, or under 1 % of the
# memory over ten minutes.
GROWTH_NEGLIGIBLE_SHARE = 0.01

OPERATOR = ("demo", "demo", "Ana Bench")
POLL_PERIOD_S = 6


def log(text):
    print(f"[bench {time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def percentile(values, share):
    """Nearest-rank percentile."""
    if not values:
        return float("nan")
    ordered = sorted(values)
    rank = max(1, int(-(-share * len(ordered) // 1)))
    return ordered[min(rank, len(ordered)) - 1]


# ---------------------------------------------------------------------------------------------
# /proc


def proc_stat(pid):
    """(ppid, pgrp, utime+stime, cutime+cstime) of a process, or None when it has gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(b")") + 2:].split()
    return int(fields[1]), int(fields[2]), int(fields[11]) + int(fields[12]), \
        int(fields[13]) + int(fields[14])


def all_stats():
    stats = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(int(entry))
            if stat:
                stats[int(entry)] = stat
    return stats


def process_tree(root):
    stats = all_stats()
    children = {}
    for pid, stat in stats.items():
        children.setdefault(stat[0], []).append(pid)
    tree = [root] if root in stats else []
    for pid in tree:
        tree.extend(children.get(pid, []))
    return tree, stats


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss_kib(root):
    tree, _ = process_tree(root)
    return sum(pss_kib(pid) for pid in tree), len(tree)


def process_kind(pid):
    """"main" for the program itself, else the web engine helper's --type."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            arguments = f.read().split(b"\0")
    except OSError:
        return "gone"
    for argument in arguments:
        if argument.startswith(b"--type="):
            return argument[7:].decode()
    return "main"


def pss_by_kind(root):
    kinds = {}
    for pid in process_tree(root)[0]:
        kind = process_kind(pid)
        kinds[kind] = kinds.get(kind, 0) + pss_kib(pid)
    return kinds


def thread_ticks(pid):
    """CPU ticks per thread of a process: {tid: (name, ticks)}."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat", "rb") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index(b"(") + 1:text.rindex(b")")].decode(errors="replace")
        fields = text[text.rindex(b")") + 2:].split()
        threads[int(tid)] = (name, int(fields[11]) + int(fields[12]))
    return threads


def cpu_by_process(root):
    """{(pid, tid): (kind, ticks)}, where the kind is the process's, or the software GL
    rasteriser's for its threads: Mesa's llvmpipe does on the CPU what a GPU does on a desktop."""
    tree, _ = process_tree(root)
    snapshot = {}
    for pid in tree:
        kind = process_kind(pid)
        for tid, (name, ticks) in thread_ticks(pid).items():
            thread_kind = "software GL (llvmpipe)" if name.startswith("llvmpipe") else kind
            snapshot[(pid, tid)] = (thread_kind, ticks)
    return snapshot


def cpu_by_kind(before, after):
    """CPU seconds per kind of process between two snapshots of cpu_by_process."""
    kinds = {}
    for key, (kind, ticks) in after.items():
        spent = ticks - before.get(key, (kind, 0))[1]
        kinds[kind] = kinds.get(kind, 0) + spent / CLOCK_TICKS
    return kinds


def tree_cpu_seconds(root):
    """CPU time of the process, its living descendants and the children it has reaped."""
    tree, stats = process_tree(root)
    ticks = sum(stats[pid][2] for pid in tree) + (stats[root][3] if root in stats else 0)
    return ticks / CLOCK_TICKS


def group_members(pgid):
    return [pid for pid, stat in all_stats().items() if stat[1] == pgid]


# ---------------------------------------------------------------------------------------------
# Processes


class Program:
    """A program in a process group of its own, its output lines kept with their arrival time."""

    def __init__(self, argv, env, stdin=False):
        self.started_ns = time.monotonic_ns()
        self.process = subprocess.Popen(
            argv, env=env, start_new_session=True, text=True, bufsize=1,
            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pid = self.process.pid
        self.lines = []  # (arrival ns, stream, text)
        self.changed = threading.Condition()
        for stream, name in ((self.process.stdout, "out"), (self.process.stderr, "err")):
            threading.Thread(target=self._read, args=(stream, name), daemon=True).start()

    def _read(self, stream, name):
        for line in stream:
            with self.changed:
                self.lines.append((time.monotonic_ns(), name, line.rstrip("\n")))
                self.changed.notify_all()

    def wait_for(self, pattern, timeout, start=0):
        """The first line from index `start` on matching the pattern: (index, ns, match)."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.changed:
            index = start
            while True:
                while index < len(self.lines):
                    match = regex.search(self.lines[index][2])
                    if match:
                        return index, self.lines[index][0], match
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return None
                self.changed.wait(min(left, 0.5))

    def command(self, line, timeout=30):
        """One automation command; its JSON answer."""
        with self.changed:
            start = len(self.lines)
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        found = self.wait_for(r"^e2e> (.*)$", timeout, start)
        if not found:
            raise RuntimeError(f"no answer to '{line}'")
        return json.loads(found[2].group(1))

    def stop(self):
        """SIGTERM, then the whole group killed; returns when no process of the group is left."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        deadline = time.monotonic() + 20
        while group_members(self.pid) and time.monotonic() < deadline:
            time.sleep(0.1)


class Service:
    """The reference service on the benchmark port, each log line with its arrival time."""

    def __init__(self, executable, port, folder):
        self.port = port
        self.cookie = None
        # The service's socket allows a second listener on the same port, which would then
        # take a share of the client's connections: refuse to start beside one.
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                raise RuntimeError(f"something already listens on port {port}")
        database = os.path.join(folder, "chat.db")
        # The password goes in on standard input, never on the command line.
        subprocess.run([executable, "add-operator", "--db", database, OPERATOR[0], OPERATOR[2]],
                       input=OPERATOR[1] + "\n", text=True, check=True, stdout=subprocess.DEVNULL)
        self.program = Program([executable, "--port", str(port), "--db", database],
                               dict(os.environ))
        if not self.program.wait_for(r"listening on http", 10):
            self.program.stop()
            raise RuntimeError(f"the reference service did not start on port {port} "
                               "(is another run using it?)")

    def requests_since(self, path, since_ns):
        with self.program.changed:
            return [ns for ns, _, text in self.program.lines
                    if ns >= since_ns and f" {path} " in text]

    def call(self, method, path, values=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        body = urllib.parse.urlencode(values or {})
        headers = {"Content-Type": "application/x-www-form-urlencoded"}
        if self.cookie:
            headers["Cookie"] = self.cookie
        connection.request(method, path, body if method == "POST" else None, headers)
        reply = connection.getresponse()
        data = reply.read()
        connection.close()
        if reply.getheader("Set-Cookie"):
            self.cookie = reply.getheader("Set-Cookie").split(";")[0]
        return json.loads(data) if data.startswith(b"{") else {}

    def sign_in(self):
        """Signs the bench's operator in, as the console's sign-in page does: later operator
        requests carry the cookie."""
        self.call("GET", f"/tellumo/v2/h_login.asp?id_zadedu={OPERATOR[0]}"
                         f"&pass_zadedu={OPERATOR[1]}")

    def enter(self, name, email):
        return self.call("POST", "/tellumo/visitante/entrar", {"NOME": name, "EMAIL": email})["sessao"]

    def say(self, session, text):
        self.call("POST", "/tellumo/visitante/mensagem", {"ID_SESSAO": session, "MSG": text})

    def stop(self):
        self.program.stop()


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{number}"


def ensure_sound_server():
    """The client asks for a sound device at start-up, with a modal box when there is none: a
    null output keeps that box away. Returns True when this run started the server."""
    if subprocess.run(["pulseaudio", "--check"]).returncode == 0:
        return False
    subprocess.run(["pulseaudio", "-D", "--exit-idle-time=-1", "-n",
                    "--load=module-null-sink sink_name=nul", "--load=module-native-protocol-unix"],
                   check=True)
    return True


def gui_environment(display):
    env = dict(os.environ)
    for name in ("QTWEBENGINE_CHROMIUM_FLAGS", "QT_QPA_PLATFORM", "QT_LOGGING_RULES",
                 "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "QTWEBENGINE_DISABLE_SANDBOX": "1"})
    return env


# ---------------------------------------------------------------------------------------------
# Cold start: the files the programs read, dropped from the page cache


def qt_path(name):
    out = subprocess.run(["qtpaths6", "--query", name], capture_output=True, text=True).stdout
    return out.strip()


def startup_files(binaries):
    files = set(binaries)
    web_process = os.path.join(qt_path("QT_INSTALL_LIBEXECS"), "QtWebEngineProcess")
    for binary in list(binaries) + [web_process]:
        files.add(binary)
        out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
        files.update(re.findall(r"=> (/\S+)", out))
    folders = [os.path.join(qt_path("QT_INSTALL_DATA"), "resources"),
               os.path.join(qt_path("QT_INSTALL_TRANSLATIONS"), "qtwebengine_locales"),
               qt_path("QT_INSTALL_PLUGINS"), "/usr/share/fonts", "/var/cache/fontconfig"]
    for folder in folders:
        for base, _, names in os.walk(folder):
            files.update(os.path.join(base, name) for name in names)
    return sorted(f for f in files if os.path.isfile(f))


def evict(files):
    for path in files:
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def cached_bytes(path):
    out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", path],
                         capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else -1


# ---------------------------------------------------------------------------------------------
# Measurements


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.client = os.path.join(self.build, "bench", "client", "tellumo-bench")
        self.minimal = os.path.join(self.build, "bench", "bench_minimal_webview")
        self.cycle = os.path.join(self.build, "bench", "bench_cycle")
        self.service_exe = os.path.join(self.build, "bin", "tellumo-service")
        self.port = args.port
        self.base = f"http://127.0.0.1:{self.port}/tellumo/v2"
        self.sign_in_url = (f"{self.base}/h_login.asp?id_zadedu={OPERATOR[0]}"
                            f"&pass_zadedu={OPERATOR[1]}")
        self.results = {}
        self.folder = tempfile.mkdtemp(prefix="tellumo-bench-")
        self.write_profile()

    def write_profile(self):
        values = ["Zadedu: " + OPERATOR[0], "Seguranca: " + OPERATOR[1], "Estacao: 01",
                  "Atendente: " + OPERATOR[2], "Boas vindas: Bom dia, em que posso ajudar?",
                  "Encerramento: Obrigado pelo contato."]
        with open(os.path.join(os.path.dirname(self.client), "brivamo.log"), "wb") as f:
            f.write("".join(v + "\r\n" for v in values).encode("latin-1"))

    def fresh_service(self):
        folder = tempfile.mkdtemp(dir=self.folder)
        return Service(self.service_exe, self.port, folder)

    def launch(self, which):
        if which == "client":
            env = dict(self.env)
            if self.args.no_caret_blink:
                env["TELLUMO_BENCH_CURSOR_FLASH_MS"] = "0"
            return Program([self.client], env, stdin=True)
        return Program([self.minimal, self.sign_in_url], self.env)

    def time_start(self, which, service):
        """Milliseconds from the start of the process to its window shown (signed in)."""
        program = self.launch(which)
        try:
            found = program.wait_for(r"^bench-mark (shown|failed) (\d+)$", 60)
            if not found or found[2].group(1) != "shown":
                raise RuntimeError(f"{which} did not come up: "
                                   + " | ".join(t for _, _, t in program.lines[-8:]))
            shown_ms = (int(found[2].group(2)) - program.started_ns) / 1e6
            record = None
            if which == "client":
                # The service logs a request once it has answered it, so its line may come
                # just after the window.
                deadline = time.monotonic() + 5
                while not (records := service.requests_since("/tellumo/v2/h_loginxml.asp",
                                                             program.started_ns)):
                    if time.monotonic() > deadline:
                        break
                    time.sleep(0.05)
                if not records:
                    raise RuntimeError("the client showed its window without reading its "
                                       "sign-in record")
                record = (records[0] - program.started_ns) / 1e6
            return shown_ms, record
        finally:
            program.stop()

    def measure_startup(self):
        files = startup_files([self.client, self.minimal])
        engine = next((f for f in files if "libQt6WebEngineCore.so" in f), None)
        service = self.fresh_service()
        runs = {"minimal": {"cold": [], "warm": []}, "client": {"cold": [], "warm": []}}
        records = []
        left_cached = []
        try:
            # The display's first client and one-time set-ups are no part of either start.
            self.time_start("minimal", service)
            for run in range(self.args.cold_runs):
                for which in (("minimal", "client"), ("client", "minimal"))[run % 2]:
                    evict(files)
                    if engine:
                        left_cached.append(cached_bytes(engine))
                    runs[which]["cold"].append(self.time_start(which, service)[0])
            for _ in range(self.args.warm_runs):
                for which in ("minimal", "client"):
                    shown, record = self.time_start(which, service)
                    runs[which]["warm"].append(shown)
                    if record is not None:
                        records.append(record)
        finally:
            service.stop()
        self.results["startup"] = {
            "runs": runs, "signInRecordMs": records, "evictedFiles": len(files),
            "engineLibrary": engine,
            "engineLibraryBytes": os.path.getsize(engine) if engine else 0,
            "engineLibraryCachedAfterEviction": left_cached}
        log(f"start-up: {json.dumps(runs)}")

    def settle_and_sample(self, program, samples=3):
        time.sleep(self.args.settle)
        values = []
        for _ in range(samples):
            values.append(tree_pss_kib(program.pid)[0])
            time.sleep(2)
        return median(values)

    def measure_minimal_memory(self):
        service = self.fresh_service()
        program = self.launch("minimal")
        try:
            if not program.wait_for(r"^bench-mark shown", 60):
                raise RuntimeError("the minimal program did not come up")
            self.results["minimalPssKib"] = self.settle_and_sample(program)
            self.results["minimalProcesses"] = tree_pss_kib(program.pid)[1]
            self.results["minimalPssByKind"] = pss_by_kind(program.pid)
        finally:
            program.stop()
            service.stop()
        log(f"minimal program: {self.results['minimalPssKib']} KiB")

    def measure_floor_idle(self):
        """The page loads of idle polling and nothing else: the floor of the idle cost."""
        service = self.fresh_service()
        program = Program([self.minimal, self.sign_in_url, "--poll", str(POLL_PERIOD_S * 1000),
                           f"{self.base}/h_getmsg.asp?ID_ZADEDU={OPERATOR[0]}&ID_SESSAO=",
                           f"{self.base}/h_getguest.asp?ID_ZADEDU={OPERATOR[0]}"
                           f"&PASS_ZADEDU={OPERATOR[1]}"], self.env)
        try:
            if not program.wait_for(r"^bench-mark shown", 60):
                raise RuntimeError("the minimal program did not come up")
            time.sleep(self.args.settle)
            cpu_before = tree_cpu_seconds(program.pid)
            kinds_before = cpu_by_process(program.pid)
            time.sleep(self.args.idle)
            self.results["floorIdle"] = {
                "seconds": self.args.idle,
                "cpuSeconds": tree_cpu_seconds(program.pid) - cpu_before,
                "cpuSecondsByKind": cpu_by_kind(kinds_before, cpu_by_process(program.pid)),
                "pssKib": tree_pss_kib(program.pid)[0], "pssByKind": pss_by_kind(program.pid)}
        finally:
            program.stop()
            service.stop()
        log(f"floor idle: {self.results['floorIdle']['cpuSeconds']:.2f} s CPU")

    def converse(self, service, session, sample, operator_writes):
        """For --conversation seconds the visitor writes every polling period and the operator
        (operator_writes(n)) every second one; sample() is taken every --sample-every seconds
        and once more at the end. Returns the samples, each (seconds, *sample()), and how many
        messages each side wrote."""
        samples = []
        began = time.monotonic()
        next_visitor = next_operator = next_sample = 0.0
        said = written = 0
        while (now := time.monotonic() - began) < self.args.conversation:
            if now >= next_sample:
                samples.append((now, *sample()))
                next_sample += self.args.sample_every
            if now >= next_visitor:
                said += 1
                service.say(session, f"Pergunta {said} do visitante: qual o prazo?")
                next_visitor += POLL_PERIOD_S
            if now >= next_operator:
                written += 1
                operator_writes(written)
                next_operator += 2 * POLL_PERIOD_S
            time.sleep(0.2)
        samples.append((time.monotonic() - began, *sample()))
        return samples, said, written

    def measure_floor_conversation(self):
        """The minimal program polling the pages of a conversation that goes on, as the client
        does, for as long as the client's conversation: tells the web engine's own growth with a
        growing conversation page from the client's. A diagnosis, not part of the default run."""
        service = self.fresh_service()
        session = service.enter("Maria Bench", "maria@bench.example")
        operator = f"ID_ZADEDU={OPERATOR[0]}&ID_SESSAO={session}"
        service.sign_in()
        service.call("GET", f"/tellumo/v2/h_putmsg.asp?{operator}&MSG_CHAT=Ol%C3%A1"
                            f"&TALKER_CHAT=Ana&ESTACAO_SESSAO=01&DIRETIVA=ATENDER")
        program = Program([self.minimal, self.sign_in_url, "--poll", str(POLL_PERIOD_S * 1000),
                           f"{self.base}/h_getmsg.asp?{operator}",
                           f"{self.base}/h_getguest.asp?ID_ZADEDU={OPERATOR[0]}"
                           f"&PASS_ZADEDU={OPERATOR[1]}"], self.env)
        samples = []
        try:
            if not program.wait_for(r"^bench-mark shown", 60):
                raise RuntimeError("the minimal program did not come up")
            time.sleep(self.args.settle)
            samples, _, _ = self.converse(
                service, session, lambda: (tree_pss_kib(program.pid)[0],),
                lambda written: service.call("GET", f"/tellumo/v2/h_putmsg.asp?{operator}"
                                                    f"&MSG_CHAT=Resposta+{written}&TALKER_CHAT=Ana"))
            self.results["floorConversation"] = {
                "seconds": self.args.conversation, "samples": samples,
                "pssByKind": pss_by_kind(program.pid)}
        finally:
            program.stop()
            service.stop()
        log(f"floor conversation: last {samples[-1][1]} KiB")

    def measure_client_run(self):
        """After start-up, a minute of idle polling, then polling with a conversation going on."""
        service = self.fresh_service()
        program = self.launch("client")
        samples = []  # (seconds since the conversation began, KiB)
        try:
            if not program.wait_for(r"^bench-mark shown", 60):
                raise RuntimeError("the client did not come up")
            self.results["clientStartPssKib"] = self.settle_and_sample(program)
            self.results["clientProcesses"] = tree_pss_kib(program.pid)[1]
            self.results["clientPssByKind"] = pss_by_kind(program.pid)
            log(f"client after start-up: {self.results['clientStartPssKib']} KiB")

            idle_from = time.monotonic_ns()
            cpu_before = tree_cpu_seconds(program.pid)
            kinds_before = cpu_by_process(program.pid)
            idle_samples = []
            while (waited := (time.monotonic_ns() - idle_from) / 1e9) < self.args.idle:
                idle_samples.append((waited, tree_pss_kib(program.pid)[0]))
                time.sleep(min(self.args.sample_every, self.args.idle - waited))
            cpu_idle = tree_cpu_seconds(program.pid) - cpu_before
            idle_kinds = cpu_by_kind(kinds_before, cpu_by_process(program.pid))
            signed_in = service.requests_since("/tellumo/v2/h_getmsg.asp", idle_from)
            cycles = service.requests_since("/tellumo/v2/h_getguest.asp", idle_from)
            if not signed_in:
                raise RuntimeError("the client polls but is not signed in (no conversation "
                                   "refresh in the service's log)")
            self.results["idle"] = {"seconds": self.args.idle, "cpuSeconds": cpu_idle,
                                    "cycles": len(cycles), "cpuSecondsByKind": idle_kinds,
                                    "samples": idle_samples,
                                    "pssKib": tree_pss_kib(program.pid)[0],
                                    "pssByKind": pss_by_kind(program.pid)}
            log(f"idle: {cpu_idle:.2f} s CPU in {self.args.idle} s, {len(cycles)} cycles")

            conversation = self.answer_visitor(service, program)
            cpu_before = tree_cpu_seconds(program.pid)

            def operator_writes(written):
                program.command(f"type MENSAGEM Resposta {written} do atendente.")
                program.command("click BTN_ENVIAR")

            # The mode with each sample tells a step in memory from the end of the conversation
            # (a turned-away or ended session).
            samples, said, written = self.converse(
                service, conversation,
                lambda: (tree_pss_kib(program.pid)[0], program.command("state").get("LABEL_RECEP")),
                operator_writes)
            cpu_conversation = tree_cpu_seconds(program.pid) - cpu_before
            self.results["conversation"] = {
                "seconds": self.args.conversation, "samples": samples,
                "visitorMessages": said, "operatorMessages": written,
                "cpuSeconds": cpu_conversation, "endMode": samples[-1][2],
                "processes": tree_pss_kib(program.pid)[1], "pssByKind": pss_by_kind(program.pid)}
            log(f"conversation: {said} + {written} messages, last {samples[-1][1]} KiB")
        finally:
            program.stop()
            service.stop()

    def answer_visitor(self, service, program):
        session = service.enter("Maria Bench", "maria@bench.example")
        deadline = time.monotonic() + 4 * POLL_PERIOD_S
        while time.monotonic() < deadline:
            if program.command("state")["fields"]["EDIT_RECEPNOME"]:
                program.command("click BTN_ATENDER")
                return session
            time.sleep(0.5)
        raise RuntimeError("the client never showed the waiting visitor")

    def run_cycle(self, scenario, count, cycles, period):
        argv = [self.cycle, "--scenario", scenario, "--count", str(count), "--cycles",
                str(cycles), "--period", str(period)]
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=600)
        lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
        if done.returncode != 0 or not lines:
            raise RuntimeError(f"bench_cycle {scenario} {count} failed: {done.stderr[-2000:]}")
        result = json.loads(lines[-1])
        log(f"cycle {scenario} {count}: handler median {median(result['handlerMs']):.2f} ms, "
            f"heartbeat median {median(result['heartbeatLatenessMs']):.2f} ms, "
            f"{result['pssKib']} KiB, mode {result['mode']}")
        return result

    def measure_cycles(self):
        stalls = {}
        stalls["loopback idle"] = self.run_cycle("idle", 0, self.args.stall_cycles, 500)
        stalls["floor"] = self.run_cycle("floor", 0, self.args.stall_cycles, 500)
        stalls["loopback conversation"] = self.run_cycle("messages", 10, self.args.stall_cycles,
                                                         500)
        stalls["delayed 200 ms"] = self.run_cycle("delayed", 0, 20, 1000)
        stalls["silent"] = self.run_cycle("silent", 0, 3, 6500)
        self.results["stalls"] = stalls
        growth = {}
        for count in (1, 100, 1000):
            growth[f"{count} visitors waiting"] = self.run_cycle("visitors", count, 8, 1000)
        for count in (10, 1000, 10000):
            growth[f"conversation of {count} messages"] = self.run_cycle("messages", count, 8,
                                                                         1000)
        self.results["growth"] = growth

    def run(self):
        sound_started = ensure_sound_server()
        xvfb, display = start_display()
        self.env = gui_environment(display)
        self.results["load"] = {"before": os.getloadavg()}
        began = time.monotonic()
        try:
            for part, measure in (("startup", self.measure_startup),
                                  ("memory", self.measure_minimal_memory),
                                  ("floor", self.measure_floor_idle),
                                  ("client", self.measure_client_run),
                                  ("floorconversation", self.measure_floor_conversation),
                                  ("cycles", self.measure_cycles)):
                if part in self.args.parts.split(","):
                    measure()
        finally:
            xvfb.terminate()
            xvfb.wait()
            if sound_started:
                subprocess.run(["pulseaudio", "-k"])
        self.results["load"]["after"] = os.getloadavg()
        self.results["seconds"] = time.monotonic() - began
        return self.results


# ---------------------------------------------------------------------------------------------
# The table


def slope_fit(samples):
    """Least-squares slope of KiB over minutes, and its standard error."""
    if len(samples) < 3:
        return float("nan"), float("nan")
    xs = [sample[0] / 60 for sample in samples]
    ys = [sample[1] for sample in samples]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx
    residuals = [y - (my + slope * (x - mx)) for x, y in zip(xs, ys)]
    error = (sum(r * r for r in residuals) / (len(xs) - 2) / sxx) ** 0.5
    return slope, error


class Table:
    def __init__(self):
        self.rows = []
        self.failed = []

    def add(self, figure, value, floor="", ratio="", budget="", passed=None):
        verdict = "" if passed is None else ("pass" if passed else "FAIL")
        if passed is False:
            self.failed.append(figure)
        self.rows.append((figure, value, floor, ratio, budget, verdict))

    def text(self):
        head = ("Figure", "Value", "Floor", "Ratio", "Budget", "Verdict")
        rows = [head] + self.rows
        widths = [max(len(str(r[i])) for r in rows) for i in range(len(head))]
        lines = []
        for n, row in enumerate(rows):
            lines.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")
            if n == 0:
                lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        return "\n".join(lines)


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def build_table(results):
    table = Table()
    startup = results["startup"]["runs"]
    for kind in ("cold", "warm"):
        client = median(startup["client"][kind])
        floor = median(startup["minimal"][kind])
        ratio = client / floor
        table.add(f"Start-up {kind}, median of {len(startup['client'][kind])} (ms)",
                  f"{client:.0f}", f"{floor:.0f}", f"{ratio:.2f}", f"<= {STARTUP_RATIO} x floor",
                  ratio <= STARTUP_RATIO)
    table.add("Sign-in record answered (service log), warm median (ms)",
              f"{median(results['startup']['signInRecordMs']):.0f}")

    floor = results["minimalPssKib"]
    start = results["clientStartPssKib"]
    table.add(f"PSS after start-up ({results['clientProcesses']} vs "
              f"{results['minimalProcesses']} processes)", mib(start), mib(floor),
              f"{start / floor:.2f}", f"<= {MEMORY_RATIO} x floor", start / floor <= MEMORY_RATIO)
    idle_pss = results["idle"]["pssKib"]
    table.add("PSS after the idle minute", mib(idle_pss), mib(floor), f"{idle_pss / floor:.2f}")
    polling_floor = results["floorIdle"]["pssKib"]
    table.add("  beside: the floor loading two views every 6 s, after a minute", mib(idle_pss),
              mib(polling_floor), f"{idle_pss / polling_floor:.2f}")
    conversation = results["conversation"]
    samples = conversation["samples"]
    end = samples[-1][1]
    minutes = conversation["seconds"] / 60
    table.add(f"PSS after {minutes:.0f} min of polling with a conversation", mib(end), mib(floor),
              f"{end / floor:.2f}", f"<= {MEMORY_RATIO} x floor", end / floor <= MEMORY_RATIO)
    slope, error = slope_fit([s for s in samples if s[0] >= 30])
    growth = slope * 10
    allowed = max(2 * error * 10, GROWTH_NEGLIGIBLE_SHARE * end)
    fitted = growth == growth  # too few samples leave it NaN: no verdict then
    table.add("PSS growth over 10 min, from the slope (KiB)",
              f"{growth:.0f} (slope {slope:.0f} +- {error:.0f} KiB/min)", "", "",
              f"<= {allowed:.0f} (noise)", growth <= allowed if fitted else None)

    stall_floor = results["stalls"].get("floor")
    for name, run in results["stalls"].items():
        if name == "floor":
            continue
        handler, beat = run["handlerMs"], run["heartbeatLatenessMs"]
        if name == "silent":
            limit = XML_TIMEOUT_MS + SILENT_MARGIN_MS
            table.add(f"Stall, silent service: longest handler (ms)", f"{max(handler):.0f}", "",
                      "", f"<= {limit}", max(handler) <= limit)
            table.add(f"Stall, silent service: longest heartbeat lateness (ms)",
                      f"{max(beat):.0f}", "", "", f"<= {limit}", max(beat) <= limit)
            continue
        budgeted = name.startswith("loopback")
        # The floor of an idle cycle: its two navigations and its XML load, without the console.
        floored = name == "loopback idle" and stall_floor
        for label, key in (("cycle handler", "handlerMs"), ("heartbeat lateness",
                                                           "heartbeatLatenessMs")):
            values = run[key]
            p50, p99 = median(values), percentile(values, 0.99)
            f50 = median(stall_floor[key]) if floored else None
            f99 = percentile(stall_floor[key], 0.99) if floored else None
            table.add(f"Stall, {name}, {label}, median (ms, {len(values)} cycles)", f"{p50:.2f}",
                      f"{f50:.2f}" if floored else "", f"{p50 / f50:.2f}" if floored else "",
                      f"<= {STALL_MEDIAN_MS}" if budgeted else "",
                      p50 <= STALL_MEDIAN_MS if budgeted else None)
            table.add(f"Stall, {name}, {label}, p99 (ms)", f"{p99:.2f}",
                      f"{f99:.2f}" if floored else "", f"{p99 / f99:.2f}" if floored else "",
                      f"<= {STALL_P99_MS}" if budgeted else "",
                      p99 <= STALL_P99_MS if budgeted else None)

    idle = results["idle"]
    share = 100 * idle["cpuSeconds"] / idle["seconds"]
    floor_idle = results["floorIdle"]
    floor_share = 100 * floor_idle["cpuSeconds"] / floor_idle["seconds"]
    table.add(f"Idle CPU, client + helpers ({idle['cycles']} cycles in {idle['seconds']} s)",
              f"{share:.2f} % ({60 * idle['cpuSeconds'] / idle['seconds']:.2f} s/min)",
              f"{floor_share:.2f} %", f"{share / floor_share:.2f}",
              f"<= {IDLE_CPU_PERCENT} %", share <= IDLE_CPU_PERCENT)
    for name, figures in (("client", idle), ("floor", floor_idle)):
        kinds = figures["cpuSecondsByKind"]
        table.add(f"  of which, {name} (s/min)",
                  ", ".join(f"{kind} {60 * seconds / figures['seconds']:.2f}"
                            for kind, seconds in sorted(kinds.items())))
    conv_share = 100 * conversation["cpuSeconds"] / conversation["seconds"]
    table.add("CPU with a conversation, client + helpers", f"{conv_share:.2f} %")

    for name, run in results["growth"].items():
        table.add(f"Work: {name}: handler median / p99 (ms); PSS",
                  f"{median(run['handlerMs']):.1f} / {percentile(run['handlerMs'], 0.99):.1f}; "
                  f"{mib(run['pssKib'])}")
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build folder with the bench programs")
    parser.add_argument("--port", type=int, required=True, help="the benchmark service port")
    parser.add_argument("--quick", action="store_true",
                        help="two and a half minutes of conversation (the default)")
    parser.add_argument("--full", action="store_true", help="ten minutes of conversation")
    parser.add_argument("--check", action="store_true", help="exit 1 when a budget fails")
    parser.add_argument("--cold-runs", type=int, default=3)
    parser.add_argument("--warm-runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=10, help="seconds before memory samples")
    parser.add_argument("--idle", type=int, default=60, help="seconds of idle polling")
    parser.add_argument("--conversation", type=int, help="seconds of conversation")
    parser.add_argument("--sample-every", type=float, default=15)
    parser.add_argument("--stall-cycles", type=int, default=30)
    parser.add_argument("--no-caret-blink", action="store_true",
                        help="the client's focused field without a blinking caret (diagnosis)")
    parser.add_argument("--parts", default="startup,memory,floor,client,cycles",
                        help="a comma-separated subset, for working on the benchmark itself")
    args = parser.parse_args()
    if args.conversation is None:
        args.conversation = 600 if args.full else 150

    results = Bench(args).run()
    if args.parts != parser.get_default("parts"):
        print(json.dumps(results, indent=1))
        return 0
    results["mode"] = "full" if args.full else "quick"
    results["date"] = datetime.datetime.now().isoformat(timespec="seconds")
    table = build_table(results)
    out = os.path.join(os.path.abspath(args.build), "bench", "last-run.json")
    with open(out, "w") as f:
        json.dump(results, f, indent=1)

    load = results["load"]
    print(f"\nTellumo benchmark, {results['mode']} run of {results['date']}, "
          f"{results['seconds'] / 60:.1f} min; load average before "
          f"{load['before'][0]:.2f} / {load['before'][1]:.2f} / {load['before'][2]:.2f}, after "
          f"{load['after'][0]:.2f} / {load['after'][1]:.2f} / {load['after'][2]:.2f}; "
          f"figures in {out}\n")
    print(table.text())
    if table.failed:
        print(f"\n{len(table.failed)} budget(s) failed: " + "; ".join(table.failed))
    return 1 if args.check and table.failed else 0


if __name__ == "__main__":
    sys.exit(main())
