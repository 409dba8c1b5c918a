#!/usr/bin/env python3
"""kivado-check on a large door directory, against a plain read of the same files.

    python3 bench/checkbench.py                      # 10,000,000 lines, 2,000,000 entries
    python3 bench/checkbench.py --lines 100000 --entries 20000 --repeat 2   # small, for CI

Lays out a door directory in a temporary directory: 10$code.dat of --lines lines (the
7-digit IDs 0000000, 0000001, ... with CR LF; every tenth line marked "*USED* " as the
door marks it), 10$used.dat with the marked IDs, zolp_log.txt of --entries entries
in the door's own bytes: a [VALIDATED] entry for each marked ID, then [NOT VALID]
entries up to the count; and activity.log with each of those entries after its
"^AN^AG", as the door writes them there. Then, in the same rounds (the order rotating): `cat` of all
the files to /dev/null (the plain read), `cat` of each shared file alone, kivado-check,
and kivado-check --html. For the checker: the wall time, the peak memory (ru_maxrss
from wait4), and the longest hold of each shared file, measured from outside by
holdwatch (bench/holdwatch.c), which asks for a door's deny-all lock every 50 us and
records the longest time it was refused. Prints medians (min-max) and a table with
each figure against its goal. Exit status 0 when every goal is met, 1 otherwise, 2
when the bench could not be set up. Only the Python standard library and cc are used.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(REPO, "bench")
SHARED = ["10$code.dat", "10$used.dat", "zolp_log.txt", "activity.log"]
MB_LIMIT = 64


def entry(tag, idtext, name, tiertext, when="Mon Jan  2 12:00:00 1995"):
    padded = (name + " " * 20)[:20]
    return ("\x01R\x01H$\x01G\x01N \x01H\x01I\x01C" + tag + "\x01N\x01G ID " + idtext + " \x01H\x01Y" + padded +
            "\x01N\x01G \x01H\x01R" + tiertext + "\x01N\x01G   \x01M\x01H" + when + "\r\n\x01N\x01G")


def notvalid(idtext, name, tiertext, when="Mon Jan  2 12:00:00 1995"):
    padded = (name + " " * 20)[:20]
    return ("\x01R\x01H&\x01G\x01N \x01N\x01C[NOT VALID]\x01N\x01G ID " + ("%-7s" % idtext) + " \x01H\x01Y" + padded +
            "\x01N\x01G \x01H\x01R" + tiertext + "\x01N\x01G   \x01M\x01H" + when + "\r\n\x01N\x01G")


def layout(d, lines, entries):
    with open(os.path.join(REPO, "tests", "e2e", "samples", "kivado.cfg"), "rb") as f:
        cfg = f.read()
    with open(os.path.join(d, "kivado.cfg"), "wb") as f:
        f.write(cfg)
    marked = []
    with open(os.path.join(d, "10$code.dat"), "wb") as f:
        step = 100000
        for start in range(0, lines, step):
            chunk = []
            for i in range(start, min(lines, start + step)):
                if i % 10 == 5:
                    chunk.append(b"*USED* \r\n")
                    marked.append(i)
                else:
                    chunk.append(b"%07d\r\n" % i)
            f.write(b"".join(chunk))
    with open(os.path.join(d, "10$used.dat"), "wb") as f:
        f.write(b"".join(b"%07d\r\n" % i for i in marked))
    # activity.log gets the same entries after its "^AN^AG", as the door writes them there
    # first: every one has its twin in zolp_log.txt.
    with open(os.path.join(d, "zolp_log.txt"), "wb") as f, open(os.path.join(d, "activity.log"), "wb") as a:
        k = 0
        chunk = []

        def flush():
            text = "".join(chunk)
            f.write(text.encode("latin-1"))
            a.write(("\x01N\x01G" + "\x01N\x01G".join(chunk)).encode("latin-1") if chunk else b"")
            chunk.clear()

        for i in marked[:entries]:
            chunk.append(entry("[VALIDATED]", "%07d" % i, "Caller %d" % (i % 977), "$10"))
            k += 1
            if len(chunk) == 100000:
                flush()
        while k < entries:
            chunk.append(notvalid("%d" % (k % 99991), "Guesser %d" % (k % 131), "$10"))
            k += 1
            if len(chunk) == 100000:
                flush()
        flush()
    return len(marked)


TIMEPROG = "/usr/bin/time"


def run(argv, cwd):
    """Wall time (s), peak memory (kB), exit status. Every side, cat too, is started by
    /usr/bin/time, whose own wait4 gives the peak memory: the ru_maxrss this script
    would see counts the pages of the forked Python copy before its exec."""
    memfile = os.path.join(cwd, "..", "mem.txt")
    t0 = time.perf_counter()
    p = subprocess.Popen([TIMEPROG, "-f", "%M %x", "-o", memfile] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    p.wait()
    t1 = time.perf_counter()
    with open(memfile) as f:
        kb, code = f.read().split()[-2:]
    return t1 - t0, int(kb), int(code)


def watched(argv, cwd, watch, files):
    """run() with holdwatch on the shared files: also the longest hold of each (ms)."""
    w = subprocess.Popen([watch] + files, cwd=cwd, stdout=subprocess.PIPE, text=True)
    if w.stdout.readline().strip() != "ready":
        raise SystemExit("holdwatch did not start")
    time.sleep(0.05)
    t, kb, code = run(argv, cwd)
    time.sleep(0.05)
    w.terminate()
    out, _ = w.communicate()
    holds = {}
    for line in out.split("\n"):
        parts = line.split()
        if len(parts) == 3:
            holds[parts[0]] = float(parts[1])
    return t, kb, code, holds


def fmt(xs, scale=1.0, digits=3):
    xs = [x * scale for x in xs]
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(xs), digits, min(xs), digits, max(xs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--lines", type=int, default=10000000)
    ap.add_argument("--entries", type=int, default=2000000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    check = os.path.abspath(os.path.join(a.build, "kivado-check"))
    if not os.access(check, os.X_OK):
        print("no %s: build first" % check, file=sys.stderr)
        return 2
    tmp = tempfile.mkdtemp(prefix="kivado-checkbench-")
    try:
        cc = os.environ.get("CC", "cc")
        watch = os.path.join(tmp, "holdwatch")
        subprocess.run([cc, "-O2", "-o", watch, os.path.join(HERE, "holdwatch.c")], check=True)
        shutil.copy(check, os.path.join(tmp, "kivado-check"))
        check = os.path.join(tmp, "kivado-check")
        d = os.path.join(tmp, "door")
        os.mkdir(d)
        t0 = time.perf_counter()
        marked = layout(d, a.lines, a.entries)
        sizes = {f: os.path.getsize(os.path.join(d, f)) for f in SHARED}
        print("laid out in %.1f s: %d lines (%d marked), %d entries; %s" %
              (time.perf_counter() - t0, a.lines, marked, a.entries,
               ", ".join("%s %.1f MB" % (f, sizes[f] / 1e6) for f in SHARED)))
        allfiles = ["kivado.cfg"] + SHARED
        page = os.path.join(tmp, "page.html")
        sides = {
            "cat": lambda: run(["cat"] + allfiles, d),
            "check": lambda: watched([check, "."], d, watch, SHARED),
            "html": lambda: watched([check, "--html", page, "."], d, watch, SHARED),
        }
        for f in SHARED:
            sides["cat " + f] = (lambda f=f: run(["cat", f], d))
        got = {k: [] for k in sides}
        run(["cat"] + allfiles, d)  # into the page cache
        names = list(sides)
        for r in range(a.repeat):
            order = names[r % len(names):] + names[:r % len(names)]
            for k in order:
                got[k].append(sides[k]())
        codes = sorted({g[2] for k in ("check", "html") for g in got[k]})
        print("kivado-check exit status of the runs: %s" % codes)
        plain = [g[0] for g in got["cat"]]
        rows = []
        ok = True
        for k, what in (("check", "kivado-check"), ("html", "kivado-check --html")):
            times = [g[0] for g in got[k]]
            ratio = statistics.median(times) / statistics.median(plain)
            rows.append((what + " time (s)", fmt(times), fmt(plain) + " cat", "%.2fx" % ratio, "<= 3x (stretch)",
                         "PASS" if ratio <= 3 else "FAIL"))
            kb = [g[1] for g in got[k]]
            mb = statistics.median(kb) / 1024
            rows.append((what + " peak memory (MB)", fmt(kb, 1 / 1024, 1), "-", "-", "< %d MB" % MB_LIMIT,
                         "PASS" if max(kb) / 1024 < MB_LIMIT else "FAIL"))
            ok = ok and max(kb) / 1024 < MB_LIMIT
            for f in SHARED:
                held = [g[3].get(f, 0.0) for g in got[k]]
                readf = [g[0] * 1000 for g in got["cat " + f]]
                hr = max(held) / statistics.median(readf)
                rows.append(("%s: longest hold of %s (ms)" % (what, f), fmt(held), fmt(readf) + " cat",
                             "%.2fx" % hr, "<= 2x", "PASS" if hr <= 2 else "FAIL"))
                ok = ok and hr <= 2
        heads = ("Figure", "kivado-check median (min-max)", "Plain read median (min-max)", "Ratio", "Goal", "Verdict")
        widths = [max(len(str(x[i])) for x in rows + [heads]) for i in range(6)]
        line = lambda x: "| " + " | ".join(str(v).ljust(widths[i]) for i, v in enumerate(x)) + " |"
        print(line(heads))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for x in rows:
            print(line(x))
        print("(holds: the worst of %d runs against the median read; time ratios: medians)" % a.repeat)
        return 0 if ok else 1
    finally:
        if a.keep:
            print("kept", tmp)
        else:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
