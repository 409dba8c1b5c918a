#!/usr/bin/env python3
"""Measures the door through a pty and prints four figures, each beside its goal.

  1. CPU time the door uses while it waits 10 s at a key prompt.
  2. Time from a key written to the pty until the door's echo of it arrives.
  3. A 1 MB display file shown with paging (a key fed at each pause) against `cat`
     of the same file to a pty, and the number of write() calls per pause.
  4. Time from start to the first menu prompt, against starting /bin/true.

Every number printed is measured in this run. Run from the repository root:

    make build && python3 bench/run.py

Options: --build DIR (default build), --repeat N (runs per figure, default 5),
--idle SECONDS (length of the idle window, default 10), --no-strace. Only the standard
library is used; strace gives the exact write() count when it is installed
(apt-get install -y strace), else the count of master-side reads is a lower bound.
"""

import argparse
import os
import platform
import pty
import resource
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PAUSE = b"[Hit a key] "
MENU = b"Enter your choice : "
ERASE = b"\b \b"

# Goals.
CPU_GOAL_PCT = 0.5
ECHO_GOAL_MS = 5.0
RATIO_GOAL = 3.0
WRITES_GOAL = 5  # "a handful" per pause, not one per byte

STEP_TIMEOUT = 60.0  # seconds; a step that takes longer is a failure of the run


class BenchError(Exception):
    pass


def now():
    return time.perf_counter()


# ---------------------------------------------------------------- a process on a pty


class PtyProc:
    """A child started on a new pty; the master side is read in large chunks."""

    def __init__(self, argv, cwd=None, env=None):
        self.t0 = now()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                os.execve(argv[0], argv, env if env is not None else os.environ)
            except BaseException as e:  # only the child gets here
                os.write(2, ("exec failed: %s\n" % e).encode())
            os._exit(127)
        self.pid = pid
        self.fd = fd
        self.out = bytearray()
        self.reads = 0  # read() calls on the master that returned data
        self.eof = False
        self.status = None
        self.rusage = None

    def readsome(self, timeout):
        """One read of whatever is there, waiting up to timeout. Returns the bytes."""
        if self.eof:
            return b""
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return b""
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the slave side is closed
            data = b""
        if not data:
            self.eof = True
            return b""
        self.reads += 1
        self.out += data
        return data

    def until(self, pattern, timeout=STEP_TIMEOUT, start=0):
        """Reads until pattern appears at or after offset start; returns the time seen."""
        deadline = now() + timeout
        scan = max(start, 0)
        while True:
            i = self.out.find(pattern, scan)
            if i >= 0:
                return now(), i + len(pattern)
            scan = max(start, len(self.out) - len(pattern) + 1)
            if self.eof:
                raise BenchError("output ended before %r; last bytes: %r"
                                 % (pattern, bytes(self.out[-200:])))
            left = deadline - now()
            if left <= 0:
                raise BenchError("no %r within %.0f s; last bytes: %r"
                                 % (pattern, timeout, bytes(self.out[-200:])))
            self.readsome(min(left, 0.5))

    def key(self, data):
        os.write(self.fd, data)
        return now()

    def first_bytes(self, timeout=STEP_TIMEOUT):
        """Waits for the first read that brings bytes; returns (time, the bytes)."""
        deadline = now() + timeout
        while now() < deadline:
            n = len(self.out)
            self.readsome(deadline - now())
            if len(self.out) > n:
                return now(), bytes(self.out[n:])
            if self.eof:
                break
        raise BenchError("nothing came back after the key")

    def finish(self, timeout=STEP_TIMEOUT):
        """Drains the output to EOF and reaps the child with its rusage."""
        deadline = now() + timeout
        while not self.eof and now() < deadline:
            self.readsome(deadline - now())
        if not self.eof:
            self.kill()
            raise BenchError("the process did not end")
        _, self.status, self.rusage = os.wait4(self.pid, 0)
        os.close(self.fd)
        return now()

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.wait4(self.pid, 0)
        except OSError:
            pass
        try:
            os.close(self.fd)
        except OSError:
            pass


# ---------------------------------------------------------------- /proc readings


def proc_ticks(pid):
    """utime + stime of a process in clock ticks, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # fields 14 and 15 of the whole line


def proc_runtime_ns(pid):
    """Time the process ran on a CPU, in ns, from /proc/<pid>/schedstat (None if absent)."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def proc_wakeups(pid):
    """Voluntary context switches (one per blocking wait that ended)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return None


# ---------------------------------------------------------------- the bench BBS


class Bench:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.built_door = os.path.join(self.build, "kivado")
        built = [self.built_door, os.path.join(self.build, "localbbs")]
        for exe in built:
            if not os.access(exe, os.X_OK):
                raise BenchError("%s is missing: run `make build` first" % exe)
        self.tmp = tempfile.mkdtemp(prefix="kivado-bench-")
        # Measure copies, so that a rebuild during the run cannot swap the binary.
        bindir = os.path.join(self.tmp, "bin")
        os.mkdir(bindir)
        self.door, self.localbbs = [shutil.copy2(exe, bindir) for exe in built]
        self.cat = shutil.which("cat")
        self.true = "/bin/true" if os.access("/bin/true", os.X_OK) else shutil.which("true")
        self.strace = shutil.which("strace")

    def cleanup(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def layout(self, name, intro=None):
        """Lays out a BBS with 24 screen rows; intro replaces the door's intro.zol."""
        root = os.path.join(self.tmp, name)
        subprocess.run([self.localbbs, "--root", root, "--layout-only",
                        "--samples", os.path.join(REPO, "demo"), "--rows", "24"],
                       check=True, stdout=subprocess.DEVNULL)
        doordir = os.path.join(root, "door")
        if intro is not None:
            for entry in os.listdir(doordir):
                if entry.lower() == "intro.zol":
                    os.remove(os.path.join(doordir, entry))
            with open(os.path.join(doordir, "intro.zol"), "wb") as f:
                f.write(intro)
        return root

    def start_door(self, root, wrapper=()):
        env = dict(os.environ)
        env["SBBSNODE"] = "../node1/"
        argv = list(wrapper) + [self.door, "15"]
        return PtyProc(argv, cwd=os.path.join(root, "door"), env=env)


def bigfile(size=1 << 20):
    """size bytes of display text: lines of 60 printable characters and LF."""
    chars = ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
             " .,:;-+*/=()<>!?#%&")
    lines = []
    total = 0
    n = 0
    while total < size:
        body = "%06d " % n
        body += "".join(chars[(n * 7 + i) % len(chars)] for i in range(60 - len(body)))
        line = (body + "\n").encode("ascii")
        lines.append(line)
        total += len(line)
        n += 1
    data = b"".join(lines)[:size]
    if not data.endswith(b"\n"):
        data = data[:-1] + b"\n"
    return data


def median(xs):
    return statistics.median(xs)


# ---------------------------------------------------------------- figure 1: idle CPU


def measure_idle_cpu(b, root, seconds, runs):
    clk = os.sysconf("SC_CLK_TCK")
    results = []
    for _ in range(runs):
        p = b.start_door(root)
        try:
            p.until(PAUSE)
            p.key(b" ")
            p.until(MENU)
            time.sleep(0.2)  # let the echo and prompt settle
            t1, k1, r1, w1 = now(), proc_ticks(p.pid), proc_runtime_ns(p.pid), proc_wakeups(p.pid)
            n_before = len(p.out)
            end = t1 + seconds
            while now() < end:
                p.readsome(end - now())  # keep the master drained; nothing is expected
            t2, k2, r2, w2 = now(), proc_ticks(p.pid), proc_runtime_ns(p.pid), proc_wakeups(p.pid)
            extra = len(p.out) - n_before
            p.key(b"Q")
            p.finish()
        except BaseException:
            p.kill()
            raise
        wall = t2 - t1
        ru = p.rusage
        results.append({
            "wall": wall,
            "ticks": k2 - k1,
            "tick_pct": 100.0 * (k2 - k1) / clk / wall,
            "ns_pct": None if r1 is None else 100.0 * (r2 - r1) / 1e9 / wall,
            "ns": None if r1 is None else r2 - r1,
            "wakeups_per_s": None if w1 is None else (w2 - w1) / wall,
            "extra_bytes": extra,
            "rusage_total_ms": 1000.0 * (ru.ru_utime + ru.ru_stime),
        })
    return results, clk


# ---------------------------------------------------------------- figure 2: echo latency


def measure_echo(b, root, runs, settle=0.05):
    pause_ms, q_ms = [], []
    for _ in range(runs):
        p = b.start_door(root)
        try:
            p.until(PAUSE)
            time.sleep(settle)  # the door is now blocked waiting for the key
            tw = p.key(b"x")
            tr, data = p.first_bytes()
            if not data.startswith(b"\b"):
                raise BenchError("first bytes after the key at the pause: %r" % data[:40])
            pause_ms.append(1000.0 * (tr - tw))
            p.until(MENU)
            time.sleep(settle)
            tw = p.key(b"Q")
            tr, data = p.first_bytes()
            if not data.startswith(b"Q"):
                raise BenchError("first bytes after Q: %r" % data[:40])
            q_ms.append(1000.0 * (tr - tw))
            p.finish()
        except BaseException:
            p.kill()
            raise
    return pause_ms, q_ms


def measure_echo_cat(runs, settle=0.05):
    """For reference: a raw-mode `cat` on the same kind of pty echoing a key."""
    code = ("import os,sys,termios,tty;tty.setraw(0);"
            "os.execv(%r,[%r])" % (shutil.which("cat"), "cat"))
    ms = []
    for _ in range(runs):
        p = PtyProc([sys.executable, "-c", code])
        try:
            time.sleep(0.15)  # cat is started and blocked in read()
            p.readsome(0)
            tw = p.key(b"x")
            tr, data = p.first_bytes()
            ms.append(1000.0 * (tr - tw))
        finally:
            p.kill()
    return ms


# ---------------------------------------------------------------- figure 3: 1 MB paged


def harness_cpu():
    ru = resource.getrusage(resource.RUSAGE_SELF)
    return ru.ru_utime + ru.ru_stime


def run_paged(b, root, wrapper=(), key=b" "):
    """Starts the door, feeds a key at each pause, stops the clock at the menu prompt."""
    h0 = harness_cpu()
    p = b.start_door(root, wrapper)
    try:
        pauses = 0
        scanned = 0
        while True:
            if p.out.find(MENU, max(0, scanned - len(MENU))) >= 0:
                t_menu = now()
                break
            # each prompt is answered once: count only those that end in the new bytes
            found = p.out.count(PAUSE, max(0, scanned - len(PAUSE) + 1))
            scanned_new = len(p.out)
            if found:
                for _ in range(found):
                    p.key(key)
                pauses += found
            scanned = scanned_new
            if p.eof:
                raise BenchError("door ended before the menu prompt")
            if not p.readsome(STEP_TIMEOUT) and not p.eof:
                raise BenchError("door silent for %.0f s after %d pauses; last bytes: %r"
                                 % (STEP_TIMEOUT, pauses, bytes(p.out[-200:])))
        reads = p.reads
        nbytes = len(p.out)
        h1 = harness_cpu()
        p.key(b"Q")
        p.finish()
    except BaseException:
        p.kill()
        raise
    return {"wall": t_menu - p.t0, "pauses": pauses, "reads": reads, "bytes": nbytes,
            "cpu": p.rusage.ru_utime + p.rusage.ru_stime, "status": p.status,
            "harness": h1 - h0}


def run_cat(b, path):
    h0 = harness_cpu()
    p = PtyProc([b.cat, path])
    try:
        t_end = p.finish()
        h1 = harness_cpu()
    except BaseException:
        p.kill()
        raise
    return {"wall": t_end - p.t0, "bytes": len(p.out), "reads": p.reads,
            "cpu": p.rusage.ru_utime + p.rusage.ru_stime, "harness": h1 - h0}


def count_writes(b, root):
    """The door's write() calls during a paged 1 MB run, counted by strace."""
    out = os.path.join(b.tmp, "strace.txt")
    p = run_paged(b, root, wrapper=[b.strace, "-f", "-c", "-o", out, "-e", "trace=write"])
    calls = None
    with open(out) as f:
        for line in f:
            cols = line.split()
            if cols and cols[-1] == "write":
                # % time, seconds, usecs/call, calls, [errors], syscall
                calls = int(cols[3])
    if calls is None:
        raise BenchError("no write line in strace's summary")
    return calls, p


# ---------------------------------------------------------------- figure 4: start-up


def measure_startup(b, root, runs):
    door_first, door_menu, true_ms = [], [], []
    for _ in range(runs):
        p = b.start_door(root)
        try:
            t_pause, _ = p.until(PAUSE)
            p.key(b" ")
            t_menu, _ = p.until(MENU)
            p.key(b"Q")
            p.finish()
        except BaseException:
            p.kill()
            raise
        door_first.append(1000.0 * (t_pause - p.t0))
        door_menu.append(1000.0 * (t_menu - p.t0))
        t = PtyProc([b.true])
        try:
            t_end = t.finish()
        except BaseException:
            t.kill()
            raise
        true_ms.append(1000.0 * (t_end - t.t0))
    return door_first, door_menu, true_ms


# ---------------------------------------------------------------- report


def fmt_list(xs, unit="", digits=2):
    return ", ".join(("%." + str(digits) + "f%s") % (x, unit) for x in xs)


def verdict(ok):
    return "PASS" if ok else "FAIL"


def print_table(rows):
    """Print the figures as a table; 1 when a goal was missed, else 0."""
    print()
    head = ("Figure", "Measured", "Goal", "Verdict")
    w = [max(len(r[i]) for r in rows + [head]) for i in range(4)]
    line = "  ".join("%-" + str(x) + "s" for x in w)
    print(line % head)
    print(line % tuple("-" * x for x in w))
    for r in rows:
        print(line % r)
    return 1 if any(r[3] == "FAIL" for r in rows) else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--no-strace", action="store_true",
                    help="count master-side reads instead, as when strace is missing")
    args = ap.parse_args()
    runs = max(1, args.repeat)

    try:
        b = Bench(args.build)
    except BenchError as e:
        print("bench: %s" % e, file=sys.stderr)
        return 2
    if args.no_strace:
        b.strace = None

    print("Kivado bench, %s" % time.strftime("%Y-%m-%d %H:%M:%S %Z"))
    cpu_model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu_model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    print("machine: nproc %d, %s, Linux %s, Python %s"
          % (len(os.sched_getaffinity(0)), cpu_model or platform.machine(),
             platform.release(), platform.python_version()))
    print("door: %s (measured from a copy); %d runs per figure (median)" % (b.built_door, runs))
    print()
    rows = []
    try:
        demo = b.layout("demo")

        # 1. idle CPU
        cpu_runs = max(1, min(runs, 3))
        print("[1] idle CPU: %d x %.0f s at the choice prompt ..." % (cpu_runs, args.idle),
              flush=True)
        idle, clk = measure_idle_cpu(b, demo, args.idle, cpu_runs)
        have_ns = all(r["ns_pct"] is not None for r in idle)
        key = "ns_pct" if have_ns else "tick_pct"
        cpu = median([r[key] for r in idle])
        for r in idle:
            print("    window %.2f s: %d ticks (1 tick = 1/%d s)%s, %.1f wake-ups/s, "
                  "%d bytes of output; whole run %.1f ms CPU (rusage)"
                  % (r["wall"], r["ticks"], clk,
                     "" if r["ns"] is None else ", %.3f ms on CPU (schedstat) = %.4f %%"
                     % (r["ns"] / 1e6, r["ns_pct"]),
                     r["wakeups_per_s"] or 0.0, r["extra_bytes"], r["rusage_total_ms"]))
        src = "/proc/<pid>/schedstat" if have_ns else "/proc/<pid>/stat utime+stime"
        rows.append(("CPU while waiting %.0f s at a key prompt" % args.idle,
                     "%.4f %% of a core" % cpu, "< %.1f %%" % CPU_GOAL_PCT,
                     verdict(cpu < CPU_GOAL_PCT)))
        print("    median %.4f %% of a core (from %s)" % (cpu, src))

        # 2. echo latency
        echo_runs = max(runs, 3) * 3
        print("[2] echo latency: %d door runs ..." % echo_runs, flush=True)
        pause_ms, q_ms = measure_echo(b, demo, echo_runs)
        cat_ms = measure_echo_cat(max(runs, 3) * 3)
        mp, mq, mf = median(pause_ms), median(q_ms), median(cat_ms)
        print("    key at \"[Hit a key] \" -> first byte of the erase (ms): " + fmt_list(pause_ms, "", 3))
        print("    Q at \"Enter your choice : \" -> echoed Q (ms):         " + fmt_list(q_ms, "", 3))
        print("    reference, raw-mode `cat` echoing a key on a pty (ms): " + fmt_list(cat_ms, "", 3))
        print("    medians: pause %.3f ms, Q %.3f ms, cat reference %.3f ms" % (mp, mq, mf))
        rows.append(("Echo: key at [Hit a key] -> erase", "%.3f ms median" % mp,
                     "< %.0f ms median" % ECHO_GOAL_MS, verdict(mp < ECHO_GOAL_MS)))
        rows.append(("Echo: Q at the choice prompt -> Q", "%.3f ms median" % mq,
                     "< %.0f ms median" % ECHO_GOAL_MS, verdict(mq < ECHO_GOAL_MS)))

        # 3. 1 MB display file with paging
        data = bigfile()
        big = b.layout("big", intro=data)
        path = os.path.join(b.tmp, "big.txt")
        with open(path, "wb") as f:
            f.write(data)
        nlines = data.count(b"\n")
        big_runs = runs * 3
        print("[3] 1 MB display file: %d bytes, %d lines, 24 rows; %d runs each, alternating ..."
              % (len(data), nlines, big_runs), flush=True)
        door_runs, cat_runs = [], []
        for _ in range(big_runs):
            door_runs.append(run_paged(b, big))
            cat_runs.append(run_cat(b, path))
        dw = median([r["wall"] for r in door_runs])
        cw = median([r["wall"] for r in cat_runs])
        ratio = dw / cw
        pauses = door_runs[0]["pauses"]
        print("    door, start -> menu prompt (s): " + fmt_list([r["wall"] for r in door_runs], "", 3)
              + "; %d pauses answered, %d bytes out in %d reads, door CPU %.1f ms,"
              " this script's CPU %.1f ms"
              % (pauses, door_runs[0]["bytes"], door_runs[0]["reads"],
                 1000 * median([r["cpu"] for r in door_runs]),
                 1000 * median([r["harness"] for r in door_runs])))
        print("    cat,  start -> EOF (s):         " + fmt_list([r["wall"] for r in cat_runs], "", 3)
              + "; %d bytes out in %d reads, cat CPU %.1f ms, this script's CPU %.1f ms"
              % (cat_runs[0]["bytes"], cat_runs[0]["reads"],
                 1000 * median([r["cpu"] for r in cat_runs]),
                 1000 * median([r["harness"] for r in cat_runs])))
        print("    median door %.3f s / cat %.3f s = %.2fx" % (dw, cw, ratio))
        rows.append(("1 MB paged file vs cat to a pty", "%.2fx (%.3f s vs %.3f s)" % (ratio, dw, cw),
                     "< %.0fx" % RATIO_GOAL, verdict(ratio < RATIO_GOAL)))

        reads_pp = median([r["reads"] / r["pauses"] for r in door_runs])
        if b.strace:
            calls, sp = count_writes(b, big)
            wpp = calls / sp["pauses"]
            print("    strace -f -c -e trace=write: %d write() calls for %d pauses = %.2f per pause"
                  " (all of the run's writes, start-up and exit included)"
                  % (calls, sp["pauses"], wpp))
            print("    master side: %.2f read() chunks per pause (a lower bound)" % reads_pp)
            rows.append(("write() calls per pause (strace)", "%.2f (%d / %d)" % (wpp, calls, sp["pauses"]),
                         "<= %d (a handful)" % WRITES_GOAL, verdict(wpp <= WRITES_GOAL)))
        else:
            print("    strace is not installed (apt-get install -y strace gives the exact count);"
                  " counting read() chunks on the master side instead, a lower bound")
            rows.append(("write() per pause (lower bound: master reads)", "%.2f" % reads_pp,
                         "<= %d (a handful)" % WRITES_GOAL, verdict(reads_pp <= WRITES_GOAL)))

        # 4. start-up
        print("[4] start-up: %d runs ..." % (max(runs, 3) * 2), flush=True)
        first, menu, true_ms = measure_startup(b, demo, max(runs, 3) * 2)
        mfirst, mmenu, mtrue = median(first), median(menu), median(true_ms)
        print("    door start -> first \"[Hit a key] \" (ms): " + fmt_list(first))
        print("    door start -> menu prompt (ms), one key fed at the pause: " + fmt_list(menu))
        print("    /bin/true start -> exit (ms): " + fmt_list(true_ms))
        rows.append(("Start -> first menu prompt", "%.2f ms median" % mmenu,
                     "no limit; /bin/true %.2f ms" % mtrue,
                     "%.2fx (%+.2f ms)" % (mmenu / mtrue, mmenu - mtrue)))
    except BenchError as e:
        print("bench: %s" % e, file=sys.stderr)
        return 1
    finally:
        b.cleanup()

    return print_table(rows)


if __name__ == "__main__":
    sys.exit(main())
