#!/usr/bin/env python3
"""Checks what a stress run (tests/stress/run.py) left behind.

    python3 tests/stress/check.py OUTDIR             # exit 1 and each violation printed
    python3 tests/stress/check.py --selftest OUTDIR  # plants faults in copies of OUTDIR

It reads the files the doors left in OUTDIR/bbs, the originals in OUTDIR/orig, the
driver's record.jsonl and the killer's kills.jsonl, and proves from them:
  - every code list has its original line count, and every line is either unchanged or
    the mark "*USED* " (its first min(7, length of the ID) bytes) laid over the line;
  - no ID was taken by two doors, and a valid unused ID was never refused;
  - every used-list line names a marked ID of its tier, once, as a whole line;
  - every marked ID has its [VALIDATED] or [NO OPTION] entry in zolp_log.txt (and, since
    that log comes second, in activity.log), except for IDs whose door was killed
    between the mark and the entry, which are listed with their node;
  - both logs are whole entries one after another (activity.log may hold the bare
    prefix of an entry whose door was killed between its two writes);
  - profit2.dat is 717 bytes, its counts lie between the sales the driver saw counted
    and the marks, and its sums and profits agree with the counts;
  - every MODUSER.DAT the doors left is whole (17 lines, the option's values, the new
    expiration date); a MODUSER.TMP was left only by a killed door; every ID with a
    [VALIDATED] entry has the MODUSER.DAT of the door that took it (the change is put
    in place before the entry), and one with [NO OPTION] has none;
  - NODE.DAB records differ from the laid-out ones only in the two message-waiting
    flags the door sets and clears;
  - message files hold whole messages; no node message was shown twice, shown to a
    node it was not sent to, or lost unless a door was killed.
Written in Python rather than C++: it parses text files and JSON records, and it shares
no code with the door, so a fault in the door's own readers cannot hide itself here.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

MARK = b"*USED* "
CTIME = rb"[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}"
P = b"\x01N\x01G"  # the prefix of every activity entry
VALID = re.compile(rb"\x01R\x01H\$\x01G\x01N \x01H\x01I\x01C\[(VALIDATED|NO OPTION)\]\x01N\x01G ID (\d{1,7}) "
                   rb"\x01H\x01Y(.{20})\x01N\x01G \x01H\x01R(\$\d+)\x01N\x01G (?:\x01H\x01I\x01RS\x01N\x01G |  )"
                   rb"\x01M\x01H" + CTIME + rb"\r\n\x01N\x01G", re.S)
NOTVALID = re.compile(rb"\x01R\x01H&\x01G\x01N \x01N\x01C\[NOT VALID\]\x01N\x01G ID (.{7}) \x01H\x01Y(.{20})"
                      rb"\x01N\x01G \x01H\x01R(\$\d+)\x01N\x01G   \x01M\x01H" + CTIME + rb"\r\n\x01N\x01G", re.S)
ACTIVITY = [re.compile(p, re.S) for p in (
    rb"! User: [^\r\n]* entered Kivado on " + CTIME + rb"\r\n",
    rb"~ User: [^\r\n]* exited Kivado on " + CTIME + rb"\r\n\r\n",
    rb"\* [^\r\n]* picked subscription option \d+\.\r\n",
    rb"@ \x01N\x01GYour \x01H\x01RNEW\x01N\x01G expiration date is \x01H\x01R\d\d/\d\d/\d\d\x01N\x01G\r\n",
    rb"@ (?=\x01N\x01G|$)",
    rb"\x01N\x01GYour old expiration date was \d\d/\d\d/\d\d\r\n",
)]
NODEMSG = re.compile(rb"\x07\x01_\x01w\x01hNode [ \d]\d: \x01g[^\r\n]*?\x01n\x01g sent (you|all nodes) a message:\r\n"
                     rb"\x01w\x01h\x014hello (SM\d+x\d+)\x01n\r\n")
USERMSG = re.compile(rb"(?:\x01H\x01YKivado: |\x01Y\x01HKivado: |\x01H\x01RCouldn't |\x01H\x01RError )"
                     rb"[^\r\n]*?\x01N\r\n")


def lines(data):
    return re.findall(rb"[^\n]*\n|[^\n]+$", data)


def linetext(line):
    return line[:-2] if line.endswith(b"\r\n") else line[:-1] if line.endswith(b"\n") else line


def readjsonl(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


class Checker:
    def __init__(self, out):
        self.out = out
        self.door = os.path.join(out, "bbs", "door")
        self.meta = json.load(open(os.path.join(out, "meta.json")))
        self.runs = {r["run"]: r for r in readjsonl(os.path.join(out, "record.jsonl"))}
        self.kills = readjsonl(os.path.join(out, "kills.jsonl"))
        self.violations = []
        self.notes = []
        self.tiertext = {v["text"]: int(t) for t, v in self.meta["tiers"].items()}

    def fail(self, text):
        self.violations.append(text)

    def killed(self, run):
        return self.runs[run]["end"] == "signal 9"

    # Every confirmed entry of an ID: (run, entry) for the tier.
    def confirmed(self, tier, idtext):
        return [(r, e) for r in self.runs.values() for e in r["ids"]
                if e["tier"] == tier and e["id"] == idtext and e["confirmed"]]

    def inflight(self, run, entry):
        """The run was killed while this entry was its last and had not reached the
        log entry (the old-date line comes after the entry and the sale)."""
        r = self.runs[run]
        return self.killed(run) and r["ids"] and r["ids"][-1] is entry and entry.get("outcome") in (None, "options")

    # ---------------------------------------------------------------- the lists
    def codelists(self):
        self.marked = {}
        self.allids = {}
        for t, tv in self.meta["tiers"].items():
            tier = int(t)
            orig = lines(open(os.path.join(self.out, "orig", tv["codes"]), "rb").read())
            now = lines(open(os.path.join(self.door, tv["codes"]), "rb").read())
            self.allids[tier] = {linetext(l).decode() for l in orig}
            marked = set()
            if len(now) != len(orig):
                self.fail("%s: %d lines, %d at the start" % (tv["codes"], len(now), len(orig)))
            for i, (o, n) in enumerate(zip(orig, now), 1):
                if o == n:
                    continue
                k = min(7, len(linetext(o)))
                if n == MARK[:k] + o[k:] and o.endswith(b"\n"):
                    marked.add(linetext(o).decode())
                else:
                    self.fail("%s line %d: %r, was %r" % (tv["codes"], i, n, o))
            self.marked[tier] = marked

        for tier, marked in self.marked.items():
            for idtext in sorted(marked):
                conf = self.confirmed(tier, idtext)
                if not conf:
                    self.fail("tier %d ID %s is marked but no door confirmed it" % (tier, idtext))
                takers = [r["run"] for r, e in conf if e.get("outcome") in ("options", "redeemed")]
                if len(takers) > 1:
                    self.fail("tier %d ID %s was taken by %d doors: runs %s" % (tier, idtext, len(takers), takers))
            # Seen taken, so marked; and an unused ID in the list is never refused.
            for r in self.runs.values():
                for e in r["ids"]:
                    if e["tier"] != tier or not e["confirmed"]:
                        continue
                    if e.get("outcome") in ("options", "redeemed") and e["id"] not in marked:
                        self.fail("run %d on node %d was given options for tier %d ID %s, which is not marked"
                                  % (r["run"], r["node"], tier, e["id"]))
                    listed = e["id"] in self.allids[tier] and e["id"] != self.meta["tiers"][str(tier)]["last"]
                    if e.get("outcome") == "invalid" and listed and e["id"] not in marked:
                        self.fail("run %d on node %d was told tier %d ID %s is invalid, but it is unused"
                                  % (r["run"], r["node"], tier, e["id"]))

    def usedlists(self):
        for t, tv in self.meta["tiers"].items():
            tier = int(t)
            path = os.path.join(self.door, tv["used"])
            data = open(path, "rb").read() if os.path.exists(path) else b""
            seen = set()
            for i, line in enumerate(lines(data), 1):
                text = linetext(line).decode("latin-1")
                if not line.endswith(b"\r\n"):
                    self.fail("%s line %d: %r is not a whole line" % (tv["used"], i, line))
                if text not in self.marked[tier]:
                    self.fail("%s line %d: %s is not marked in %s" % (tv["used"], i, text, tv["codes"]))
                if text in seen:
                    self.fail("%s line %d: %s a second time" % (tv["used"], i, text))
                seen.add(text)
            for idtext in sorted(self.marked[tier] - seen):
                # The used list is appended before the options are shown.
                ok = [r for r, e in self.confirmed(tier, idtext)
                      if self.inflight(r["run"], e) and e.get("outcome") is None]
                if ok:
                    self.notes.append("tier %d ID %s marked but not in %s: node %d killed between the two (run %d)"
                                      % (tier, idtext, tv["used"], ok[0]["node"], ok[0]["run"]))
                else:
                    self.fail("tier %d ID %s is marked but not in %s" % (tier, idtext, tv["used"]))

    # ---------------------------------------------------------------- the logs
    def logs(self):
        path = os.path.join(self.door, "zolp_log.txt")
        data = open(path, "rb").read() if os.path.exists(path) else b""
        at, self.entries = 0, {}
        while at < len(data):
            m = VALID.match(data, at) or NOTVALID.match(data, at)
            if not m:
                self.fail("zolp_log.txt: no whole entry at byte %d: %r" % (at, data[at:at + 80]))
                break
            if m.re is VALID:
                tier = self.tiertext.get(m.group(4).decode())
                self.entries.setdefault((tier, m.group(2).decode()), []).append(m.group(1).decode())
            at = m.end()

        path = os.path.join(self.door, "activity.log")
        data = open(path, "rb").read() if os.path.exists(path) else b""
        at, activity, self.torn = 0, set(), 0
        while at < len(data):
            if not data.startswith(P, at):
                self.fail("activity.log: no entry at byte %d: %r" % (at, data[at:at + 80]))
                break
            at += len(P)
            m = VALID.match(data, at) or NOTVALID.match(data, at)
            if m is None:
                m = next((x for x in (p.match(data, at) for p in ACTIVITY) if x), None)
            if m is None and (at == len(data) or data.startswith(P, at)):
                self.torn += 1  # the prefix alone: killed between the entry's two writes
                continue
            if m is None:
                self.fail("activity.log: unknown entry at byte %d: %r" % (at, data[at:at + 80]))
                break
            if m.re is VALID:
                activity.add((self.tiertext.get(m.group(4).decode()), m.group(2).decode()))
            at = m.end()
        sigkills = sum(1 for r in self.runs.values() if r["end"] == "signal 9")
        if self.torn > sigkills:
            self.fail("activity.log: %d bare entry prefixes, more than the %d killed doors" % (self.torn, sigkills))

        for key, kinds in sorted(self.entries.items(), key=str):
            tier, idtext = key
            if tier is None or idtext not in self.marked.get(tier, ()):
                self.fail("zolp_log.txt: %s for tier %s ID %s, which is not marked" % (kinds, tier, idtext))
            if len(kinds) > 1:
                self.fail("zolp_log.txt: tier %s ID %s has %d entries %s" % (tier, idtext, len(kinds), kinds))
            if key not in activity:
                self.fail("activity.log lacks the entry of tier %s ID %s that zolp_log.txt holds" % key)
        self.between = []
        for tier, marked in self.marked.items():
            for idtext in sorted(marked):
                if (tier, idtext) in self.entries:
                    continue
                ok = [r for r, e in self.confirmed(tier, idtext) if self.inflight(r["run"], e)]
                if ok:
                    self.between.append((tier, idtext, ok[0]["node"], ok[0]["run"], ok[0]["steps"][-1][0]))
                else:
                    self.fail("tier %d ID %s is marked but has no entry in zolp_log.txt" % (tier, idtext))
        for r in self.runs.values():
            for e in r["ids"]:
                if e.get("outcome") == "redeemed" and (e["tier"], e["id"]) not in self.entries:
                    self.fail("run %d saw the sale of tier %d ID %s through, but zolp_log.txt has no entry"
                              % (r["run"], e["tier"], e["id"]))

    # ---------------------------------------------------------------- profit2.dat
    def profit(self):
        path = os.path.join(self.door, "profit2.dat")
        b = open(path, "rb").read() if os.path.exists(path) else b""
        if len(b) != 717:
            self.fail("profit2.dat holds %d bytes, not 717" % len(b))
            return
        counts = struct.unpack_from("<iii", b, 693)
        grandprofit, grandcount = struct.unpack_from("<di", b, 705)
        totals = []
        for tier in (1, 2, 3):
            block = 231 * (tier - 1)
            count = counts[tier - 1]
            price = self.meta["tiers"][str(tier)]["price"]
            redeemed = 0
            profit = 0.0
            for m in range(12):
                year, red, pct, prof = struct.unpack_from("<hihd", b, block + 16 * m)
                if pct != 25:
                    self.fail("profit2.dat tier %d month %d: percent %d, not 25" % (tier, m + 1, pct))
                redeemed += red
                profit += prof
            total = struct.unpack_from("<d", b, block + 192)[0]
            totals.append(total)
            share = 0.75 * price
            if redeemed != count:
                self.fail("profit2.dat tier %d: months say %d sales, count says %d" % (tier, redeemed, count))
            for what, value in (("totalprofit", total), ("the months' profit", profit)):
                if abs(value - count * share) > 1e-6 * max(1, count):
                    self.fail("profit2.dat tier %d: %s %.2f, not %d x %.2f" % (tier, what, value, count, share))
            marks = len(self.marked[tier])
            validated = sum(1 for (t, _), k in self.entries.items() if t == tier and "VALIDATED" in k)
            sure = sum(1 for r in self.runs.values() for e in r["ids"]
                       if e["tier"] == tier and e.get("outcome") == "redeemed"
                       and not r["busy"].get("nopen access denied") and not r["busy"].get("profit2.dat damaged"))
            if not (sure <= count <= min(marks, validated)):
                self.fail("profit2.dat tier %d: count %d, but %d sales were seen counted, %d IDs are marked "
                          "and %d validated" % (tier, count, sure, marks, validated))
            self.notes.append("tier %d: %d marked, %d validated, count %d (at least %d seen counted)"
                              % (tier, marks, validated, count, sure))
        if grandcount != sum(counts):
            self.fail("profit2.dat grandcount %d, the counts add up to %d" % (grandcount, sum(counts)))
        if abs(grandprofit - sum(totals)) > 1e-6 * max(1, grandcount):
            self.fail("profit2.dat grandprofit %.2f, the totals add up to %.2f" % (grandprofit, sum(totals)))

    # ---------------------------------------------------------------- MODUSER.DAT
    def moduser(self):
        expire = self.meta["expire"]
        root = os.path.join(self.out, "bbs")
        found = 0
        for n in range(1, self.meta["nodes"] + 1):
            nodedir = os.path.join(root, "node%d" % n)
            files = [os.path.join(nodedir, f) for f in os.listdir(nodedir) if f.upper() in ("MODUSER.DAT", "MODUSER.TMP")]
            taken = os.path.join(nodedir, "taken")
            files += [os.path.join(taken, f) for f in sorted(os.listdir(taken))]
            for path in files:
                name = os.path.basename(path)
                m = re.match(r"run(\d+)\.(dat|tmp)$", name)
                run = self.runs.get(int(m.group(1))) if m else None
                if not m or run is None:
                    self.fail("%s: left by no run the driver knows" % path)
                    continue
                if m.group(2) == "tmp":
                    if not self.killed(run["run"]):
                        self.fail("%s: MODUSER.TMP left by run %d, which was not killed (%s)" % (path, run["run"], run["end"]))
                    continue
                found += 1
                took = [e for e in run["ids"] if e.get("outcome") in ("options", "redeemed")]
                if len(took) != 1:
                    self.fail("%s: run %d took %d IDs" % (path, run["run"], len(took)))
                    continue
                tv = self.meta["tiers"][str(took[0]["tier"])]
                want = list(tv["moduser"])
                want[7] = "%x " % ((expire + tv["days"] * 86400) & 0xFFFFFFFF)
                data = open(path, "rb").read()
                want = "".join(line + "\r\n" for line in want).encode()
                if data != want:
                    self.fail("%s: not the whole change: %r, expected %r" % (path, data, want))
        # The account change is in place before the entry: an entry never says served over
        # a door that left no change, and [NO OPTION] never stands beside one.
        self.servedunlogged = 0
        for (tier, idtext), kinds in sorted(self.entries.items(), key=str):
            takers = [r for r, e in self.confirmed(tier, idtext) if e.get("outcome") in ("options", "redeemed")]
            for r in takers:
                left = os.path.exists(os.path.join(root, "node%d" % r["node"], "taken", "run%d.dat" % r["run"]))
                if "VALIDATED" in kinds and not left:
                    self.fail("tier %d ID %s has its [VALIDATED] entry, but run %d on node %d left no MODUSER.DAT"
                              % (tier, idtext, r["run"], r["node"]))
                if "NO OPTION" in kinds and left:
                    self.fail("tier %d ID %s has a [NO OPTION] entry, but run %d on node %d left its MODUSER.DAT"
                              % (tier, idtext, r["run"], r["node"]))
        for tier, idtext, node, run, step in self.between:
            if os.path.exists(os.path.join(root, "node%d" % node, "taken", "run%d.dat" % run)):
                self.servedunlogged += 1
        for r in self.runs.values():
            redeemed = any(e.get("outcome") == "redeemed" for e in r["ids"])
            if redeemed and not self.killed(r["run"]) and "MODUSER.DAT" not in r.get("left", []):
                self.fail("run %d on node %d redeemed an ID and ended (%s) without MODUSER.DAT"
                          % (r["run"], r["node"], r["end"]))
        self.modusers = found

    # ---------------------------------------------------------------- NODE.DAB
    def nodes(self):
        orig = open(os.path.join(self.out, "orig", "NODE.DAB"), "rb").read()
        now = open(os.path.join(self.out, "bbs", "ctrl", "node.dab"), "rb").read()
        if len(now) != len(orig):
            self.fail("NODE.DAB holds %d bytes, %d at the start" % (len(now), len(orig)))
        for n in range(min(len(now), len(orig)) // 15):
            o = list(struct.unpack_from("<BBBHHHHI", orig, 15 * n))
            w = list(struct.unpack_from("<BBBHHHHI", now, 15 * n))
            flags = w[5]
            o[5] &= ~0x0808
            w[5] &= ~0x0808
            if o != w:
                self.fail("NODE.DAB node %d: %r, laid out as %r (flags aside)" % (n + 1, w, o))
            if flags & ~0x0808 & 0xFFFF:
                self.fail("NODE.DAB node %d: flags %#06x" % (n + 1, flags))

    # ---------------------------------------------------------------- messages
    def messages(self):
        msgs = os.path.join(self.out, "bbs", "data", "msgs")
        pending = {}
        for name in sorted(os.listdir(msgs)):
            data = open(os.path.join(msgs, name), "rb").read()
            pat = NODEMSG if re.match(r"n\d{3}\.msg$", name) else USERMSG
            at = 0
            while at < len(data):
                m = pat.match(data, at)
                if not m:
                    self.fail("%s: no whole message at byte %d: %r" % (name, at, data[at:at + 80]))
                    break
                if pat is NODEMSG:
                    pending.setdefault(m.group(2).decode(), []).append(int(name[1:4]))
                at = m.end()
        sent = {}
        for r in self.runs.values():
            for s in r["sent"]:
                sent[s["token"]] = (r, s)
        delivered = {}
        for r in self.runs.values():
            for token in r["received"]:
                delivered.setdefault(token, []).append(r["node"])
        lost = self.delivered = self.pending = 0
        for token, (r, s) in sorted(sent.items()):
            sender = r["node"]
            if s["to"] == "all":
                to = set(range(1, self.meta["nodes"] + 1)) - {sender}
            elif s["to"] == sender:
                continue
            else:
                to = {s["to"]}
            got = delivered.get(token, []) + pending.get(token, [])
            self.delivered += len(delivered.get(token, []))
            self.pending += len(pending.get(token, []))
            for node in set(got):
                if node not in to:
                    self.fail("node message %s from node %d for %s reached node %d" % (token, sender, s["to"], node))
                if got.count(node) > 1:
                    self.fail("node message %s reached node %d %d times" % (token, node, got.count(node)))
            for node in sorted(to - set(got)):
                # Lost only to a kill: of the sender before its append, or of the reader
                # between emptying the file and showing it.
                if self.killed(r["run"]) or any(self.killed(q["run"]) and q["node"] == node and q["t1"] >= s["t"]
                                               for q in self.runs.values()):
                    lost += 1
                else:
                    self.fail("node message %s from node %d never reached node %d" % (token, sender, node))
        for token in set(delivered) | set(pending):
            if token not in sent:
                self.fail("node message %s was never sent" % token)
        self.lost = lost

    def stuck(self):
        for r in self.runs.values():
            if any(s[0] == "stuck" for s in r["steps"]):
                self.fail("run %d on node %d made no progress for 20 s at %r" % (r["run"], r["node"], r.get("stuck")))

    def run(self):
        for step in (self.codelists, self.usedlists, self.logs, self.profit, self.moduser, self.nodes,
                     self.messages, self.stuck):
            step()
        print("check: %d runs; marked IDs %s" % (len(self.runs), {t: len(m) for t, m in self.marked.items()}))
        for note in self.notes:
            print("  " + note)
        print("  MODUSER.DAT files checked: %d; node messages delivered %d, pending %d, lost to kills %d; "
              "bare activity prefixes %d" % (self.modusers, self.delivered, self.pending, self.lost, self.torn))
        kinds = [k for ks in self.entries.values() for k in ks]
        print("  zolp_log.txt: %d [VALIDATED], %d [NO OPTION] (doors sent SIGTERM while a marked ID "
              "waited for its option)" % (kinds.count("VALIDATED"), kinds.count("NO OPTION")))
        print("  IDs killed between the mark and the log entry: %d (%d of them with the account change in place)"
              % (len(self.between), self.servedunlogged))
        for tier, idtext, node, run, step in self.between:
            print("    tier %d ID %s, node %d (run %d, last step seen: %s)" % (tier, idtext, node, run, step))
        for v in self.violations:
            print("VIOLATION: " + v)
        print("check: %s (%d violations)" % ("PASS" if not self.violations else "FAIL", len(self.violations)))
        return 1 if self.violations else 0


# ---------------------------------------------------------------- self-test
def plant(copy, fault):
    door = os.path.join(copy, "bbs", "door")
    if fault == "a mark doubled":
        # The mark laid over a second line, an ID nobody redeemed: that ID is lost.
        data = open(os.path.join(door, "10$code.dat"), "rb").read()
        ls = lines(data)
        i = next(k for k, l in enumerate(ls) if not l.startswith(b"*") and len(linetext(l)) == 7)
        ls[i] = MARK + ls[i][7:]
        open(os.path.join(door, "10$code.dat"), "wb").write(b"".join(ls))
    elif fault == "used line for an unmarked ID":
        ls = lines(open(os.path.join(door, "25$code.dat"), "rb").read())
        unmarked = next(linetext(l) for l in ls if not l.startswith(b"*"))
        with open(os.path.join(door, "25$used.dat"), "ab") as f:
            f.write(unmarked + b"\r\n")
    elif fault == "a line torn":
        data = bytearray(open(os.path.join(door, "XX$code.dat"), "rb").read())
        at = data.index(b"*USED*")
        data[at + 1:at + 3] = b"US"[::-1]
        open(os.path.join(door, "XX$code.dat"), "wb").write(bytes(data))
    elif fault == "an entry removed":
        data = open(os.path.join(door, "zolp_log.txt"), "rb").read()
        m = VALID.search(data)
        open(os.path.join(door, "zolp_log.txt"), "wb").write(data[:m.start()] + data[m.end():])
    elif fault == "an ID validated twice":
        data = open(os.path.join(door, "zolp_log.txt"), "rb").read()
        m = VALID.search(data)
        open(os.path.join(door, "zolp_log.txt"), "wb").write(data + m.group(0))
    elif fault == "a sale counted twice":
        path = os.path.join(door, "profit2.dat")
        b = bytearray(open(path, "rb").read())
        struct.pack_into("<i", b, 693, struct.unpack_from("<i", b, 693)[0] + 1)
        open(path, "wb").write(bytes(b))
    elif fault == "MODUSER.DAT cut short":
        for n in range(1, 300):
            taken = os.path.join(copy, "bbs", "node%d" % n, "taken")
            dats = [f for f in sorted(os.listdir(taken)) if f.endswith(".dat")] if os.path.isdir(taken) else []
            if dats:
                path = os.path.join(taken, dats[0])
                data = open(path, "rb").read()
                open(path, "wb").write(data[:data.index(b"\r\n", 20) + 2])
                return
    elif fault == "a validated ID's MODUSER.DAT lost":
        # The state of a door killed after its entry and before its change: logged served, not served.
        data = open(os.path.join(door, "zolp_log.txt"), "rb").read()
        tiers = {v["text"]: int(t) for t, v in json.load(open(os.path.join(copy, "meta.json")))["tiers"].items()}
        ids = {(tiers.get(m.group(4).decode()), m.group(2).decode()) for m in VALID.finditer(data)
               if m.group(1) == b"VALIDATED"}
        for r in readjsonl(os.path.join(copy, "record.jsonl")):
            for e in r["ids"]:
                path = os.path.join(copy, "bbs", "node%d" % r["node"], "taken", "run%d.dat" % r["run"])
                if ((e["tier"], e["id"]) in ids and e.get("outcome") in ("options", "redeemed")
                        and os.path.exists(path)):
                    os.remove(path)
                    return
    elif fault == "a node record byte changed":
        path = os.path.join(copy, "bbs", "ctrl", "node.dab")
        b = bytearray(open(path, "rb").read())
        b[15 * 3 + 2] ^= 0x01  # node 4's activity
        open(path, "wb").write(bytes(b))
    elif fault == "a node message shown twice":
        path = os.path.join(copy, "record.jsonl")
        runs = readjsonl(path)
        r = next(r for r in runs if r["received"])
        r["received"].append(r["received"][0])
        with open(path, "w") as f:
            for q in runs:
                f.write(json.dumps(q) + "\n")
    else:
        raise ValueError(fault)


FAULTS = ["a mark doubled", "used line for an unmarked ID", "a line torn", "an entry removed", "an ID validated twice",
          "a sale counted twice", "MODUSER.DAT cut short", "a validated ID's MODUSER.DAT lost",
          "a node record byte changed", "a node message shown twice"]


def selftest(out):
    me = os.path.abspath(__file__)
    status = 0
    with tempfile.TemporaryDirectory(prefix="kivado-check-") as tmp:
        for fault in [None] + FAULTS:
            copy = os.path.join(tmp, "copy")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(out, copy, symlinks=True)
            if fault:
                plant(copy, fault)
            res = subprocess.run([sys.executable, me, copy], capture_output=True, text=True)
            found = [l for l in res.stdout.splitlines() if l.startswith("VIOLATION")]
            ok = (res.returncode == 0) if fault is None else (res.returncode == 1 and found)
            print("selftest: %-32s exit %d, %d violations %s" % (fault or "(as left)", res.returncode, len(found),
                                                                "ok" if ok else "WRONG"))
            for line in found[:2]:
                print("    " + line[:150])
            if not ok:
                status = 1
    print("selftest: %s" % ("PASS" if status == 0 else "FAIL"))
    return status


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--selftest":
        return selftest(args[1])
    if len(args) != 1:
        print(__doc__)
        return 2
    return Checker(args[0]).run()


if __name__ == "__main__":
    sys.exit(main())
