"""Shared pieces of the host tests: named checks with a summary, the network
guard, and the real programs they run side by side (a JACK dummy server, jalv,
our JACK timebase master, our Link observer, LinkHut), each stopped by its own
process id when the test ends."""

import fcntl
import io
import os
import queue
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

SIOCGIFFLAGS = 0x8913
IFF_UP = 0x1
IFF_LOOPBACK = 0x8


# Bound on waits for a helper program to start or answer: far beyond what it
# takes even on a busy machine.
PATIENCE_SECONDS = 30


def interfaces_up_besides_loopback():
    """Asked of the kernel for this process's network namespace (sysfs may
    still show the namespace that mounted it)."""
    names = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        for _, name in socket.if_nameindex():
            request = struct.pack("16sH14x", name.encode()[:15], 0)
            try:
                flags = struct.unpack("16sH14x", fcntl.ioctl(probe.fileno(), SIOCGIFFLAGS, request))[1]
            except OSError:
                continue
            if flags & IFF_UP and not flags & IFF_LOOPBACK:
                names.append(name)
    return names


def refuse_unless_network_isolated(program):
    """The plug-in under test enables Link, which multicasts on every
    interface: run only where loopback is the one interface up."""
    names = interfaces_up_besides_loopback()
    if names:
        sys.stderr.write(f"{program}: refusing to run: network interface(s) {', '.join(names)} are up.\n"
                         "It starts Ableton Link peers; run it through scripts/netns-run.sh.\n")
        sys.exit(3)


def lv2_path_for(bundle):
    """LV2_PATH holding the built bundle and the LV2 core bundles
    (which give lilv the class names), but no other installed plug-in."""
    paths = [os.path.dirname(os.path.realpath(bundle))]
    paths += [p for p in ("/usr/lib/lv2", "/usr/local/lib/lv2") if os.path.isdir(p)]
    return ":".join(paths)


def phase_error(a, b, quantum=4.0):
    """a - b on a circle of one quantum, in (-quantum/2, quantum/2]."""
    return -((b - a + quantum / 2.0) % quantum - quantum / 2.0)


class Checks:
    def __init__(self, title):
        self.title = title
        self.failed = []
        self.count = 0
        self.unjudged = 0  # parts left unjudged because disturbances touched their data

    def check(self, name, condition, detail=""):
        self.count += 1
        if condition:
            print(f"PASS {name}")
        else:
            print(f"FAIL {name}\n     {detail}")
            self.failed.append(name)
        sys.stdout.flush()
        return bool(condition)

    def equal(self, name, actual, expected):
        return self.check(name, actual == expected, f"expected {expected!r}, got {actual!r}")

    def near(self, name, actual, expected, tolerance):
        ok = actual is not None and abs(actual - expected) <= tolerance
        return self.check(name, ok, f"expected {expected} +- {tolerance}, got {actual}")

    def note(self, text):
        print(f"     {text}")
        sys.stdout.flush()

    def finish(self):
        print(f"{self.title}: {self.count - len(self.failed)} of {self.count} checks passed"
              + (f"; {self.unjudged} part(s) NOT JUDGED (disturbed)" if self.unjudged else ""))
        if self.failed:
            print("failed: " + "; ".join(self.failed))
        return 1 if self.failed else 0


class Processes:
    """Programs started by a test; stop_all ends exactly these, newest first."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.started = []

    def log_file(self, name):
        return os.path.join(self.log_dir, f"{name}.log")

    def start(self, name, argv, env, stdin=subprocess.DEVNULL, stdout=None):
        log = open(self.log_file(name), "w", encoding="utf-8")
        process = subprocess.Popen(argv, env=env, stdin=stdin,
                                   stdout=stdout if stdout is not None else log,
                                   stderr=log, start_new_session=False)
        self.started.append((name, process, log))
        return process

    def stop(self, process, timeout=5.0):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self):
        for _, process, log in reversed(self.started):
            self.stop(process)
            log.close()

    def log_text(self, name):
        try:
            with open(self.log_file(name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def dump_logs(self):
        for name, _, log in self.started:
            if not log.closed:
                log.flush()
            try:
                with open(self.log_file(name), encoding="utf-8", errors="replace") as f:
                    text = f.read().strip()
            except OSError:
                continue
            if text:
                print(f"----- {name} -----\n{text[-3000:]}")


class JackServer:
    """A JACK server on the dummy driver with a name of its own."""

    def __init__(self, processes, name, rate=48000, period=512):
        self.name = name
        self.rate = rate
        self.period = period
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_START_SERVER="1")
        processes.start("jackd", ["jackd", "-n", name, "-d", "dummy", "-r", str(rate), "-p", str(period)],
                        self.env)
        waited = subprocess.run(["jack_wait", "-w", "-t", str(PATIENCE_SECONDS)], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if waited.returncode != 0:
            raise RuntimeError(f"JACK server {name} did not start")


class LineReader:
    """Reads a process's output line by line on a thread of its own."""

    def __init__(self, stream, separators="\n"):
        self.lines = queue.Queue()
        self.thread = threading.Thread(target=self._run, args=(stream, separators), daemon=True)
        self.thread.start()

    def _run(self, stream, separators):
        buffer = ""
        while True:
            chunk = stream.read(1)
            if not chunk:
                break
            if chunk in separators:
                if buffer:
                    self.lines.put((time.monotonic(), buffer))
                buffer = ""
            else:
                buffer += chunk

    def next_line(self, timeout):
        try:
            return self.lines.get(timeout=timeout)[1]
        except queue.Empty:
            return None


class Observer:
    """Our Link observer peer, sampling the session and the JACK transport."""

    def __init__(self, processes, program, env, interval_ms=100):
        self.process = processes.start(
            "observer", [program, "--jack", "--kv", "--start-stop-sync", "--interval-ms", str(interval_ms)],
            env, stdout=subprocess.PIPE)
        self.samples = []
        self.lock = threading.Lock()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        for raw in iter(self.process.stdout.readline, b""):
            sample = {"arrived": time.monotonic()}
            for key, value in re.findall(r"(\w+)=(\S+)", raw.decode()):
                try:
                    sample[key] = float(value)
                except ValueError:
                    sample[key] = value
            with self.lock:
                self.samples.append(sample)

    def mark(self):
        with self.lock:
            return len(self.samples)

    def since(self, mark):
        with self.lock:
            return list(self.samples[mark:])

    def wait_for(self, condition, timeout):
        """The first sample from now on that meets the condition, or None."""
        start = self.mark()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for sample in self.since(start):
                if condition(sample):
                    return sample
            time.sleep(0.02)
        return None


class Transport:
    """Our JACK timebase master, driven by commands."""

    def __init__(self, processes, program, env, bpm):
        self.process = processes.start("transport", [program, "--bpm", str(bpm)], env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.reader = LineReader(_text(self.process.stdout))
        ready = self.reader.next_line(PATIENCE_SECONDS)
        if ready != "ready":
            raise RuntimeError(f"the JACK transport did not start: {ready!r}")

    def command(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        answer = self.reader.next_line(PATIENCE_SECONDS)
        if not answer or not answer.startswith("ok"):
            raise RuntimeError(f"transport command {line!r} failed: {answer!r}")
        return answer


class LinkHut:
    """Ableton's LinkHut, enabled by its 'a' key, its status line parsed."""

    STATUS = re.compile(r"^(yes|no)\s*\|\s*(\d+)\s*\|\s*([\d.]+)\s*\|[^|]*\|\s*([\d.]+)\s*\|\s*(-?[\d.]+)")

    def __init__(self, processes, env):
        self.process = processes.start("linkhut", ["LinkHut"], env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.reader = LineReader(_text(self.process.stdout), separators="\r\n")
        self.press("a")

    def press(self, key):
        self.process.stdin.write(key.encode())
        self.process.stdin.flush()

    def wait_for_status(self, condition, timeout):
        """The first status (enabled, peers, tempo, beats) that meets the condition, or the last one seen."""
        end = time.monotonic() + timeout
        last = None
        while time.monotonic() < end:
            line = self.reader.next_line(0.2)
            match = self.STATUS.match(line.strip()) if line else None
            if match:
                last = {"enabled": match.group(1) == "yes", "peers": int(match.group(2)),
                        "tempo": float(match.group(4)), "beats": float(match.group(5))}
                if condition(last):
                    return last, True
        return last, False


def _text(stream):
    return io.TextIOWrapper(stream, encoding="utf-8", errors="replace")
