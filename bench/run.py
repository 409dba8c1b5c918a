#!/usr/bin/env python3
"""Kivado bench: every figure against a limit measured in the same run.

Run from the repository root after a build:

    make build && python3 bench/run.py            # about 2 minutes
    python3 bench/run.py --quick                  # about a minute: lists of 1,000 and 1,000,000 lines, 3 runs
    python3 bench/run.py --only crowd             # many callers at once alone

Every timing is taken by bench/ptydrive (C++), which starts the program on a fresh pty,
plays the keys and reads the clock; the door and each reference go through the same
driver the same way, alternating run by run. The references are bench/hello.c (start-up,
idle wait, echo), bench/replay.c (the door's own output bytes written back with the same
pauses), `cat` and `grep`. Many callers at once go through bench/crowd.cpp, one driver
of up to 255 doors, with bench/holdwatch.c watching the code list's holds. The drivers,
the watch and the references are compiled into a temporary
directory at the start with the system compiler (cc, c++; or $CC, $CXX). Only the Python
standard library is used. Exit status: 0 when every goal is met, 1 when one is missed
or a step of the door's road failed, 2 when the bench could not be set up.
"""

import argparse
import os
import platform
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(REPO, "bench")
# The BBS the bench lays out: the fixed sample set of the end-to-end tests (one intro,
# kivado.cfg, three short code lists), so no offer, thank-you screen or test drive of
# the demo changes the roads timed.
SAMPLES = os.path.join(REPO, "tests", "e2e", "samples")

PAUSE = "[Hit a key] "
MENU = "Enter your choice : "
ASK_ID = "given by ZOLP? "
CONFIRM = "(Y/n) ? "
OPTIONS = "Please choose the type of subscription"
NUMBER = "Number #"
THANKS = "Thanks for supporting"

FIRST_ID = 1000000  # the lines before the last hold FIRST_ID, FIRST_ID + 1, ... (wrapping)
LAST_ID = 9999999   # the last line of every list, the ID typed; no line before it holds it
KB_LIMIT = 8192  # peak memory goal, kB


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- helpers


def median(xs):
    return statistics.median(xs)


def spread(xs, scale=1.0, digits=2):
    f = "%." + str(digits) + "f"
    return (f + " (" + f + "-" + f + ")") % (median(xs) * scale, min(xs) * scale, max(xs) * scale)


def esc(text):
    """A text for a driver step: the driver reads \\r \\n \\b \\e \\xNN; "|" splits fields."""
    out = []
    for ch in text:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "|":
            out.append("\\x7C")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif o < 0x20 or o >= 0x7F:
            out.append("\\x%02X" % o)
        else:
            out.append(ch)
    return "".join(out)


class Tools:
    """The binaries measured (copies) and the driver and references (compiled here)."""

    def __init__(self, build, tmp):
        self.tmp = tmp
        bindir = os.path.join(tmp, "bin")
        os.mkdir(bindir)
        self.built_door = os.path.join(build, "kivado")
        for exe in ("kivado", "localbbs"):
            if not os.access(os.path.join(build, exe), os.X_OK):
                raise BenchError("%s is missing: build first (make build)" % os.path.join(build, exe))
        # Copies, so that a rebuild during the run cannot swap the binary under the bench.
        self.door = shutil.copy2(os.path.join(build, "kivado"), bindir)
        self.localbbs = shutil.copy2(os.path.join(build, "localbbs"), bindir)
        cc = os.environ.get("CC", "cc")
        cxx = os.environ.get("CXX", "c++")
        self.drive = os.path.join(bindir, "ptydrive")
        self.hello = os.path.join(bindir, "hello")
        self.replay = os.path.join(bindir, "replay")
        self.crowd = os.path.join(bindir, "crowd")
        self.holdwatch = os.path.join(bindir, "holdwatch")
        for cmd in ([cxx, "-O2", "-std=c++17", "-o", self.drive, os.path.join(HERE, "ptydrive.cpp"), "-lutil"],
                    [cxx, "-O2", "-std=c++17", "-o", self.crowd, os.path.join(HERE, "crowd.cpp"), "-lutil"],
                    [cc, "-O2", "-o", self.holdwatch, os.path.join(HERE, "holdwatch.c")],
                    [cc, "-O2", "-o", self.hello, os.path.join(HERE, "hello.c")],
                    [cc, "-O2", "-o", self.replay, os.path.join(HERE, "replay.c")]):
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if r.returncode != 0:
                raise BenchError("%s failed:\n%s" % (" ".join(cmd), r.stdout.decode(errors="replace")))
        self.cat = shutil.which("cat")
        self.grep = shutil.which("grep")
        if not self.cat or not self.grep:
            raise BenchError("cat and grep are needed")

    def run(self, steps, argv, cwd=None, env=(), extra=(), timeout=600):
        """One driver run; returns its figures as a dict (nanoseconds, kB, counts)."""
        cmd = [self.drive]
        if cwd:
            cmd += ["--cwd", cwd]
        for e in env:
            cmd += ["--env", e]
        cmd += list(extra) + list(steps) + ["--"] + list(argv)
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        res = {}
        for line in r.stdout.decode().splitlines():
            k, _, v = line.partition(" ")
            res[k] = int(v)
        if r.returncode != 0 or "error" in res:
            raise BenchError("driver failed on %s: %s" % (os.path.basename(argv[0]),
                                                        r.stderr.decode(errors="replace").strip()))
        return res

    def door_run(self, root, steps, extra=(), timeout=600):
        res = self.run(steps, [self.door, "15"], cwd=os.path.join(root, "door"),
                       env=["SBBSNODE=../node1/"], extra=extra, timeout=timeout)
        if res.get("exit") != 0:
            raise BenchError("the door ended with exit %s" % res.get("exit"))
        return res

    def layout(self, name, intro=None, nodes=None):
        """A BBS of the sample set; with `nodes`, one of that many nodes, a caller's drop
        file on each (user k, "Caller k" on node k), laid out the way the end-to-end tests
        lay out several nodes of one BBS: once per node."""
        root = os.path.join(self.tmp, name)
        for k in range(1, (nodes or 1) + 1):
            who = ["--nodes", str(nodes), "--node", str(k), "--user", str(k), "--name", "Caller %d" % k] if nodes else []
            subprocess.run([self.localbbs, "--root", root, "--layout-only",
                            "--samples", SAMPLES, "--rows", "24"] + who,
                           check=True, stdout=subprocess.DEVNULL)
        if intro is not None:
            doordir = os.path.join(root, "door")
            for entry in os.listdir(doordir):
                if entry.lower() == "intro.zol":
                    os.remove(os.path.join(doordir, entry))
            with open(os.path.join(doordir, "intro.zol"), "wb") as f:
                f.write(intro)
        return root


# ---------------------------------------------------------------- display files

WORDS = ("Kivado", "door", "caller", "subscription", "option", "level", "credits", "node",
         "sysop", "ID", "list", "screen", "page", "colour", "line", "BBS", "minutes", "days")


def display_text(size, codes):
    """Lines of 60 visible characters ending in CR LF, cut to at most `size` bytes at a
    line end. With codes, a ^A colour, brightness or background code (often two) comes
    before every word, and every line ends with ^AN."""
    fg = "KBGCRMYW"
    bg = "01234567"
    lines, total, n, seed = [], 0, 0, 12345
    while total < size:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        vis = 0
        parts = ["%06d " % n]
        vis += 7
        w = seed
        while vis < 60:
            w = (w * 1103515245 + 12345) & 0x7FFFFFFF
            word = WORDS[(w >> 8) % len(WORDS)]
            word = word[:60 - vis - 1] if vis + len(word) + 1 > 60 else word
            if codes:
                code = "\x01" + fg[(w >> 3) % 8]
                if (w >> 12) % 3 == 0:
                    code = "\x01H" + code
                if (w >> 14) % 5 == 0:
                    code += "\x01" + bg[(w >> 17) % 8]
                if (w >> 20) % 7 == 0:
                    code = "\x01N" + code
                parts.append(code)
            parts.append(word)
            vis += len(word)
            if vis < 60:
                parts.append(" ")
                vis += 1
        if codes:
            parts.append("\x01N")
        line = ("".join(parts) + "\r\n").encode("ascii")
        if total + len(line) > size:
            break
        lines.append(line)
        total += len(line)
        n += 1
    return b"".join(lines)


# ---------------------------------------------------------------- the figures


def rotated(sides, i):
    """The order of the sides in round i: the first side moves back one place a round, so
    no side always runs first or always right after the same other one."""
    k = i % len(sides)
    return sides[k:] + sides[:k]


def door_road_to_menu(label="menu"):
    return ["expect:first=" + esc(PAUSE), "send= ", "expect:%s=%s" % (label, esc(MENU))]


def fig_startup(t, root, runs):
    steps = door_road_to_menu() + ["send=Q", "eof:end="]
    t.door_run(root, steps)  # one of each first, to warm the caches
    t.run(steps, [t.hello])
    door, ref, door1, ref1 = [], [], [], []
    for i in range(runs):
        for who in rotated(("door", "hello"), i):
            if who == "door":
                d = t.door_run(root, steps)
            else:
                h = t.run(steps, [t.hello])
        door.append(d["menu.t"] / 1e6)
        ref.append(h["menu.t"] / 1e6)
        door1.append(d["first.t"] / 1e6)
        ref1.append(h["first.t"] / 1e6)
    print("    door  start -> first \"%s\" (ms): %s" % (PAUSE, spread(door1, digits=3)))
    print("    hello start -> first \"%s\" (ms): %s" % (PAUSE, spread(ref1, digits=3)))
    print("    door  start -> \"%s\", one key at the pause (ms): %s" % (MENU, spread(door, digits=3)))
    print("    hello start -> \"%s\", one key at the pause (ms): %s" % (MENU, spread(ref, digits=3)))
    r = median(door) / median(ref)
    return [("Start -> first menu prompt (ms)", spread(door, digits=3), spread(ref, digits=3) + " hello",
             "%.2fx" % r, "<= 1.5x", r <= 1.5)]


def fig_idle(t, root, runs, idle):
    steps = ["expect=" + esc(PAUSE), "sleep=50", "echo:e1=x|\\b", "expect=" + esc(MENU),
             "sleep=500", "status:w0=", "sleep=%d" % int(idle * 1000), "status:w1=",
             "echo:e2=Q|Q", "eof="]
    rows = []
    dw, hw, de1, he1, de2, he2, dcpu = [], [], [], [], [], [], []
    t.door_run(root, steps[:5] + ["send=Q", "eof="])  # warm-up
    for i in range(runs):
        for who in rotated(("door", "hello"), i):
            if who == "door":
                r = t.door_run(root, steps)
            else:
                r = t.run(steps, [t.hello])
            secs = (r["w1.t"] - r["w0.t"]) / 1e9
            rate = (r["w1.vcs"] - r["w0.vcs"]) / secs
            (dw if who == "door" else hw).append(rate)
            (de1 if who == "door" else he1).append(r["e1.lat"] / 1e6)
            (de2 if who == "door" else he2).append(r["e2.lat"] / 1e6)
            if who == "door":
                dcpu.append(100.0 * (r["w1.cpu"] - r["w0.cpu"]) / 1e9 / secs)
    print("    wake-ups a second at \"%s\" over %.0f s (voluntary_ctxt_switches):" % (MENU, idle))
    print("      door %s; hello %s" % (spread(dw), spread(hw)))
    print("      door CPU in the window (schedstat): %s %% of a core" % spread(dcpu, digits=4))
    print("    echo, key at \"%s\" (50 ms after it) -> first \\b of the erase (ms): door %s; hello %s"
          % (PAUSE, spread(de1, digits=3), spread(he1, digits=3)))
    print("    echo, Q at \"%s\" after the idle window -> Q (ms): door %s; hello %s"
          % (MENU, spread(de2, digits=3), spread(he2, digits=3)))
    rows.append(("Wake-ups a second at the menu prompt", spread(dw), spread(hw) + " hello",
                 "-", "<= 1 /s", median(dw) <= 1.0))
    rows.append(("Echo at the pause (ms)", spread(de1, digits=3), spread(he1, digits=3) + " hello",
                 "%.2fx" % (median(de1) / median(he1)), "< 1 ms", median(de1) < 1.0))
    rows.append(("Echo at the menu after %.0f s idle (ms)" % idle, spread(de2, digits=3),
                 spread(he2, digits=3) + " hello",
                 "%.2fx" % (median(de2) / median(he2)), "< 1 ms", median(de2) < 1.0))
    return rows


def fig_display(t, key, name, data, runs, limit):
    root = t.layout("show-" + key, intro=data)
    path = os.path.join(t.tmp, key + ".zol")
    with open(path, "wb") as f:
        f.write(data)
    pages = "pages:pg=%s| |%s" % (esc(PAUSE), esc(MENU))
    steps = [pages, "send=Q", "eof="]
    cap = os.path.join(t.tmp, key + ".cap")
    offs = os.path.join(t.tmp, key + ".off")
    t.door_run(root, steps)  # the first run in a new BBS differs (no message waits yet)
    c = t.door_run(root, steps, extra=["--capture", cap, "--offsets", offs])
    with open(cap, "r+b") as f:
        f.truncate(c["pg.off"])  # the door's output from its start to the menu prompt
    rsteps = [pages, "send=Q", "eof="]
    csteps = ["eof:end="]
    dt, rt, ct, dcpu, rcpu, ccpu = [], [], [], [], [], []
    for i in range(runs):
        for who in rotated(("door", "replay", "cat"), i):
            if who == "door":
                d = t.door_run(root, steps)
            elif who == "replay":
                r = t.run(rsteps, [t.replay, cap, offs])
            else:
                k = t.run(csteps, [t.cat, path])
        for x in (d, r):
            if x["pg.n"] != c["pg.n"] or x["pg.off"] != c["pg.off"]:
                raise BenchError("a run took another road: %d pauses, %d bytes (capture: %d, %d)"
                                 % (x["pg.n"], x["pg.off"], c["pg.n"], c["pg.off"]))
        dt.append(d["pg.t"] / 1e6)
        rt.append(r["pg.t"] / 1e6)
        ct.append(k["end.t"] / 1e6)
        dcpu.append(d["driver.cpu"] / 1e6)
        rcpu.append(r["driver.cpu"] / 1e6)
        ccpu.append(k["driver.cpu"] / 1e6)
        kbytes = k["bytes"]
    print("    %s: %d bytes, %d lines; the door wrote %d bytes to its menu prompt with %d pauses"
          % (name, len(data), data.count(b"\n"), c["pg.off"], c["pg.n"]))
    print("      door   start -> menu prompt (ms): %s" % spread(dt))
    print("      replay start -> menu prompt (ms): %s" % spread(rt))
    print("      cat    start -> end of output (ms): %s (%d bytes, no pauses)" % (spread(ct), kbytes))
    print("      driver CPU per run (ms): door %s, replay %s, cat %s"
          % (spread(dcpu), spread(rcpu), spread(ccpu)))
    rr = median(dt) / median(rt)
    rc = median(dt) / median(ct)
    label = "1 MB %s file paged (ms)" % name
    return [(label, spread(dt), spread(rt) + " replay", "%.2fx" % rr, "<= %.1fx" % limit, rr <= limit),
            (label, spread(dt), spread(ct) + " cat", "%.2fx" % rc, "(cat does no paging)", None)]


def fig_huge_display(t, megabytes, base):
    data = display_text(1 << 20, codes=False) * megabytes
    root = t.layout("show-huge", intro=data)
    del data
    steps = ["pages:pg=%s| |%s" % (esc(PAUSE), esc(MENU)), "status:end=", "send=Q", "eof="]
    d = t.door_run(root, steps, timeout=3600)
    os.remove(os.path.join(root, "door", "intro.zol"))
    print("    %d MB display file: %d pauses, %.2f s to the menu prompt; VmHWM %d kB at the menu"
          " prompt, ru_maxrss %d kB" % (megabytes, d["pg.n"], d["pg.t"] / 1e9, d["end.hwm"], d["maxrss"]))
    hwm = d["end.hwm"]
    return [("Peak memory, %d MB display file shown (kB)" % megabytes, "%d" % hwm,
             "%d demo intro" % base, "%.2fx" % (hwm / base), "< %d kB" % KB_LIMIT, hwm < KB_LIMIT)]


# ---------------------------------------------------------------- redemption


def profit2(year, when):
    """A fresh profit2.dat from the record's offsets: every month of `year` at 25 %,
    nothing redeemed, "<No Subscription>" as each tier's last user at time `when`."""
    rec = bytearray(717)
    for block in (0, 231, 462):
        for m in range(12):
            struct.pack_into("<hih", rec, block + 16 * m, year, 0, 25)
        struct.pack_into("<27s", rec, block + 200, b"<No Subscription>")
        struct.pack_into("<i", rec, block + 227, when)
    return bytes(rec)


class CodeList:
    """A BBS whose 10$code.dat holds `lines` 7-digit IDs in CR LF lines; the last is typed.
    The last `tail` lines hold the IDs LAST_ID - tail + 1 ... LAST_ID in order, and no line
    before them holds any of these. There are 9,000,000 7-digit IDs, so a list of
    10,000,000 lines repeats some of the others. A root laid out already (the crowd's BBS
    of many nodes) can be given; otherwise a BBS of its own is laid out."""

    def __init__(self, t, lines, tail=1, root=None):
        self.t = t
        self.lines = lines
        self.root = root or t.layout("list-%d" % lines)
        self.doordir = os.path.join(self.root, "door")
        self.path = os.path.join(self.doordir, "10$code.dat")
        self.ident = "%07d" % LAST_ID
        self.tail = ["%07d" % (LAST_ID - tail + 1 + k) for k in range(tail)]
        span = LAST_ID - tail + 1 - FIRST_ID
        with open(self.path, "wb") as f:
            step = 1 << 16
            for s in range(0, lines - tail, step):
                f.write(b"".join(b"%07d\r\n" % (FIRST_ID + i % span) for i in range(s, min(lines - tail, s + step))))
            f.write(self.tailbytes())
            f.flush()
            os.fsync(f.fileno())  # no writeback of it while the bench measures
        self.size = os.path.getsize(self.path)
        self.restore()

    def tailbytes(self):
        return b"".join(i.encode() + b"\r\n" for i in self.tail)

    def nodedirs(self):
        return [os.path.join(self.root, d) for d in sorted(os.listdir(self.root)) if d.startswith("node")]

    def restore(self):
        """The last lines back to their IDs, no used list, no MODUSER.DAT on any node, a
        fresh profit2.dat."""
        with open(self.path, "r+b") as f:
            f.seek(self.size - 9 * len(self.tail))
            f.write(self.tailbytes())
            # Written back now: a page still being written back when the door marks its
            # line would make the mark wait for the disk inside the door's hold.
            f.flush()
            os.fsync(f.fileno())
        for d in [self.doordir] + self.nodedirs():
            for name in os.listdir(d):
                if name.lower() in ("10$used.dat", "profit2.dat", "moduser.dat"):
                    os.remove(os.path.join(d, name))
        with open(os.path.join(self.doordir, "profit2.dat"), "wb") as f:
            f.write(profit2(time.localtime().tm_year, int(time.time())))

    def door(self):
        steps = ["expect=" + esc(PAUSE), "send= ", "expect=" + esc(MENU), "send=1",
                 "expect=" + esc(ASK_ID), "sleep=20", "send:id=" + self.ident + "\\r",
                 "expect:ask=" + esc(CONFIRM), "sleep=20", "send:y=Y", "expect:opt=" + esc(OPTIONS),
                 "expect:num=" + esc(NUMBER), "send=1\\r", "expect=" + esc(THANKS),
                 "expect=" + esc(PAUSE), "send= ", "expect=" + esc(MENU), "status:end=",
                 "send=Q", "eof="]
        r = self.t.door_run(self.root, steps, timeout=600)
        with open(self.path, "rb") as f:
            f.seek(self.size - 9)
            if f.read() != b"*USED* \r\n":
                raise BenchError("the last line of the %d-line list was not marked" % self.lines)
        self.restore()
        return {"road": (r["ask.t"] - r["id.t"] + r["opt.t"] - r["y.t"]) / 1e6,
                "id": (r["ask.t"] - r["id.t"]) / 1e6, "y": (r["opt.t"] - r["y.t"]) / 1e6,
                "number": (r["num.t"] - r["y.t"]) / 1e6, "hwm": r["end.hwm"]}

    def cat(self):
        return self.t.run([], [self.t.cat, self.path], extra=["--nopty"])["end.t"] / 1e6

    def grep(self):
        out = os.path.join(self.t.tmp, "grep.out")
        r = self.t.run([], [self.t.grep, "-n", "-x", self.ident + "\r", self.path],
                       extra=["--nopty", "--stdout", out])
        with open(out, "rb") as f:
            got = f.read()
        if r["exit"] != 0 or got != b"%d:%s\r\n" % (self.lines, self.ident.encode()):
            raise BenchError("grep found %r" % got[:80])
        return r["end.t"] / 1e6


def resolved(xs):
    pos = sum(1 for x in xs if x > 0)
    return min(xs) > 0 or pos >= len(xs) / 2 + 0.98 * len(xs) ** 0.5


def judged(label, door, ref, refname, limit, goal, strict):
    """A table row for two series of paired differences (long list minus 1-line list). A
    series is taken as above the noise of the runs when every difference is positive, or
    when a sign test says so at 95 % (positives >= n/2 + 0.98 sqrt(n)). Otherwise its
    figure is only bounded by its largest difference, and so is the ratio."""
    md, mr = median(door), median(ref)
    dres, rres = resolved(door), resolved(ref)
    ok = None
    if dres and rres:
        r = md / mr
        ratio = "%.2fx" % r
        ok = r < limit if strict else r <= limit
    elif dres:
        bound = max(ref)
        if bound > 0 and md / bound > limit:
            ratio = ">= %.2fx (%s within noise)" % (md / bound, refname.split()[0])
            ok = False
        else:
            ratio = "n/a (%s within noise)" % refname.split()[0]
    elif rres:
        r = max(max(door), 0) / mr
        if r < limit:
            ratio = "<= %.2fx (door within noise)" % r
            ok = True
        else:
            ratio = "n/a (door within noise)"
    else:
        ratio = "n/a (both within noise)"
    return (label, spread(door, digits=3), spread(ref, digits=3) + " " + refname, ratio, goal, ok)


def paired(long, short):
    return [a - b for a, b in zip(long, short)]


def fig_redeem(t, sizes, runs):
    one = CodeList(t, 1)
    rows = []
    hwm_rows = []
    for n in sizes:
        big = CodeList(t, n)
        reps = runs * 5 if n <= 10000 else runs
        big.door(), one.door()  # warm-up
        d_big, d_one, c_big, c_one, g_big, g_one, hwm_big, hwm_one = [], [], [], [], [], [], [], []
        ids, ys = [], []
        for i in range(reps):
            # Every other round the 1-line list goes first, so that the order of the runs
            # does not lean on one side.
            got = {}
            for lst in rotated((big, one), i):
                got[lst.lines] = (lst.door(), lst.cat(), lst.grep())
            (r, cb, gb), (s, co, go) = got[n], got[1]
            c_big.append(cb)
            g_big.append(gb)
            c_one.append(co)
            g_one.append(go)
            d_big.append(r["road"])
            d_one.append(s["road"])
            ids.append(r["id"] - s["id"])
            ys.append(r["y"] - s["y"])
            hwm_big.append(r["hwm"])
            hwm_one.append(s["hwm"])
        dd, cd, gd = paired(d_big, d_one), paired(c_big, c_one), paired(g_big, g_one)
        md, mc, mg = median(dd), median(cd), median(gd)
        print("    %s lines (%d bytes), %d runs of each, alternating:" % (format(n, ","), big.size, reps))
        print("      door Enter after the ID -> \"%s\" + Y -> \"%s\" (ms): %s; 1-line list %s"
              % (CONFIRM, OPTIONS[:20] + "...", spread(d_big, digits=3), spread(d_one, digits=3)))
        print("        of which over the 1-line list: after the ID %s ms, after Y %s ms"
              % (spread(ids, digits=3), spread(ys, digits=3)))
        print("      cat FILE >/dev/null, fork -> reap (ms): %s; 1-line file %s"
              % (spread(c_big, digits=3), spread(c_one, digits=3)))
        print("      grep -n -x ID FILE, fork -> reap (ms): %s; 1-line file %s"
              % (spread(g_big, digits=3), spread(g_one, digits=3)))
        print("      over the 1-line list (ms, median of the paired differences): door %.3f, cat %.3f, grep %.3f"
              % (md, mc, mg))
        print("      door VmHWM at the last menu prompt (kB): %s; 1-line list %s"
              % (spread(hwm_big, digits=0), spread(hwm_one, digits=0)))
        label = "Redeem last of %s IDs, minus 1-line list (ms)" % format(n, ",")
        # The search reads the list without holding it: on the longest list it must come
        # close to a plain read.
        limit = 1.5 if n >= 10000000 else 5.0
        rows.append(judged(label, dd, cd, "cat", limit, "<= %gx cat" % limit, strict=False))
        if n >= 1000000:
            rows.append(judged(label, dd, gd, "grep -n -x", 1.0, "< 1x grep", strict=True))
        else:
            row = judged(label, dd, gd, "grep -n -x", 1.0, "(no goal)", strict=True)
            rows.append(row[:5] + (None,))
        hwm_rows.append((n, max(hwm_big), max(hwm_one)))
        os.remove(big.path)
    n, hb, ho = hwm_rows[-1]
    rows.append(("Peak memory, redeeming in %s lines (kB)" % format(n, ","), "%d" % hb,
                 "%d 1-line list" % ho, "%.2fx" % (hb / ho), "< %d kB" % KB_LIMIT,
                 all(h < KB_LIMIT for _, h, _ in hwm_rows)))
    return rows


# ---------------------------------------------------------------- many callers at once

CROWDS = (16, 64, 255)  # callers at once; a BBS has at most 255 nodes
CROWD_LINES = (1000000, 10000000)


def raised_priority():
    """In the child before its exec: ahead of the doors, where the bench may (root or
    CAP_SYS_NICE); as it is otherwise."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, -10)
    except OSError:
        pass


class HoldWatch:
    """holdwatch --spin on one file while a run goes: the longest time the lock a door's
    deny-all open takes would have been refused (ms), and how many spans. The watch never
    takes the lock, so it keeps no door out; it runs ahead of the doors, so that a crowd
    of them on every core does not keep it from seeing a hold end."""

    def __init__(self, t, path):
        self.p = subprocess.Popen([t.holdwatch, "--spin", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=raised_priority)
        if self.p.stdout.readline().strip() != b"ready":
            self.p.kill()
            raise BenchError("holdwatch did not start: %s" % self.p.stderr.read().decode(errors="replace"))

    def stop(self):
        self.p.terminate()
        out, err = self.p.communicate(timeout=30)
        fields = out.decode().split()
        if self.p.returncode != 0 or len(fields) != 3:
            raise BenchError("holdwatch failed: %s" % err.decode(errors="replace"))
        return float(fields[1]), int(fields[2])


def crowd_run(t, lst, n, same):
    """N doors on nodes 1..N confirm at once: each the ID of one of the list's last N lines
    (caller k the k-th of them), or all of them the last line's ID. Returns the answers
    and the longest hold; the files are checked and restored."""
    ids = [lst.ident] * n if same else lst.tail[-n:]
    watch = HoldWatch(t, lst.path)
    try:
        r = subprocess.run([t.crowd, "--cwd", lst.doordir] + ["%d:%s" % (k + 1, ids[k]) for k in range(n)]
                           + ["--", t.door, "15"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    finally:
        held, spans = watch.stop()
    if r.returncode != 0:
        raise BenchError("crowd of %d failed: %s" % (n, r.stderr.decode(errors="replace").strip()))
    got = {"held": held, "spans": spans, "doors": []}
    for line in r.stdout.decode().splitlines():
        f = line.split()
        if f[0] == "door":
            got["doors"].append({"node": int(f[2]), "outcome": f[3], "wait": int(f[4]) / 1e9,
                                 "collisions": int(f[5]), "later": int(f[6]), "exit": int(f[7])})
        else:
            got[f[0]] = int(f[1])
    got["problems"] = crowd_files(lst, got["doors"], ids)
    lst.restore()
    return got


def crowd_files(lst, doors, ids):
    """What the files left say against what the callers were told: each ID served marked
    used once and listed once in the used list, nothing else marked or listed, one
    MODUSER.DAT on each served node and none on the others, every door ended with 0."""
    problems = []
    served = [ids[d["node"] - 1] for d in doors if d["outcome"] == "options"]
    with open(lst.path, "rb") as f:
        data = f.read()
    tail = data[len(data) - 9 * len(lst.tail):]
    marks = data.count(b"*USED* \r\n")
    if marks != len(served):
        problems.append("%d lines marked, %d callers served" % (marks, len(served)))
    for k, ident in enumerate(lst.tail):
        line = tail[9 * k:9 * k + 9]
        want = b"*USED* \r\n" if ident in served else ident.encode() + b"\r\n"
        if line != want:
            problems.append("the line of %s holds %r" % (ident, line))
    used = []
    for name in os.listdir(lst.doordir):
        if name.lower() == "10$used.dat":
            with open(os.path.join(lst.doordir, name), "rb") as f:
                used = f.read().decode(errors="replace").split()
    if sorted(used) != sorted(served):
        problems.append("used list %d lines (%d distinct) for %d served" % (len(used), len(set(used)), len(served)))
    servednodes = {d["node"] for d in doors if d["outcome"] == "options"}
    for d in lst.nodedirs():
        node = int(os.path.basename(d)[4:])
        has = any(x.lower() == "moduser.dat" for x in os.listdir(d))
        if has != (node in servednodes):
            problems.append("node %d: %s MODUSER.DAT" % (node, "a" if has else "no"))
    for d in doors:
        if d["exit"] != 0:
            problems.append("node %d: the door ended with exit %d" % (d["node"], d["exit"]))
    return problems


def tally(run):
    out = {}
    for d in run["doors"]:
        out[d["outcome"]] = out.get(d["outcome"], 0) + 1
    out["collisions"] = sum(1 for d in run["doors"] if d["collisions"])
    out["later"] = sum(d["later"] for d in run["doors"])
    return out


def ranged(xs):
    return "%d" % xs[0] if min(xs) == max(xs) else "%d-%d" % (min(xs), max(xs))


def fig_crowd(t, runs):
    rows = []
    problems = []
    for lines in CROWD_LINES:
        label_lines = format(lines, ",")
        print("    laying out a BBS of %d nodes, %s lines ..." % (max(CROWDS), label_lines), flush=True)
        root = t.layout("crowd-%d" % lines, nodes=max(CROWDS))
        lst = CodeList(t, lines, tail=max(CROWDS), root=root)
        lst.door()  # warm-up
        sides = [("alone", 1, False)] + [("crowd", n, same) for n in CROWDS for same in (False, True)]
        res = {s: [] for s in sides}
        for i in range(runs):
            for side in rotated(sides, i):
                if side[0] == "alone":
                    watch = HoldWatch(t, lst.path)
                    try:
                        r = lst.door()
                    finally:
                        held, _ = watch.stop()
                    res[side].append({"wait": r["number"] / 1e3, "held": held})
                else:
                    got = crowd_run(t, lst, side[1], side[2])
                    problems += ["%s lines, %d callers%s: %s" % (label_lines, side[1], ", one ID" if side[2] else "", p)
                                 for p in got["problems"]]
                    res[side].append(got)
        alone = [r["wait"] for r in res[sides[0]]]
        alone_held = [r["held"] for r in res[sides[0]]]
        print("    %s lines: one caller alone, Y -> \"%s\" (s): %s; longest hold of the list %s ms"
              % (label_lines, NUMBER, spread(alone, digits=3), spread(alone_held, digits=3)))
        ref = spread(alone, digits=3) + " alone"
        for n in CROWDS:
            diff, same = res[("crowd", n, False)], res[("crowd", n, True)]
            tl = [tally(r) for r in diff]
            slow = [max(d["wait"] for d in r["doors"]) for r in diff]
            mid = [median([d["wait"] for d in r["doors"]]) for r in diff]
            held = [r["held"] for r in diff]
            ys = [r["y.spread"] / 1e6 for r in diff + same]
            reached = [x.get("options", 0) for x in tl]
            refused = [x.get("denied", 0) for x in tl]
            invalid = [x.get("invalid", 0) for x in tl]
            other = [x.get("other", 0) for x in tl]
            coll = [x["collisions"] for x in tl]
            later = [x["later"] for x in tl]
            print("    %s lines, %d callers, each its own ID of the last %d lines (%d runs):"
                  % (label_lines, n, n, len(diff)))
            print("      reached the options %s, refused %s, told invalid %s, other %s; with a collision line %s;"
                  " refusals after the answer %s" % (ranged(reached), ranged(refused), ranged(invalid),
                                                     ranged(other), ranged(coll), ranged(later)))
            raised = sum(r["y.raised"] for r in diff + same)
            print("      Y -> answer (the option prompt or the refusal) (s): slowest %s, median %s; Y sent to all within"
                  " %s ms (this crowd's runs with both kinds of ID; %d of %d with the driver a real-time task)"
                  % (spread(slow, digits=3), spread(mid, digits=3), spread(ys, digits=3), raised, len(diff + same)))
            print("      longest time the list was held without a gap (ms): %s; each run's longest and spans"
                  " of holding (for %d holds at least): %s"
                  % (spread(held, digits=3), n, ", ".join("%.3f/%d" % (r["held"], r["spans"]) for r in diff)))
            st = [tally(r) for r in same]
            sslow = [max(d["wait"] for d in r["doors"]) for r in same]
            sreached = [x.get("options", 0) for x in st]
            sinvalid = [x.get("invalid", 0) for x in st]
            srefused = [x.get("denied", 0) for x in st]
            sother = [x.get("other", 0) for x in st]
            print("    %s lines, %d callers, all the last line's ID: options %s, invalid %s, refused %s, other %s;"
                  " slowest answer %s s" % (label_lines, n, ranged(sreached), ranged(sinvalid), ranged(srefused),
                                           ranged(sother), spread(sslow, digits=3)))
            head = "%d callers, %s lines" % (n, label_lines)
            rows.append(("%s, own IDs: reached / refused / invalid / collision" % head,
                         "%s / %s / %s / %s" % (ranged(reached), ranged(refused), ranged(invalid), ranged(coll)),
                         "-", "-", "%d / 0 / 0 / any" % n,
                         all(a == n for a in reached) and not any(refused) and not any(invalid)))
            m = median(slow)
            rows.append(("%s, own IDs: slowest Y -> answer (s)" % head, spread(slow, digits=3), ref,
                         "%.2fx" % (m / median(alone)), "<= 1 s", m <= 1.0))
            rows.append(("%s, own IDs: median Y -> answer (s)" % head, spread(mid, digits=3), ref,
                         "%.2fx" % (median(mid) / median(alone)), "(no goal)", None))
            rows.append(("%s, one ID: options / invalid / refused" % head,
                         "%s / %s / %s" % (ranged(sreached), ranged(sinvalid), ranged(srefused)), "-", "-",
                         "1 / %d / 0" % (n - 1),
                         all(a == 1 for a in sreached) and all(v == n - 1 for v in sinvalid) and not any(srefused)))
            rows.append(("%s, one ID: slowest answer (s)" % head, spread(sslow, digits=3), ref,
                         "%.2fx" % (median(sslow) / median(alone)), "(no goal)", None))
        cat = [lst.cat() for _ in range(runs)]
        print("    %s lines: cat FILE >/dev/null (ms): %s" % (label_lines, spread(cat, digits=3)))
        catref = spread(cat, digits=3) + " cat"
        # On the longest list a hold that grew with the list would be a good part of a
        # read of it; the shorter list's read is mostly cat's start, so it gets no goal.
        big = lines == max(CROWD_LINES)
        rows.append(("Longest hold of the list, one caller, %s lines (ms)" % label_lines,
                     spread(alone_held, digits=3), catref, "%.2fx" % (median(alone_held) / median(cat)),
                     "<= 0.1x cat" if big else "(no goal)",
                     median(alone_held) <= 0.1 * median(cat) if big else None))
        for n in CROWDS:
            held = [r["held"] for r in res[("crowd", n, False)]]
            rows.append(("Longest hold of the list, %d callers, %s lines (ms)" % (n, label_lines),
                         spread(held, digits=3), catref, "%.2fx" % (median(held) / median(cat)),
                         "(no goal)", None))
        shutil.rmtree(root, ignore_errors=True)
    for p in problems:
        print("    files: %s" % p)
    rows.append(("Files after every crowd: marks, used list, MODUSER.DAT, exits",
                 "%d problems" % len(problems), "-", "-", "none", not problems))
    return rows


# ---------------------------------------------------------------- report


def print_table(rows):
    head = ("Figure", "Door median (min-max)", "Reference median (min-max)", "Ratio", "Goal", "Verdict")
    cells = [head] + [(r[0], r[1], r[2], r[3], r[4],
                       "-" if r[5] is None else ("PASS" if r[5] else "FAIL")) for r in rows]
    w = [max(len(c[i]) for c in cells) for i in range(6)]
    fmt = "| " + " | ".join("%-" + str(x) + "s" for x in w) + " |"
    print(fmt % head)
    print("|" + "|".join("-" * (x + 2) for x in w) + "|")
    for c in cells[1:]:
        print(fmt % c)
    return 1 if any(r[5] is False for r in rows) else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"), help="build directory (default build)")
    ap.add_argument("--repeat", type=int, default=None,
                    help="N: runs of each side per figure (default 5, quick 3); start-up takes 5N,"
                         " the 1 MB files 4N, the 1,000-line list 5N")
    ap.add_argument("--quick", action="store_true",
                    help="lists of 1,000 and 1,000,000 lines only, 3 runs, 2 s idle windows")
    ap.add_argument("--idle", type=float, default=None, help="idle window in seconds (default 4, quick 2)")
    ap.add_argument("--huge-mb", type=int, default=100, help="size of the big display file in MB (default 100)")
    ap.add_argument("--lines", default=None, help="code list sizes, e.g. 1000,1000000")
    ap.add_argument("--only", default="startup,idle,display,redeem,memory,crowd",
                    help="figures to measure (startup,idle,display,redeem,memory,crowd)")
    ap.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = ap.parse_args()
    runs = max(1, args.repeat or (3 if args.quick else 5))
    idle = args.idle or (2.0 if args.quick else 4.0)
    huge = max(1, args.huge_mb)
    sizes = [int(x) for x in (args.lines or ("1000,1000000" if args.quick else "1000,1000000,10000000")).split(",")]
    only = set(args.only.split(","))
    if any(n < 2 for n in sizes):
        print("bench: a list needs at least 2 lines (it is compared with a 1-line list)", file=sys.stderr)
        return 2

    tmp = tempfile.mkdtemp(prefix="kivado-bench-")
    try:
        t = Tools(os.path.abspath(args.build), tmp)
    except BenchError as e:
        print("bench: %s" % e, file=sys.stderr)
        shutil.rmtree(tmp, ignore_errors=True)
        return 2

    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    print("Kivado bench, %s" % time.strftime("%Y-%m-%d %H:%M:%S %Z"))
    print("machine: nproc %d, %s, Linux %s, Python %s; load average %s"
          % (len(os.sched_getaffinity(0)), cpu or platform.machine(), platform.release(),
             platform.python_version(), " ".join("%.2f" % x for x in os.getloadavg())))
    print("door: %s (a copy is measured); %d runs of each side, door and reference alternating"
          % (t.built_door, runs))
    try:
        head = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode().strip()
        dirty = subprocess.run(["git", "-C", REPO, "status", "--porcelain", "--untracked-files=no"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip()
        if head:
            print("source: commit %s%s" % (head, " with uncommitted changes" if dirty else ""))
    except OSError:
        pass
    print()
    rows = []
    start = time.time()
    try:
        demo = t.layout("demo")
        if "startup" in only:
            print("[start-up] %d runs of each ..." % (runs * 5), flush=True)
            rows += fig_startup(t, demo, runs * 5)
        if "idle" in only:
            print("[idle] %d runs of each, %.0f s window ..." % (runs, idle), flush=True)
            rows += fig_idle(t, demo, runs, idle)
        if "display" in only:
            print("[display] %d runs of each ..." % (runs * 4), flush=True)
            rows += fig_display(t, "ctrla", "^A", display_text(1 << 20, codes=True), runs * 4, 1.2)
            rows += fig_display(t, "plain", "plain", display_text(1 << 20, codes=False), runs * 4, 1.1)
        if "redeem" in only:
            print("[redeem] lists of %s lines ..." % ", ".join(format(n, ",") for n in sizes), flush=True)
            rows += fig_redeem(t, sizes, runs)
        if "memory" in only:
            print("[memory] %d MB display file ..." % huge, flush=True)
            b = t.door_run(demo, door_road_to_menu() + ["status:end=", "send=Q", "eof="])
            base_hwm = b["end.hwm"]
            rows += fig_huge_display(t, huge, base_hwm)
        if "crowd" in only:
            print("[crowd] %s callers at once on lists of %s lines, %d runs of each ..."
                  % (", ".join(str(n) for n in CROWDS), ", ".join(format(n, ",") for n in CROWD_LINES), runs),
                  flush=True)
            rows += fig_crowd(t, runs)
    except (BenchError, subprocess.TimeoutExpired) as e:
        print("bench: %s" % e, file=sys.stderr)
        failed = True
    else:
        failed = False
    if args.keep:
        print("kept %s" % tmp)
    else:
        shutil.rmtree(tmp, ignore_errors=True)
    print()
    print("(%.0f s)" % (time.time() - start))
    status = print_table(rows)
    return 1 if failed else status


if __name__ == "__main__":
    sys.exit(main())
