#!/usr/bin/env python3
"""The built LV2 bundle in a real host: jalv on a JACK dummy server of its own,
JACK's transport driven by a timebase master, and real Link peers beside it
(our observer, which reads the JACK transport at the moment it samples the
session, and LinkHut). The Link session must follow the host: the plug-in
joins about a second after it is created; JACK's tempo becomes the session's;
while rolling, the peer's beats advance with JACK's position, phase-aligned for
quantum 4; a tempo change mid-roll, a relocate and a restart are followed;
while JACK freewheels (an export jalv does not tell its plug-in about) the
grid holds, and it is right again afterwards; after a stop the grid holds;
start/stop sync stays off.

A loaded machine may miss a JACK cycle (an xrun) or delay the observer
between its reads of JACK and Link. Both are measured and reported; the
samples they touched are set aside, and every other sample must be right.
When the cycle our timebase master missed is one JACK published, the beat
it published was stale, and jalv hands its plug-in nothing newer until the
transport changes: comparisons with JACK's beat are set aside until then,
and the test relocates the transport in place to end it.

jalv sends the LV2 time position only when the transport changes, and
without time:beat: this exercises the LV2 client's kept, advancing position
and its beat position from the bar and the beat within it. The timebase
master keeps beats continuous across a tempo change, as a DAW does, so a beat
position derived from seconds instead would be off by most of a beat."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from hosttest import (Checks, JackServer, LinkHut, Observer, Processes, Transport, lv2_path_for, phase_error,
                      refuse_unless_network_isolated)

QUANTUM = 4.0
PHASE_TOLERANCE = 0.03   # beats: about 14 ms at 132 BPM, a few JACK periods
TEMPO_TOLERANCE = 0.01   # BPM: Link keeps the tempo as microseconds per beat
START_BPM = 132.0        # differs from Link's 120 so that adopting it shows
CHANGED_BPM = 97.5


def rolling_samples(samples):
    return [s for s in samples if s.get("jack_state") == "rolling" and "jack_beats" in s]


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2.0


class Disturbances:
    """What a loaded machine does to a sample: JACK missed a cycle (an xrun,
    timed by our transport client) within BEFORE seconds after it or AFTER
    seconds before it, or the observer was held up between its reads of JACK
    and of Link. Such samples are set aside and counted.

    Comparisons with JACK's beat are also set aside while the plug-in may hold
    a stale beat: when our timebase master misses a cycle, JACK publishes that
    cycle's frame with the beat of the cycle before; jalv passes it on and
    hands its plug-in nothing newer until the transport changes. That lasts
    from the missed cycle until a command after it had jalv pass on a fresh
    position (a command within FRESH_MARGIN after it may have come first)."""

    BEFORE = 0.3
    AFTER = 0.6
    SLOW_READ_US = 2000.0
    # The master notes a missed cycle at its next call, a few periods after
    # JACK published the stale beat and jalv passed it on.
    STALE_BEFORE = 0.1
    FRESH_MARGIN = 0.1
    # Commands after which jalv passes its plug-in a fresh position.
    FRESH_POSITION = ("play", "stop", "tempo", "locate", "locate-beat", "locate-here")

    def __init__(self, transport):
        self.transport = transport
        self.xruns = []
        self.stale = []
        self.fresh = []
        self.relocations = 0
        self.blind_from = float("inf")

    def command(self, line):
        answer = self.transport.command(line)
        if line.split()[0] in self.FRESH_POSITION:
            self.fresh.append(time.monotonic())
        return answer

    def refresh(self):
        """Reads what the transport client has timed; answers the xruns so far.
        Beyond the times it keeps, it only counts: from the last time kept
        on, every sample counts as touched."""
        self.xruns, count = self._timed("xruns")
        self.stale, _ = self._timed("stale")
        return count

    def _timed(self, command):
        words = self.transport.command(command).split()
        count, times = int(words[2]), [float(w) for w in words[3:]]
        if count > len(times) and times:
            self.blind_from = min(self.blind_from, times[-1])
        return times, count

    def _fresh_after(self, stale_time):
        return next((f for f in self.fresh if f > stale_time + self.FRESH_MARGIN), None)

    def stale_beat_held(self):
        return any(self._fresh_after(s) is None for s in self.stale)

    def relocate_in_place(self):
        """Has jalv pass on a fresh position, the transport moved by less than a cycle."""
        self.command("locate-here")
        self.relocations += 1

    def touched(self, sample, against_jack=True):
        if sample.get("read_us", 0.0) > self.SLOW_READ_US:
            return True
        when = sample.get("mono")
        if when is None:
            return False
        if any(x - self.BEFORE <= when <= x + self.AFTER for x in self.xruns):
            return True
        if when >= self.blind_from:
            return True
        if not against_jack:
            return False
        for s in self.stale:
            fresh = self._fresh_after(s)
            if s - self.STALE_BEFORE <= when and (fresh is None or when <= fresh + self.AFTER):
                return True
        return False


class Phase:
    """A phase's samples: the untouched ones that are judged, in order, and
    how many were selected in all."""

    def __init__(self, clean, seen):
        self.clean = clean
        self.seen = seen


def collect(checks, observer, disturbances, label, seconds, select, against_jack=True, minimum=8, limit=8.0):
    """Samples for a phase: `seconds` of them, then more while fewer than
    `minimum` selected ones were left untouched, up to `limit` seconds, or up
    to MOST_SECONDS while disturbances touch them. When JACK's beat is the
    reference and the plug-in may hold a stale beat, the transport is
    relocated in place so that jalv passes on a fresh one."""
    most_seconds = 20.0
    mark = observer.mark()
    started = time.monotonic()
    time.sleep(seconds)
    while True:
        disturbances.refresh()
        chosen = [s for s in observer.since(mark) if select(s)]
        clean = [s for s in chosen if not disturbances.touched(s, against_jack)]
        if len(clean) >= minimum:
            break
        if against_jack and disturbances.stale_beat_held():
            checks.note(f"{label}: JACK published a stale beat (the timebase master missed a cycle); "
                        f"relocated in place so that jalv passes on a fresh one")
            disturbances.relocate_in_place()
        if time.monotonic() - started >= (most_seconds if len(clean) < len(chosen) else limit):
            break
        time.sleep(0.5)
    if len(clean) < len(chosen):
        checks.note(f"{label}: {len(chosen) - len(clean)} of {len(chosen)} samples set aside "
                    f"(xruns, a stale beat from JACK or a held-up observer)")
    return Phase(clean, len(chosen))


def render_paused_at(samples, rate=48000.0):
    """An export that JACK runs without telling jalv, paused for a while once
    it had got well ahead of real time (its thread starved): the plug-in
    cannot tell the blocks after the pause from real time come back. Answers
    when the first interval between samples in which JACK's frame moved at
    less than twice real time began, once two seconds of audio were
    rendered, or None."""
    if not samples:
        return None
    first = samples[0]["jack_frame"]
    for a, b in zip(samples, samples[1:]):
        if a["jack_frame"] - first >= 2.0 * rate and \
                b["jack_frame"] - a["jack_frame"] < 2.0 * rate * (b["mono"] - a["mono"]):
            return a["mono"]
    return None


def enough_to_judge(checks, name, clean, seen, minimum=5):
    """A phase is judged on `minimum` untouched samples or more. Too few
    seen at all is a failure; too few left untouched by disturbances (when
    enough were seen) leaves the phase not judged, and says so."""
    if len(clean) < minimum <= seen:
        checks.note(f"NOT JUDGED {name}: disturbances touched {seen - len(clean)} of {seen} samples")
        checks.unjudged += 1
        return False
    return checks.check(f"{name} seen", len(clean) >= minimum, f"{len(clean)} samples")


def consecutive_pairs(samples, all_samples):
    """Pairs of clean samples with no sample between them in the full run."""
    index = {id(s): i for i, s in enumerate(all_samples)}
    return [(a, b) for a, b in zip(samples, samples[1:]) if index.get(id(b), -1) == index.get(id(a), -2) + 1]


def check_errors(checks, name, errors, tolerance):
    """Every error within the tolerance and the typical one well inside it."""
    if not errors:
        return checks.check(name, False, "no samples")
    typical = median([abs(e) for e in errors])
    worst = max(errors, key=abs)
    return checks.check(f"{name} (typical {typical:.4f}, worst {worst:+.4f} beats)",
                        abs(worst) <= tolerance and typical <= tolerance / 2.0,
                        f"tolerance {tolerance}; errors " + " ".join(f"{e:+.3f}" for e in errors))


def check_follows(checks, label, phase, bpm, observer_samples=None):
    """The session's tempo is the host's and the peer's phase matches JACK's
    beat (both read at the same moment); its beat advances as JACK's does
    from sample to sample."""
    samples = rolling_samples(phase.clean)
    if not enough_to_judge(checks, f"{label}: rolling samples", samples, phase.seen):
        return

    tempos = [s["tempo"] for s in samples]
    checks.check(f"{label}: session tempo is the host's {bpm}",
                 all(abs(t - bpm) <= TEMPO_TOLERANCE for t in tempos), f"tempi {sorted(set(tempos))}")

    pairs = consecutive_pairs(samples, observer_samples if observer_samples is not None else samples)
    check_errors(checks, f"{label}: peer phase matches JACK's beat modulo {QUANTUM:g}",
                 [phase_error(s["phase"], s["jack_beats"] % QUANTUM, QUANTUM) for s in samples], PHASE_TOLERANCE)
    check_errors(checks, f"{label}: peer beats advance in step with JACK's",
                 [(b["beat"] - a["beat"]) - (b["jack_beats"] - a["jack_beats"]) for a, b in pairs],
                 PHASE_TOLERANCE)


def grid_drift(reference, samples, bpm):
    """How far each sample's beat is from where the reference's grid, run on
    at the tempo, puts it."""
    rate = bpm / 60.0
    return [(s["beat"] - reference["beat"]) - (s["t"] - reference["t"]) * rate for s in samples]


def check_grid_holds(checks, label, samples, bpm, seen=None):
    """The session keeps the last tempo and its beat runs on smoothly at that
    tempo (no jump, no stop of the timeline)."""
    if not enough_to_judge(checks, f"{label}: samples", samples, len(samples) if seen is None else seen):
        return
    checks.check(f"{label}: session keeps the tempo",
                 all(abs(s["tempo"] - bpm) <= TEMPO_TOLERANCE for s in samples),
                 f"tempi {sorted(set(s['tempo'] for s in samples))}")
    check_errors(checks, f"{label}: the grid runs on at the tempo",
                 grid_drift(samples[0], samples[1:], bpm), PHASE_TOLERANCE)


def run(args, checks, processes):
    server = JackServer(processes, f"vnx-jalv-{os.getpid()}")
    env = dict(server.env, LV2_PATH=lv2_path_for(args.bundle))

    transport = Transport(processes, args.transport, env, START_BPM)
    observer = Observer(processes, args.observer, env)
    if not observer.wait_for(lambda s: "jack_state" in s, 10):
        raise RuntimeError("the observer printed nothing")

    # The plug-in joins at its first timer tick, about a second after jalv
    # creates it (which is after jalv starts): never sooner.
    started = time.monotonic()
    # jalv's console reads commands from stdin: keep it open.
    jalv = processes.start("jalv", ["jalv", "-n", "vnx-link", args.uri], env, stdin=subprocess.PIPE)
    joined = observer.wait_for(lambda s: s["peers"] >= 1, 15)
    checks.check("jalv: the plug-in joins the session", joined is not None, "the observer never saw a peer")
    if joined is None:
        return
    delay = joined["arrived"] - started
    checks.note(f"first peer seen {delay:.2f} s after jalv started")
    checks.check("jalv: it joins at its first timer tick, not before", delay >= 0.8, f"{delay:.2f} s")
    checks.equal("jalv: the peer count is one", int(joined["peers"]), 1)

    # Stopped host: the plug-in leaves the session alone.
    mark = observer.mark()
    time.sleep(1.0)
    checks.check("stopped: the session keeps Link's own tempo",
                 all(abs(s["tempo"] - 120.0) <= TEMPO_TOLERANCE for s in observer.since(mark)),
                 f"tempi {sorted(set(s['tempo'] for s in observer.since(mark)))}")

    disturbances = Disturbances(transport)
    rolling = lambda s: s.get("jack_state") == "rolling" and "jack_beats" in s

    def follows(label, bpm, seconds):
        time.sleep(0.5)
        check_follows(checks, label, collect(checks, observer, disturbances, label, seconds, rolling), bpm,
                      observer.since(0))

    disturbances.command("play")
    follows(f"rolling at {START_BPM:g}", START_BPM, 2.0)

    linkhut = LinkHut(processes, env)
    status, seen = linkhut.wait_for_status(lambda s: s["enabled"] and s["peers"] == 2
                                           and abs(s["tempo"] - START_BPM) < 0.01, 10)
    checks.check(f"LinkHut: joins with 2 peers and shows the host's tempo {START_BPM:g}", seen, f"last status {status}")
    linkhut.press("q")
    processes.stop(linkhut.process)

    # Relocations stay after the tempo change, where its tempo holds.
    change_beat = float(disturbances.command(f"tempo {CHANGED_BPM}").split()[-1])
    follows(f"tempo changed mid-roll to {CHANGED_BPM:g}", CHANGED_BPM, 1.5)

    disturbances.command(f"locate-beat {change_beat + 31.37:.2f}")
    follows("relocated while rolling", CHANGED_BPM, 1.5)

    # An export the host does not announce: JACK freewheels, and jalv does
    # not tell its plug-in. The session's grid must stay where real time had
    # it (JACK's position races ahead meanwhile), and follow JACK again once
    # real time is back (the plug-in waits for half a second of it).
    time.sleep(0.3)
    all_before = observer.since(max(0, observer.mark() - 5))
    before = [s for s in all_before if not disturbances.touched(s, False)]
    mark = observer.mark()
    transport.command("freewheel on")
    time.sleep(1.5)
    transport.command("freewheel off")
    disturbances.refresh()
    all_during = [s for s in observer.since(mark) if "jack_frame" in s]
    paused = render_paused_at(all_during)
    if paused is not None:
        checks.note(f"freewheel: the export paused {paused - all_during[0]['mono']:.2f} s in, once ahead of "
                    f"real time; samples from then on set aside")
    during = [s for s in all_during if not disturbances.touched(s, False) and (paused is None or s["mono"] <= paused)]
    frames = [s["jack_frame"] for s in all_during]
    checks.note(f"freewheel: JACK ran {(max(frames) - min(frames)) / 48000.0 if frames else 0:.0f} s of audio "
                f"in 1.5 s")
    if enough_to_judge(checks, "freewheel: a sample just before it", before, len(all_before), minimum=1):
        check_grid_holds(checks, "freewheeling", before[-1:] + during, CHANGED_BPM, 1 + len(all_during))
    time.sleep(0.5)
    follows("after the freewheel", CHANGED_BPM, 1.5)

    disturbances.command("stop")
    time.sleep(0.3)
    stopped = collect(checks, observer, disturbances, "after stop", 2.0, lambda s: s.get("jack_state") == "stopped",
                      against_jack=False)
    check_grid_holds(checks, "after stop", stopped.clean, CHANGED_BPM, stopped.seen)

    disturbances.command(f"locate-beat {change_beat + 0.5:.2f}")
    disturbances.command("play")
    follows("relocated while stopped, then rolling again", CHANGED_BPM, 1.5)

    xruns = disturbances.refresh()
    checks.note(f"JACK cycles missed (xruns) reported to the transport: {xruns}")
    checks.note(f"JACK cycles missed (xruns) in the server's log: {processes.log_text('jackd').count('XRun =')}")
    checks.note(f"stale beats published (cycles the timebase master missed while rolling): "
                f"{len(disturbances.stale)}; relocations in place for them: {disturbances.relocations}")

    everything = observer.since(0)
    checks.check("start/stop sync stays off: a peer with it on never sees the host's playing state",
                 all(s["playing"] == 0 for s in everything), "")
    checks.check("the observer saw at most the plug-in and LinkHut",
                 all(s["peers"] <= 2 for s in everything), "")

    processes.stop(jalv)
    left = observer.wait_for(lambda s: s["peers"] == 0, 10)
    checks.check("jalv closed: the plug-in left the session", left is not None, "the peer stayed")
    assertions = [line for line in processes.log_text("jalv").splitlines() if "JUCE Assertion" in line]
    if assertions:
        checks.note("JUCE assertions in jalv (a Debug build reports them): " + "; ".join(assertions))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--uri", required=True)
    parser.add_argument("--observer", required=True)
    parser.add_argument("--transport", required=True)
    args = parser.parse_args()

    refuse_unless_network_isolated(sys.argv[0])
    checks = Checks("lv2 in jalv")

    with tempfile.TemporaryDirectory(prefix="vnx-jalv-") as logs:
        processes = Processes(logs)
        try:
            run(args, checks, processes)
        except Exception as error:  # a program that did not start or answer
            checks.check("the host session ran", False, repr(error))
        finally:
            processes.stop_all()
            if checks.failed:
                processes.dump_logs()

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
