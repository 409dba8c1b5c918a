#!/usr/bin/env python3
"""Redeems the last ID of a long code list through a pty and prints two figures.

  1. Time from the confirming key to the option menu (the search of the code list and
     the mark) for the last ID of a 1,000,000-line list, against `grep -n -x` of the same
     ID on the same file in the same run.
  2. The door's peak memory (VmHWM) at the option prompt, with a 1,000-line list and
     with the 1,000,000-line list.

Every number printed is measured in this run. Run from the repository root:

    make build && python3 bench/redeem.py

Options: --build DIR (default build), --repeat N (runs of each timing, default 5),
--lines N (length of the long list, default 1000000). Only the standard library is used.
"""

import argparse
import os
import platform
import shutil
import statistics
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ left in bench/
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import MENU, PAUSE, REPO, Bench, BenchError, now, print_table  # noqa: E402  (the pty tools)

ASK_ID = b"given by ZOLP? "
CONFIRM = b"(Y/n) ? "
OPTIONS = b"Please choose the type of subscription"
NUMBER = b"Number #"
THANKS = b"Thanks for supporting"

RATIO_GOAL = 3.0
GROWTH_GOAL_KB = 1024  # the long list is about 9 MB; a list held in memory would show

FIRST_ID = 1000000  # IDs are 7 digits: FIRST_ID, FIRST_ID + 1, ...
SHORT_LINES = 1000


def codelist(lines):
    """A code list of `lines` 7-digit IDs, each line ending in CR LF; and its last ID."""
    data = b"".join(b"%07d\r\n" % (FIRST_ID + i) for i in range(lines))
    return data, b"%07d" % (FIRST_ID + lines - 1)


def profit2(year, when):
    """A fresh profit2.dat from the record's offsets: every month of `year` at 25 %,
    nothing redeemed, "<No Subscription>" as each tier's last user at time `when`."""
    rec = bytearray(717)
    for block in (0, 231, 462):
        for m in range(12):
            struct.pack_into("<hih", rec, block + 16 * m, year, 0, 25)  # year, redeemed, percent
        struct.pack_into("<27s", rec, block + 200, b"<No Subscription>")
        struct.pack_into("<i", rec, block + 227, when)
    return bytes(rec)


def vmhwm_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise BenchError("no VmHWM in /proc/%d/status" % pid)


class RedeemBench:
    def __init__(self, b):
        self.b = b
        self.root = b.layout("redeem")
        self.doordir = os.path.join(self.root, "door")
        self.listpath = os.path.join(self.doordir, "10$code.dat")
        self.grep = shutil.which("grep")
        if not self.grep:
            raise BenchError("grep is not installed")

    def prepare(self, data):
        """A fresh copy of the list and of profit2.dat before each run: the run marks the
        ID it redeems and counts the sale."""
        with open(self.listpath, "wb") as f:
            f.write(data)
        for name in os.listdir(self.doordir):
            if name.lower() in ("10$used.dat", "profit2.dat"):
                os.remove(os.path.join(self.doordir, name))
        with open(os.path.join(self.doordir, "profit2.dat"), "wb") as f:
            f.write(profit2(time.localtime().tm_year, int(time.time())))

    def time_grep(self, ident, lines):
        """`grep -n -x` of the ID on the list, from just before the fork to its exit. The
        lines end in CR LF and grep keeps the CR, so the pattern carries it too."""
        t0 = now()
        r = subprocess.run([self.grep, "-n", "-x", ident.decode() + "\r", self.listpath],
                           stdout=subprocess.PIPE)
        t1 = now()
        if r.returncode != 0 or r.stdout != b"%d:%s\r\n" % (lines, ident):
            raise BenchError("grep found %r (exit %d)" % (r.stdout[:80], r.returncode))
        return t1 - t0

    def redeem(self, data, ident):
        """One door run: the ID typed, the confirming key written, and the time until the
        option menu begins. Returns (seconds, VmHWM in kB at the option prompt)."""
        p = self.b.start_door(self.root)
        try:
            _, at = p.until(PAUSE)
            p.key(b" ")
            _, at = p.until(MENU, start=at)
            p.key(b"1")
            _, at = p.until(ASK_ID, start=at)
            p.key(ident + b"\r")
            _, at = p.until(CONFIRM, start=at)
            time.sleep(0.05)  # the door is now blocked in its key wait
            t0 = p.key(b"Y")
            t1, at = p.until(OPTIONS, start=at)
            _, at = p.until(NUMBER, start=at)
            hwm = vmhwm_kb(p.pid)
            p.key(b"1\r")
            _, at = p.until(THANKS, start=at)
            _, at = p.until(PAUSE, start=at)
            p.key(b" ")
            _, at = p.until(MENU, start=at)
            p.key(b"Q")
            p.finish()
        except BaseException:
            p.kill()
            raise
        if not os.WIFEXITED(p.status) or os.WEXITSTATUS(p.status) != 0:
            raise BenchError("the door ended with status %d" % p.status)
        with open(self.listpath, "rb") as f:
            f.seek(len(data) - 9)
            if f.read() != b"*USED* \r\n":
                raise BenchError("the last line of the list was not marked")
        return t1 - t0, hwm


def verdict(ok):
    return "PASS" if ok else "FAIL"


def ms(xs):
    return ", ".join("%.2f" % (1000 * x) for x in xs)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--lines", type=int, default=1000000)
    args = ap.parse_args()
    runs = max(1, args.repeat)

    try:
        b = Bench(args.build)
    except BenchError as e:
        print("bench: %s" % e, file=sys.stderr)
        return 2

    print("Kivado redemption bench, %s" % time.strftime("%Y-%m-%d %H:%M:%S %Z"))
    print("machine: nproc %d, Linux %s, Python %s"
          % (len(os.sched_getaffinity(0)), platform.release(), platform.python_version()))
    print("door: %s (measured from a copy); %d runs per timing (median)" % (b.built_door, runs))
    print()
    rows = []
    try:
        rb = RedeemBench(b)
        long_data, long_id = codelist(args.lines)
        short_data, short_id = codelist(SHORT_LINES)

        print("[1] last ID of a %d-line list (%d bytes): door Y -> option menu, against grep ..."
              % (args.lines, len(long_data)), flush=True)
        door_s, grep_s, long_hwm = [], [], []
        for _ in range(runs):
            rb.prepare(long_data)
            grep_s.append(rb.time_grep(long_id, args.lines))
            secs, hwm = rb.redeem(long_data, long_id)
            door_s.append(secs)
            long_hwm.append(hwm)
        dm, gm = statistics.median(door_s), statistics.median(grep_s)
        ratio = dm / gm
        print("    door, Y -> \"%s\" (ms): %s" % (OPTIONS.decode(), ms(door_s)))
        print("    grep -n -x, fork -> exit (ms):  %s" % ms(grep_s))
        print("    median door %.2f ms / grep %.2f ms = %.2fx" % (1000 * dm, 1000 * gm, ratio))
        rows.append(("Redeem the last of %s IDs vs grep -n -x" % format(args.lines, ","),
                     "%.2fx (%.2f ms vs %.2f ms)" % (ratio, 1000 * dm, 1000 * gm),
                     "< %.0fx" % RATIO_GOAL, verdict(ratio < RATIO_GOAL)))

        print("[2] peak memory at the option prompt: %d-line list, %d runs ..."
              % (SHORT_LINES, runs), flush=True)
        short_hwm = []
        for _ in range(runs):
            rb.prepare(short_data)
            short_hwm.append(rb.redeem(short_data, short_id)[1])
        hs, hl = max(short_hwm), max(long_hwm)
        print("    VmHWM (kB), %d lines:  %s" % (SHORT_LINES, ", ".join(map(str, short_hwm))))
        print("    VmHWM (kB), %d lines: %s" % (args.lines, ", ".join(map(str, long_hwm))))
        print("    highest: %d kB against %d kB, %+d kB for a list %d kB longer"
              % (hl, hs, hl - hs, (len(long_data) - len(short_data)) // 1024))
        rows.append(("Peak memory (VmHWM) at the option prompt",
                     "%d kB (%s lines) vs %d kB (%s lines), %+d kB"
                     % (hl, format(args.lines, ","), hs, format(SHORT_LINES, ","), hl - hs),
                     "no growth with the list (< +%d kB)" % GROWTH_GOAL_KB,
                     verdict(hl - hs < GROWTH_GOAL_KB)))
    except BenchError as e:
        print("bench: %s" % e, file=sys.stderr)
        return 1
    finally:
        b.cleanup()

    return print_table(rows)


if __name__ == "__main__":
    sys.exit(main())
