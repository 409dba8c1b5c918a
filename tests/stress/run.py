#!/usr/bin/env python3
"""Stress run of the real door: many nodes, one BBS, random kills.

Lays out one BBS with localbbs (16 nodes by default), code lists of thousands of IDs
for the three tiers, option files, and then for about a minute keeps one door running
on every node, each on its own pty: the door is started, a tier key pressed, an ID
typed and confirmed, option 1 picked, and the door left with Q; then it is started
again. Now and then two doors get the same ID at the same moment (both confirm it in
one round), doors send node messages (Ctrl-P) and list the nodes (Ctrl-U), and a
separate killer process sends SIGKILL (and sometimes SIGTERM, the BBS's hang-up) to
random running doors at random moments.

Everything the driver did is written to the output directory:
  record.jsonl  one line per door run: node, pid, IDs typed and confirmed, the steps of
                the road it saw, the signal or exit that ended it, messages sent and
                received, refusals ("busy") seen in its output
  kills.jsonl   the killer's log: when it signalled which run, with which signal
  meta.json     the layout: nodes, callers, tiers, option values, the drop files' date
  orig/         the code lists and NODE.DAB as they were before the load
  bbs/          the BBS the doors left behind (door/, nodeN/, ctrl/, data/)
and tests/stress/check.py is run on it at the end (its exit status is this script's).

How to run (after `make build`):

    python3 tests/stress/run.py                      # 60 s, 16 nodes, 16 doors
    python3 tests/stress/run.py --seconds 20 --nodes 20 --out /tmp/st
    python3 tests/stress/check.py /tmp/st            # check an output directory again
    python3 tests/stress/check.py --selftest         # the checker on planted faults

Options: --build DIR (kivado and localbbs, default build), --seconds S, --nodes N,
--ids N (IDs per tier), --kills-per-sec R, --term-share F (part of the signals that are
SIGTERM), --seed N, --out DIR (default a fresh directory under /tmp, kept).
Only the Python standard library is used. Not part of `make test`.
"""

import argparse
import errno
import fcntl
import json
import os
import pty
import random
import re
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))

MENU = b"Enter your choice : "
PAUSE = b"[Hit a key] "
IDPROMPT = b"Subscription ID given by ZOLP? "
CONFIRM = b"(Y/n) ? "
OPTIONS = b"Please choose the type of subscription"
NUMBER = b"Number #"
ACCEPTED = b"Your ID has been accepted"
OLDDATE = b"Your old expiration date was"
INVALID = b"You entered an invalid Subscription ID!"
CANT = b"Can't "
NODEPROMPT = b"Number of node to send message to"
NOOTHER = b"No other active nodes."
MESSAGE = b"Message: "
NOTINUSE = b"is not in use."
TOSELF = b"There's no need to send a message to yourself."

# Texts in a door's output that say it was kept out of a shared file or record.
BUSY = {
    "ntopen collision": rb"NTOPEN COLLISION - File: \S+",
    "ntopen access denied": rb"NTOPEN: ACCESS DENIED",
    "nopen collision": rb"NOPEN COLLISION - File: \S+",
    "nopen access denied": rb"NOPEN: ACCESS DENIED",
    "can't open": rb"Can't (?:ntopen|nopen|fdopen|write) \S+",
    "node record lock": rb"Error unlocking and reading NODE\.DAB",
    "node record write": rb"Error writing NODE\.DAB",
    "profit2.dat damaged": rb"The profit file profit2\.dat is damaged",
    "message file": rb"Error (?:opening|writing|reading|allocating)[^\r\n]*msg|Couldn't (?:open|read|allocate)[^\r\n]*",
}

TOKEN = re.compile(rb"sent (you|all nodes) a message:\r*\n(?:[^\r\n]*?)(SM\d+x\d+)")

TIERS = {1: ("10$code.dat", "10$used.dat", "$10"),
         2: ("25$code.dat", "25$used.dat", "$25"),
         3: ("XX$code.dat", "XX$used.dat", "$15")}

# Option 1 of each tier's option file, as the 16 lines of its block after the level
# and the notice user; the tier 2 list has its own file.
OPTION_BLOCKS = {
    "kivado.cfg": ("Stress config", [
        ("30 days of full access, level 60",
         ["60", "30", "0", "S", "", "", "", "", "", "0", "", "", "", "", "", "", "1"]),
        ("90 days, level 60, 500 credits",
         ["60", "90", "500", "S", "", "", "", "", "", "0", "", "", "", "", "", "", "1"])]),
    "25$code.cfg": ("Tier 25 opts", [
        ("60 days, level 70, 250 credits, flag B",
         ["70", "60", "250", "B", "C", "", "", "X", "", "45", "Z", "", "", "", "Q", "", "1"]),
        ("120 days, level 80", ["80", "120", "0", "", "", "", "", "", "", "0", "", "", "", "", "", "", "1"]),
        ("1 day", ["55", "1", "10", "", "", "", "", "", "", "5", "", "", "", "", "", "", "1"])]),
}
TIER_OPTIONFILE = {1: "kivado.cfg", 2: "25$code.cfg", 3: "kivado.cfg"}


def moduser_lines(block):
    """The 17 MODUSER.DAT lines for an option block, the date line left as None."""
    (level, days, credits, f1, f2, f3, f4, ex, rs, mins, f1r, f2r, f3r, f4r, exr, rsr, _user) = block
    return [credits, level, "", f1, f2, ex, rs, None, mins, f3, f4, f1r, f2r, f3r, f4r, exr, rsr]


def optionfile(title, options):
    lines = [title, str(len(options))] + [d for d, _ in options]
    for _, block in options:
        lines += block
    return "".join(line + "\r\n" for line in lines)


# ------------------------------------------------------------------ layout

def readnames(namedat, count):
    data = open(namedat, "rb").read()
    names = []
    for k in range(count):
        field = data[27 * k:27 * k + 25]
        names.append(field.split(b"\x03")[0].decode("latin-1"))
    return names


def dropfile(template, name, node, user):
    """The laid-out drop file with another caller's name, node and user number; each line
    keeps its own line end (LF as the BBS writes it, CR LF on a DOS layout)."""
    lines = template.split(b"\n")
    out = []
    for i, line in enumerate(lines, 1):
        end = b"\r" if line.endswith(b"\r") else b""
        if i == 1:
            line = name.encode() + end
        elif i == 8:
            line = str(node).encode() + end
        elif i == 17:
            line = str(user).encode() + end
        out.append(line)
    return b"\n".join(out)


def codelist(rng, count, used):
    """IDs unique over all tiers: most 7 digits, some 6 and 5; most lines end CR LF,
    some LF alone; the last line has no line end (it can never be redeemed)."""
    ids, lines = [], []
    while len(ids) < count:
        width = 7 if rng.random() < 0.9 else (6 if rng.random() < 0.7 else 5)
        text = str(rng.randrange(10 ** (width - 1), 10 ** width))
        if text in used:
            continue
        used.add(text)
        ids.append(text)
        lines.append(text + ("\n" if rng.random() < 0.1 else "\r\n"))
    while True:
        last = str(rng.randrange(1000000, 10000000))
        if last not in used:
            used.add(last)
            break
    return ids, "".join(lines) + last, last


def layout(args, out, rng):
    root = os.path.join(out, "bbs")
    localbbs = os.path.join(args.build, "localbbs")
    subprocess.run([localbbs, "--root", root, "--layout-only", "--nodes", str(args.nodes), "--node", "1",
                    "--user", str(args.nodes), "--name", "Stress Caller", "--term", "N"], check=True)
    names = readnames(os.path.join(root, "data", "user", "name.dat"), args.nodes)
    template = open(os.path.join(root, "node1", "XTRN.DAT"), "rb").read()
    expire = int(template.split(b"\n")[36 + 3].strip(), 16)  # 37+N with N = 3 programs
    for n in range(1, args.nodes + 1):
        with open(os.path.join(root, "node%d" % n, "XTRN.DAT"), "wb") as f:
            f.write(dropfile(template, names[n - 1], n, n))
        os.makedirs(os.path.join(root, "node%d" % n, "taken"), exist_ok=True)
    # Every node has its caller in the door: state 3, activity 8 (external program 1).
    dab = b"".join(struct.pack("<BBBHHHHI", 3, 0, 8, n, 0, 0, 1, 0) for n in range(1, args.nodes + 1))
    with open(os.path.join(root, "ctrl", "node.dab"), "wb") as f:
        f.write(dab)
    door = os.path.join(root, "door")
    shutil.copy(os.path.join(HERE, "..", "e2e", "samples", "intro.zol"), door)
    for name, (title, options) in OPTION_BLOCKS.items():
        with open(os.path.join(door, name), "w", newline="") as f:
            f.write(optionfile(title, options))
    used = set()
    tiers = {}
    orig = os.path.join(out, "orig")
    os.makedirs(orig)
    for tier, (codes, _used, _text) in TIERS.items():
        ids, text, last = codelist(rng, args.ids, used)
        for where in (door, orig):
            with open(os.path.join(where, codes), "w", newline="") as f:
                f.write(text)
        tiers[tier] = {"ids": ids, "last": last}
    shutil.copy(os.path.join(root, "ctrl", "node.dab"), os.path.join(orig, "NODE.DAB"))
    meta = {
        "nodes": args.nodes, "names": names, "expire": expire, "start": time.time(),
        "tiers": {str(t): {"codes": TIERS[t][0], "used": TIERS[t][1], "text": TIERS[t][2],
                           "price": [10.0, 25.0, 15.0][t - 1], "last": tiers[t]["last"],
                           "moduser": moduser_lines(OPTION_BLOCKS[TIER_OPTIONFILE[t]][1][0][1]),
                           "days": int(OPTION_BLOCKS[TIER_OPTIONFILE[t]][1][0][1][1])}
                  for t in TIERS},
        "args": vars(args),
    }
    with open(os.path.join(out, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    return root, names, {t: tiers[t]["ids"] for t in tiers}, used


# ------------------------------------------------------------------ the killer

def killer(sock, logpath, rate, termshare, seed):
    """A process of its own: holds a pidfd for every running door (sent over the socket
    by the driver, so a door that ended and was reaped can never be confused with some
    other process) and signals one at random every so often."""
    rng = random.Random(seed)
    live = {}
    log = open(logpath, "w")
    nextkill = time.monotonic() + rng.expovariate(rate)
    while True:
        timeout = max(0.0, nextkill - time.monotonic())
        sel = selectors.DefaultSelector()
        sel.register(sock, selectors.EVENT_READ)
        ready = sel.select(timeout)
        sel.close()
        if ready:
            msg, fds, _flags, _addr = socket.recv_fds(sock, 256, 1)
            if not msg:
                break
            word, _, run = msg.decode().partition(" ")
            if word == "add":
                live[int(run)] = fds[0]
            elif word == "del":
                fd = live.pop(int(run), None)
                if fd is not None:
                    os.close(fd)
            elif word == "stop":
                break
            continue
        nextkill = time.monotonic() + rng.expovariate(rate)
        if not live:
            continue
        run = rng.choice(sorted(live))
        sig = signal.SIGTERM if rng.random() < termshare else signal.SIGKILL
        try:
            signal.pidfd_send_signal(live[run], sig)
            done = True
        except ProcessLookupError:
            done = False
        log.write(json.dumps({"t": time.time(), "run": run, "sig": int(sig), "delivered": done}) + "\n")
        log.flush()
        if sig == signal.SIGKILL:  # once is enough; a SIGTERMed door may still be killed
            os.close(live.pop(run))
    log.close()
    os._exit(0)


# ------------------------------------------------------------------ one door on its node

class Pair:
    """Two doors that type the same ID and confirm it in the same round."""

    def __init__(self, tier, idtext):
        self.tier, self.id, self.members, self.ready, self.sent = tier, idtext, [], set(), False
        self.since = time.monotonic()


class Door:
    def __init__(self, drv, node):
        self.drv, self.node, self.run = drv, node, None

    # -- starting and ending
    def start(self):
        drv = self.drv
        nodedir = os.path.join(drv.root, "node%d" % self.node)
        env = dict(os.environ, SBBSNODE=nodedir + "/")
        pid, fd = pty.fork()
        if pid == 0:
            try:
                signal.signal(signal.SIGPIPE, signal.SIG_DFL)
                os.chdir(os.path.join(drv.root, "door"))
                os.execve(drv.kivado, [drv.kivado, "15"], env)
            finally:
                os._exit(127)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.set_blocking(fd, False)
        pidfd = os.pidfd_open(pid)
        drv.runs += 1
        self.run = {"run": drv.runs, "node": self.node, "pid": pid, "t0": time.time(), "steps": [],
                    "ids": [], "sent": [], "received": [], "lists": 0, "busy": {}}
        socket.send_fds(drv.ksock, [b"add %d" % drv.runs], [pidfd])
        os.close(pidfd)
        self.pid, self.fd, self.buf, self.cur = pid, fd, b"", 0
        self.expect, self.due, self.keys, self.redeemed, self.tries = None, None, None, False, 0
        self.pair, self.typed = None, None
        self.last = time.monotonic()
        drv.sel.register(fd, selectors.EVENT_READ, self)
        self.step("started")
        self.wait([MENU], self.atmenu)

    def step(self, name):
        self.run["steps"].append([name, round(time.time() - self.run["t0"], 4)])
        self.last = time.monotonic()

    def finish(self, status):
        drv = self.drv
        self.drain()
        drv.sel.unregister(self.fd)
        os.close(self.fd)
        socket.send_fds(drv.ksock, [b"del %d" % self.run["run"]], [])
        r = self.run
        if os.WIFSIGNALED(status):
            r["end"] = "signal %d" % os.WTERMSIG(status)
        else:
            r["end"] = "exit %d" % os.WEXITSTATUS(status)
        r["t1"] = time.time()
        for name, pat in BUSY.items():
            n = len(re.findall(pat, self.buf))
            if n:
                r["busy"][name] = n
        r["received"] = [m.group(2).decode() for m in TOKEN.finditer(self.buf)]
        r["tail"] = self.buf[-160:].decode("latin-1")
        # The BBS takes MODUSER.DAT when the door has ended; here it is kept for the checker.
        nodedir = os.path.join(drv.root, "node%d" % self.node)
        for name, kept in (("MODUSER.DAT", "run%d.dat"), ("MODUSER.TMP", "run%d.tmp")):
            p = os.path.join(nodedir, name)
            if os.path.exists(p):
                os.rename(p, os.path.join(nodedir, "taken", kept % r["run"]))
                r.setdefault("left", []).append(name)
        drv.record.write(json.dumps(r) + "\n")
        if self.pair and self in self.pair.members:
            self.pair.members.remove(self)
        self.run = None
        drv.ended(self)

    def drain(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            except OSError as e:
                if e.errno == errno.EIO:
                    return
                raise
            if not data:
                return
            self.buf += data

    # -- reading and answering
    def wait(self, texts, handler):
        self.expect = (texts, handler)

    def later(self, keys, then=None):
        """Keys after a think pause of up to the --think milliseconds."""
        self.keys, self.then = keys, then
        self.due = time.monotonic() + self.drv.rng.uniform(0, self.drv.args.think) / 1000.0

    def send(self, keys):
        try:
            os.write(self.fd, keys)
        except OSError:
            pass  # the door has gone; the reap tells how

    def readable(self):
        before = len(self.buf)
        self.drain()
        if len(self.buf) != before:
            self.last = time.monotonic()
            self.scan()

    def scan(self):
        while self.expect and self.keys is None:
            texts, handler = self.expect
            best = None
            for i, t in enumerate(texts + [PAUSE]):
                at = self.buf.find(t, self.cur)
                if at >= 0 and (best is None or at < best[0]):
                    best = (at, i, t)
            if best is None:
                return
            at, i, t = best
            self.cur = at + len(t)
            if t is PAUSE and i == len(texts):
                self.later(b" ")
                continue
            self.expect = None
            handler(t)

    def tick(self, now):
        if self.keys is not None and now >= self.due:
            keys, then = self.keys, self.then
            self.keys = None
            self.send(keys)
            if then:
                then()
            self.scan()
        if self.pair and not self.pair.sent and self is self.pair.members[0]:
            self.drv.pairtimeout(self.pair, now)
        if now - self.last > 20:
            self.step("stuck")
            self.run["stuck"] = self.buf[self.cur:][-300:].decode("latin-1")
            os.kill(self.pid, signal.SIGKILL)
            self.last = now

    # -- the road
    def atmenu(self, _t):
        drv, rng = self.drv, self.drv.rng
        self.step("menu")
        if drv.stopping or self.redeemed or self.tries >= 3:
            self.later(b"Q", lambda: self.step("quit"))
            self.wait([], None)
            return
        roll = rng.random()
        if roll < drv.args.msg_share:
            self.later(b"\x10", lambda: self.step("ctrl-p"))
            self.wait([NODEPROMPT, NOOTHER], self.atnodeprompt)
        elif roll < drv.args.msg_share + drv.args.list_share:
            self.run["lists"] += 1
            self.later(b"\x15", lambda: self.step("ctrl-u"))
            self.wait([MENU], self.atmenu)
        else:
            self.tier = rng.choice([1, 2, 3])
            self.tries += 1
            self.later(str(self.tier).encode(), lambda: self.step("tier %d" % self.tier))
            self.wait([IDPROMPT], self.atidprompt)

    def atnodeprompt(self, t):
        if t == NOOTHER:
            self.wait([MENU], self.atmenu)
            return
        rng, n = self.drv.rng, self.drv.args.nodes
        if rng.random() < 0.15:
            target, keys = "all", b"A"
        else:
            target = rng.randrange(1, n + 1)
            keys = str(target).encode()
            if target * 10 <= n:
                keys += b"\r"
        self.msgtarget = target
        self.later(keys)
        self.wait([MESSAGE, NOTINUSE, TOSELF], self.atmessage)

    def atmessage(self, t):
        if t != MESSAGE:
            self.wait([MENU], self.atmenu)
            return
        self.drv.tokens += 1
        token = "SM%dx%d" % (self.run["run"], self.drv.tokens)

        def sent():
            self.run["sent"].append({"token": token, "to": self.msgtarget, "t": time.time()})
            self.step("message sent")
        self.later(b"hello " + token.encode() + b"\r", sent)
        self.wait([MENU], self.atmenu)

    def atidprompt(self, _t):
        self.step("id prompt")
        self.drv.chooseid(self)

    def typeid(self, idtext, how):
        self.typed = {"id": idtext, "tier": self.tier, "how": how, "confirmed": False}
        self.run["ids"].append(self.typed)
        self.later(idtext.encode() + b"\r", lambda: self.step("id typed"))
        self.wait([CONFIRM], self.atconfirm)

    def atconfirm(self, _t):
        if self.pair and not self.pair.sent:
            self.pair.ready.add(self)
            self.drv.pairready(self.pair)
            return
        self.later(b"Y", self.confirmed)
        self.wait([OPTIONS, INVALID, CANT], self.afterconfirm)

    def confirmed(self):
        self.typed["confirmed"] = True
        self.step("confirmed")

    def afterconfirm(self, t):
        if t == OPTIONS:
            self.typed["outcome"] = "options"
            self.step("options")
            self.wait([NUMBER], lambda _t: (self.later(b"1\r", lambda: self.step("option sent")),
                                            self.wait([ACCEPTED], self.ataccepted)))
        else:
            self.typed["outcome"] = "invalid" if t == INVALID else "refused"
            self.step(self.typed["outcome"])
            self.wait([MENU], self.atmenu)

    def ataccepted(self, _t):
        self.step("accepted")
        self.wait([OLDDATE], self.atolddate)

    def atolddate(self, _t):
        self.step("logged")  # the entry and the sale are on file before this line
        self.redeemed = True
        self.typed["outcome"] = "redeemed"
        self.wait([MENU], self.atmenu)


class Driver:
    def __init__(self, args, out):
        self.args, self.out = args, out
        self.rng = random.Random(args.seed)
        self.kivado = os.path.abspath(os.path.join(args.build, "kivado"))
        self.root, self.names, self.pool, self.allids = layout(args, out, self.rng)
        self.fresh = {t: list(ids) for t, ids in self.pool.items()}
        meta = json.load(open(os.path.join(out, "meta.json")))
        self.lastline = {t: meta["tiers"][str(t)]["last"] for t in TIERS}
        for ids in self.fresh.values():
            self.rng.shuffle(ids)
        self.typedids = {t: [] for t in TIERS}
        self.sel = selectors.DefaultSelector()
        self.record = open(os.path.join(out, "record.jsonl"), "w")
        self.runs = self.tokens = 0
        self.stopping = False
        self.waiting = {t: None for t in TIERS}
        self.pairs = []

    def chooseid(self, door):
        rng, tier = self.rng, door.tier
        roll = rng.random()
        if roll < self.args.pair_share:
            p = self.waiting[tier]
            if p and p.members and not p.sent and time.monotonic() - p.since < 0.5:
                self.waiting[tier] = None
                p.members.append(door)
                door.pair = p
                door.typeid(p.id, "pair")
                return
            if self.fresh[tier]:
                p = Pair(tier, self.fresh[tier].pop())
                self.typedids[tier].append(p.id)
                p.members.append(door)
                door.pair = p
                self.waiting[tier] = p
                self.pairs.append(p)
                door.typeid(p.id, "pair")
                return
        if roll > 0.97:
            while True:  # an ID that is in no list
                idtext = str(rng.randrange(1000000, 10000000))
                if idtext not in self.allids:
                    break
            door.typeid(idtext, "in no list")
        elif roll > 0.95:
            door.typeid(self.lastline[tier], "last line")
        elif (roll > 0.90 or not self.fresh[tier]) and self.typedids[tier]:
            door.typeid(rng.choice(self.typedids[tier]), "again")
        elif self.fresh[tier]:
            idtext = self.fresh[tier].pop()
            self.typedids[tier].append(idtext)
            door.typeid(idtext, "fresh")
        else:
            door.typeid("0000002", "none left")

    def pairready(self, p):
        if len(p.members) >= 2 and p.ready >= set(p.members):
            self.confirmpair(p)

    def pairtimeout(self, p, now):
        # A partner that never came (or went): the ones at the question go on alone.
        if now - p.since > 1.0 and p.ready and p.ready >= set(p.members):
            self.confirmpair(p)

    def confirmpair(self, p):
        p.sent = True
        if self.waiting[p.tier] is p:
            self.waiting[p.tier] = None
        for d in list(p.members):  # the same moment: back to back, no pause
            d.send(b"Y")
            d.confirmed()
            d.typed["paired"] = len(p.members)
            d.wait([OPTIONS, INVALID, CANT], d.afterconfirm)
            d.scan()

    def ended(self, door):
        if not self.stopping:
            door.start()

    def loop(self):
        doors = [Door(self, n) for n in range(1, self.args.nodes + 1)]
        for d in doors:
            d.start()
        t_end = time.monotonic() + self.args.seconds
        grace = None
        while True:
            now = time.monotonic()
            if not self.stopping and now >= t_end:
                self.stopping = True
                grace = now + 15
            live = [d for d in doors if d.run]
            if self.stopping and (not live or now > grace):
                for d in live:
                    d.step("stopped by the driver")
                    os.kill(d.pid, signal.SIGKILL)
                    d.run["driverkill"] = True
                    _, status = os.waitpid(d.pid, 0)
                    d.finish(status)
                break
            for key, _ in self.sel.select(0.005):
                key.data.readable()
            for d in doors:
                if d.run:
                    d.tick(now)
            while True:
                try:
                    pid, status = os.waitpid(-1, os.WNOHANG)
                except ChildProcessError:
                    break
                if pid == 0:
                    break
                for d in doors:
                    if d.run and d.pid == pid:
                        d.finish(status)
                        break
        self.record.close()


def figures(out):
    runs = [json.loads(line) for line in open(os.path.join(out, "record.jsonl"))]
    kills = [json.loads(line) for line in open(os.path.join(out, "kills.jsonl"))]
    typed = [i for r in runs for i in r["ids"]]
    busy = {}
    for r in runs:
        for k, v in r["busy"].items():
            busy[k] = busy.get(k, 0) + v
    pairs = {}
    for r in runs:
        for i in r["ids"]:
            if i.get("paired", 0) >= 2:
                pairs.setdefault(i["id"], []).append(i.get("outcome", "killed"))
    sent = sum(len(r["sent"]) for r in runs)
    received = sum(len(r["received"]) for r in runs)
    f = {
        "door runs": len(runs),
        "IDs typed and confirmed": sum(1 for i in typed if i["confirmed"]),
        "redemptions done (entry and sale seen)": sum(1 for i in typed if i.get("outcome") == "redeemed"),
        "IDs refused as not valid": sum(1 for i in typed if i.get("outcome") == "invalid"),
        "same ID confirmed by two doors at once": len(pairs),
        "  of them taken by exactly one door": sum(1 for v in pairs.values() if v.count("options") + v.count("redeemed") == 1),
        "doors killed (SIGKILL)": sum(1 for r in runs if r["end"] == "signal 9" and not r.get("driverkill")),
        "doors sent SIGTERM": sum(1 for k in kills if k["sig"] == signal.SIGTERM and k["delivered"]),
        "doors stuck (killed by the driver)": sum(1 for r in runs if any(s[0] == "stuck" for s in r["steps"])),
        "node messages sent (one node or all)": sent,
        "node messages delivered": received,
        "node lists shown (Ctrl-U)": sum(r["lists"] for r in runs),
    }
    for k in BUSY:
        f["refusals seen: " + k] = busy.get(k, 0)
    return f


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--nodes", type=int, default=16)
    ap.add_argument("--ids", type=int, default=6000)
    ap.add_argument("--kills-per-sec", type=float, default=4.0)
    ap.add_argument("--term-share", type=float, default=0.2)
    ap.add_argument("--pair-share", type=float, default=0.25)
    ap.add_argument("--msg-share", type=float, default=0.08)
    ap.add_argument("--list-share", type=float, default=0.05)
    ap.add_argument("--think", type=float, default=15, help="longest pause before a key, ms")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--out", default=None)
    args = ap.parse_args()
    if args.nodes < 2 or args.nodes > 255:
        ap.error("--nodes must be 2 to 255")
    if args.seed is None:
        args.seed = random.randrange(1 << 30)
    out = args.out or tempfile.mkdtemp(prefix="kivado-stress-")
    os.makedirs(out, exist_ok=True)
    if os.listdir(out):
        ap.error("--out %s is not empty" % out)
    for prog in ("kivado", "localbbs"):
        if not os.access(os.path.join(args.build, prog), os.X_OK):
            ap.error("no %s in %s: run make build first" % (prog, args.build))
    print("stress: output in %s, seed %d, %d nodes, %g s" % (out, args.seed, args.nodes, args.seconds))

    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    kpid = os.fork()
    if kpid == 0:
        ours.close()
        killer(theirs, os.path.join(out, "kills.jsonl"), args.kills_per_sec, args.term_share, args.seed + 1)
    theirs.close()
    drv = Driver(args, out)
    drv.ksock = ours
    t0 = time.monotonic()
    try:
        drv.loop()
    finally:
        try:
            ours.send(b"stop")
        except OSError:
            pass
        os.waitpid(kpid, 0)
    took = time.monotonic() - t0
    f = figures(out)
    print("stress: load ran %.1f s" % took)
    for k, v in f.items():
        print("  %-45s %s" % (k, v))
    with open(os.path.join(out, "figures.json"), "w") as fh:
        json.dump(dict(f, seconds=round(took, 1)), fh, indent=1)
    sys.stdout.flush()
    rc = subprocess.run([sys.executable, os.path.join(HERE, "check.py"), out]).returncode
    print("stress: checker exit status %d; output kept in %s" % (rc, out))
    return rc


if __name__ == "__main__":
    sys.exit(main())
