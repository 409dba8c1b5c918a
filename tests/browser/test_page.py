#!/usr/bin/env python3
# kivado-check's web page as a browser shows it: the real kivado-check --html on a door
# directory laid out here, the page loaded in headless Chromium through chromedriver's
# WebDriver HTTP API, and its rendered figures compared with what the fixture's files hold.
#
# usage: test_page.py KIVADO_CHECK ARTEFACT_DIR
# Exit code 0: passed; 1: failed; 77: skipped (no Chromium and no way to install it).
import base64
import datetime
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
PRICES = [10.0, 25.0, 15.0]
MARK = "*USED* "

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def equal(got, want, what):
    return check(got == want, f"{what}: got {got!r}, want {want!r}")


# --- the browser and its driver -------------------------------------------------------

def findbrowser():
    """The Chromium and chromedriver binaries, installed first when missing and this
    is root; None when they cannot be had."""
    def found():
        b, d = shutil.which("chromium"), shutil.which("chromedriver")
        return (b, d) if b and d else None
    if found() or os.geteuid() != 0 or not shutil.which("apt-get"):
        return found()
    print("installing chromium and chromium-driver", flush=True)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.STDOUT}
    subprocess.call(["apt-get", "update", "-q"], **quiet)
    subprocess.call(["apt-get", "install", "-y", "-q", "chromium", "chromium-driver"], **quiet)
    return found()


def freeport():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """A chromedriver on a loopback port and one headless session in it."""

    def __init__(self, browser, driver):
        self.port = freeport()
        self.proc = subprocess.Popen([driver, f"--port={self.port}"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 15
        while True:
            try:
                if self.call("GET", "/status")["value"].get("ready"):
                    break
            except (urllib.error.URLError, ConnectionError):
                pass
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("chromedriver did not start")
            time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"goog:chromeOptions": {
            "binary": browser,
            "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=900,1000"]}}}}
        self.session = self.call("POST", "/session", caps)["value"]["sessionId"]

    def call(self, method, path, body=None, ok_errors=False):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            if ok_errors:
                return json.loads(e.read())
            raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:300]!r}")

    def s(self, method, path, body=None, ok_errors=False):
        return self.call(method, f"/session/{self.session}{path}", body, ok_errors)

    def script(self, js, *args):
        return self.s("POST", "/execute/sync", {"script": js, "args": list(args)})["value"]

    def close(self):
        try:
            self.s("DELETE", "")
        finally:
            self.proc.terminate()
            self.proc.wait(timeout=10)


# --- the fixture ------------------------------------------------------------------------

def crlf(lines):
    return "".join(l + "\r\n" for l in lines).encode("latin-1")


def ctime(t):
    return time.ctime(t)  # the C library's text, as the door writes it (local time)


def rendered(text):
    return " ".join(text.split())  # as a browser lays out text: runs of blanks as one


def validated(tag, id_, name, tiertext, special, when):
    return ("\x01R\x01H$\x01G\x01N \x01H\x01I\x01C" + tag + "\x01N\x01G ID " + id_ + " \x01H\x01Y" +
            name[:20].ljust(20) + "\x01N\x01G \x01H\x01R" + tiertext + "\x01N\x01G " +
            ("\x01H\x01I\x01RS\x01N\x01G " if special else "  ") + "\x01M\x01H" + ctime(when) + "\n\x01N\x01G")


def notvalid(id_, name, tiertext, when):
    return ("\x01R\x01H&\x01G\x01N \x01N\x01C[NOT VALID]\x01N\x01G ID " + id_.ljust(7) + " \x01H\x01Y" +
            name[:20].ljust(20) + "\x01N\x01G \x01H\x01R" + tiertext + "\x01N\x01G   \x01M\x01H" + ctime(when) +
            "\n\x01N\x01G")


SCRIPT_NAME = "<script>alert(1)</script>"
AMP_NAME = "Ann & Bob's"
TIERTEXTS = ["$10", "$25", "$15"]
DAY = 86400


def logentries(now, altsold=True):
    """25 entries of the three kinds over the last 40 days: (kind, id, caller as logged,
    tier, special, time). Three of them serve the IDs of the used lists. Without altsold
    no entry is of the alternate tier, whose sales would name it."""
    names = ["Jo Caller", SCRIPT_NAME, AMP_NAME, "Zed \"Z\" Long Name That Runs On"]
    serving = {3: ("1000002", "$10"), 8: ("2500001", "$25"), 12: ("1500001", "$15")}
    if not altsold:
        del serving[12]
    tiers = TIERTEXTS if altsold else ["$10", "$25", "$25"]
    start = now - 40 * DAY
    entries = []
    for i in range(25):
        kind = ["VALIDATED", "NOT VALID", "NO OPTION", "VALIDATED", "NOT VALID"][i % 5]
        id_, tier = serving.get(i, (f"{3000001 + i}" if kind != "NOT VALID" else f"9{i:03d}", tiers[i % 3]))
        entries.append((kind, id_, names[i % 4], tier, kind == "VALIDATED" and i % 2 == 1, start + i * DAY * 3 // 2))
    return entries


def noonbefore(now, months, days=0):
    """Noon of the local day `months` months and `days` days before now's, the day of the
    month at most 28 so that every month has it."""
    lt = time.localtime(now)
    return int(time.mktime((lt.tm_year, lt.tm_mon - months, min(lt.tm_mday, 28) - days, 12, 0, 0, 0, 0, -1)))


def history(now, altsold=True):
    """The entries of the 20 months before the last 40 days, oldest first: a few sales a
    month in each tier, so that the chart's year before has sales from the log (and its
    oldest months no record), and one caller who paid 10 months ago and got no option.
    Without altsold none of the alternate tier."""
    entries = []
    for k in range(20, 1, -1):
        for t in range(3 if altsold else 2):
            for n in range((k + 2 * t) % 3):
                entries.append(("VALIDATED", f"{4000000 + len(entries)}", "Old Caller", TIERTEXTS[t], False,
                                noonbefore(now, k) + 60 * len(entries)))
        if k == 10:
            entries.append(("NO OPTION", "2500099", "Pat Early", "$25", False, noonbefore(now, k) + 3600))
    return entries


def lockedout(entries):
    """The wrong IDs whose callers a door run with HACKER locked out: every other one."""
    return {i for i, e in enumerate(entries) if e[0] == "NOT VALID" and i % 2 == 0}


def activitybytes(entries):
    """activity.log as the doors leave it for the wrong IDs: each "&" entry after the
    log's "^AN^AG", and after those of lockedout the lock-out's "H" entry of its caller
    (the whole name, as the door writes it), a few seconds later."""
    text = ""
    locked = lockedout(entries)
    for i, (kind, id_, name, tier, special, when) in enumerate(entries):
        if kind != "NOT VALID":
            continue
        text += "\x01N\x01G" + notvalid(id_, name, tier, when)
        if i in locked:
            text += ("\x01N\x01G\x01H\x01RH\x01H\x01Y Kivado: \x01N\x01GPossible ID hacking by \x01H\x01C" + name +
                     "\x01N\x01G on " + ctime(when + 4) + "\n\x01N\r\n")
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("latin-1")


def logbytes(entries):
    text = ""
    for kind, id_, name, tier, special, when in entries:
        if kind == "NOT VALID":
            text += notvalid(id_, name, tier, when)
        else:
            text += validated(f"[{kind}]", id_, name, tier, special, when)
    return text.replace("\n", "\r\n").encode("latin-1")  # the door's text stream


def slotyears(year, cur):
    """The year each month entry of profit2.dat holds, as a door run for years leaves
    them (cur: this month, 0 for January): this year up to this month and last year
    after it, but for one month of this year not sold yet (it still holds last year)
    and one left from the year before last."""
    years = [year if m <= cur else year - 1 for m in range(12)]
    years[(cur + 10) % 12] = year - 1
    years[(cur + 3) % 12] = year - 2
    return years


def profitrecord(year, cur, altsold=True):
    """The figures of profit2.dat: per tier 12 months of (year, redeemed, percent,
    profit), the totals, last users and dates. Without altsold the alternate tier was
    never sold."""
    tiers = []
    years = slotyears(year, cur)
    for t in range(3):
        months = []
        for m in range(12):
            redeemed = (m * 3 + t * 5) % 7 + (4 if m == 6 else 0) if (t < 2 or altsold) else 0
            percent = 25 if m < 6 else 40
            months.append((years[m], redeemed, percent, redeemed * PRICES[t] * (1 - percent / 100)))
        total = sum(mo[3] for mo in months) + 100.0 * (t + 1) if (t < 2 or altsold) else 0.0
        tiers.append({"months": months, "total": total,
                      "lastuser": [AMP_NAME, SCRIPT_NAME, "Zed"][t] if (t < 2 or altsold) else "<No Subscription>",
                      "lastdate": int(time.mktime((year, 3 + t, 10, 14, 5, 9, 0, 0, -1)))})
    counts = [sum(mo[1] for mo in tp["months"]) + 40 + t if (t < 2 or altsold) else 0 for t, tp in enumerate(tiers)]
    return {"tiers": tiers, "counts": counts, "grandprofit": sum(tp["total"] for tp in tiers),
            "grandcount": sum(counts)}


def profitbytes(rec):
    out = b""
    for tp in rec["tiers"]:
        block = b"".join(struct.pack("<hihd", *mo) for mo in tp["months"])
        block += struct.pack("<d", tp["total"])
        block += tp["lastuser"].encode("latin-1").ljust(27, b"\0")
        block += struct.pack("<i", tp["lastdate"])
        assert len(block) == 231
        out += block
    out += struct.pack("<iiidi", *rec["counts"], rec["grandprofit"], rec["grandcount"])
    assert len(out) == 717
    return out


OPTION = ["cfg", "1", "One month", "60", "30", "100", "AB", "", "", "", "", "", "5", "", "", "", "", "", "", "1"]
LISTS = {
    # code list lines, used list IDs
    "10$": (["1000001", MARK, "1000003", MARK, "1000005"], ["1000002", "1000004"]),
    # 2500001 sold (in the used list, validated) and unused again at the end; 2500002 twice
    "25$": ([MARK] + [f"25000{i:02d}" for i in range(2, 14)] + ["2500001", "2500002"], ["2500001"]),
    "XX$": ([MARK, MARK, "1500003"], ["1500001"]),
}


def layout(root, now, altsold=True):
    lt = time.localtime(now)
    files = {"kivado.cfg": crlf(OPTION), "hacker.cfg": crlf(OPTION[3:19])}
    for prefix, (codes, used) in LISTS.items():
        files[prefix + "code.dat"] = crlf(codes)
        files[prefix + "used.dat"] = crlf(used)
    entries = history(now, altsold) + logentries(now, altsold)
    files["zolp_log.txt"] = logbytes(entries)
    files["activity.log"] = activitybytes(entries)
    rec = profitrecord(lt.tm_year, lt.tm_mon - 1, altsold)
    files["profit2.dat"] = profitbytes(rec)
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return entries, rec


NODE_CALLER = "Pat Node"


def bbslayout(top, now):
    """A BBS beside the door: ctrl/node.dab with node 1 waiting for a call, and in node1 the
    MODUSER.DAT of a call three days ago that the BBS never applied (level 60, flag S and
    an expiration date), with the XTRN.DAT of that call. Returns the control directory."""
    for d in ("ctrl", "node1"):
        os.makedirs(os.path.join(top, d))
    with open(os.path.join(top, "ctrl", "node.dab"), "wb") as f:
        f.write(bytes(15))
    written = noonbefore(now, 0, 3)
    expires = int(time.mktime((time.localtime(now).tm_year + 1, 1, 15, 12, 0, 0, 0, 0, -1)))
    change = ["", "60", "", "S", "", "", "", f"{expires:x} "] + [""] * 9
    drop = [NODE_CALLER, "Kivado Test BBS", "Sysop", "Guru", "/sbbs/ctrl/", "/sbbs/data/", "4", "3", "3600", "Y",
            "24", "0", "50", "0", "01/01/27", "M", "9"]
    for name, data, when in (("XTRN.DAT", "".join(l + "\n" for l in drop).encode(), written - 600),
                             ("MODUSER.DAT", crlf(change), written)):
        path = os.path.join(top, "node1", name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (when, when))
    return os.path.join(top, "ctrl"), written, expires


# --- the checks -------------------------------------------------------------------------

def texts(drv, ids):
    return drv.script("return arguments[0].map(i => { const e = document.getElementById(i); "
                      "return e ? e.innerText : null; });", ids)


def money(v):
    return f"${v:,.2f}"


def window(year, cur):
    """The last 12 months, oldest first: (month index, its year)."""
    return [((cur + 1 + i) % 12, year if (cur + 1 + i) % 12 <= cur else year - 1) for i in range(12)]


def monthmoney(rec, entries, m, y):
    """The money of month m (0 for January) of year y: the log's sales held against
    profit2.dat's entry, when that holds y. Each sale at its entry's amount, a count the
    log lacks at the tier's price; the profit recorded, and for a sale the entry did not
    count what its percentage leaves; the share is gross less profit."""
    held = rec["tiers"][0]["months"][m][0]
    total = [0, 0.0, 0.0, 0.0]  # IDs, gross, share, profit
    if y < held:
        return total  # the entry has moved on past that year's month
    for t in range(3):
        _, redeemed, percent, recorded = rec["tiers"][t]["months"][m]
        counted, profit = (redeemed, recorded) if held == y else (0, 0.0)
        amounts = [float(e[3][1:]) for e in entries if e[0] == "VALIDATED" and e[3] == TIERTEXTS[t] and
                   time.localtime(e[5])[:2] == (y, m + 1)]
        logged = len(amounts)
        gross = sum(amounts) + max(0, counted - logged) * PRICES[t]
        each = (sum(amounts) / logged if logged else PRICES[t]) * (1 - percent / 100)
        profit += max(0, logged - counted) * each
        for i, v in enumerate((max(logged, counted), gross, gross - profit, profit)):
            total[i] += v
    return total


def checkheadline(drv, rec, entries, year, cur):
    inwindow = dict(window(year, cur))
    periods = {"month": [(cur, year)], "year": [(m, year) for m in range(cur + 1)],
               "last12": [(m, inwindow[m]) for m in range(12)]}
    check(any(monthmoney(rec, entries, m, y)[0] != monthmoney(rec, [], m, y)[0] for m, y in periods["last12"]),
          "the fixture's log holds sales that profit2.dat did not count")
    ids = [f"head-{p}-{w}" for p in periods for w in ("sold", "gross", "share", "profit")]
    got = dict(zip(ids, texts(drv, ids)))
    for p, months in periods.items():
        sums = [sum(v) for v in zip(*(monthmoney(rec, entries, m, y) for m, y in months))]
        equal(got[f"head-{p}-sold"], str(sums[0]), f"{p} IDs sold")
        equal(got[f"head-{p}-gross"], money(sums[1]), f"{p} gross")
        equal(got[f"head-{p}-share"], money(sums[2]), f"{p} billing share")
        equal(got[f"head-{p}-profit"], money(sums[3]), f"{p} profit")


def checkchart(drv, entries, year, cur):
    """The chart in dollars from the log: each tier's bar as tall as the dollars its
    [VALIDATED] entries name, stacked; the same month a year before from the log too;
    "no record" for a month before the log's first entry; a scale of whole dollars."""
    rects = drv.script("const h = {}; document.querySelectorAll('#chart rect').forEach(r => h[r.id] = "
                       "[parseFloat(r.getAttribute('y')), parseFloat(r.getAttribute('height')), "
                       "r.querySelector('title').textContent]); return h;")
    norecord = drv.script("return Array.from(document.querySelectorAll('#chart text.norecord')).map(t => t.id);")
    dollars, ids = {}, {}
    for kind, id_, name, tier, special, when in entries:
        if kind != "VALIDATED":
            continue
        lt = time.localtime(when)
        key = (lt.tm_year, lt.tm_mon - 1, TIERTEXTS.index(tier) if tier in TIERTEXTS[:2] else 2)
        dollars[key] = dollars.get(key, 0) + float(tier[1:])
        ids[key] = ids.get(key, 0) + 1
    first = time.localtime(entries[0][5])
    firstmonth = (first.tm_year, first.tm_mon - 1)
    want, wantnone = {}, []
    for m, wy in window(year, cur):
        for which, y in (("now", wy), ("before", wy - 1)):
            if (y, m) < firstmonth:
                wantnone.append(f"c-m{m + 1:02d}-{which}-none")
                continue
            for t in range(3):
                want[f"c-m{m + 1:02d}-{which}-t{t + 1}"] = (dollars.get((y, m, t), 0), ids.get((y, m, t), 0), y, m)
    equal(sorted(norecord), sorted(wantnone), "the bars of no record")
    check(wantnone and any("before" in n for n in wantnone), "the fixture's log begins within the year before")
    equal(sorted(rects), sorted(want), "the chart's bars")
    top = max(sum(v[0] for k, v in want.items() if k.startswith(stack)) for stack in {k[:-3] for k in want})
    unit = None
    for rid, (value, count, y, m) in want.items():
        if rid not in rects:
            continue
        ry, h, title = rects[rid]
        if value and unit is None:
            unit = h / value
        if unit is not None:
            check(abs(h - value * unit) <= 0.05, f"{rid}: height {h}, want {value * unit:.2f} for {money(value)}")
        check(title.startswith(f"{MONTHS[m]} {y}, ") and f": {count} ID{'' if count == 1 else 's'}, {money(value)}"
              in title, f"{rid}: tooltip {title!r}, want {count} IDs and {money(value)}")
        if not rid.endswith("t1"):  # stacked on the tier below
            below = rects.get(rid[:-1] + str(int(rid[-1]) - 1))
            check(below and abs(ry + h - below[0]) <= 0.05, f"{rid} is not stacked on the tier below")
    check(unit is not None and top * unit > 100, f"the tallest stack ({money(top)}) is {top * (unit or 0):.1f} high")
    check(any(v[0] for k, v in want.items() if "before" in k), "the year before shows sales from the log")
    labels = drv.script("return Array.from(document.querySelectorAll('#chart text.scale')).map(t => t.textContent);")
    values = [int(l.replace("$", "").replace(",", "")) for l in labels if l.startswith("$")]
    steps = {b - a for a, b in zip(values, values[1:])}
    check(len(values) == len(labels) and values[0] == 0 and len(steps) == 1 and min(steps) > 0,
          f"the scale is whole dollars one step apart: {labels}")
    check(values and values[-1] >= top, f"the scale ({labels}) reaches the tallest stack, {money(top)}")


def waitedwords(since, today):
    """How long since a day, as the page words it."""
    days = (today - since).days
    if days == 0:
        return "today"
    months = (today.year * 12 + today.month) - (since.year * 12 + since.month) - (today.day < since.day)
    if months < 2:
        return f"{days} day{'' if days == 1 else 's'}"
    return f"{months} months" if months < 24 else f"{months // 12} years"


def checkserve(drv, entries, now, written, expires):
    """The first thing to act on: in red, each caller who paid and got no option with the
    tier and how long they have waited, and the change the BBS never applied in node 1."""
    today = datetime.date.fromtimestamp(now)
    equal(drv.script("return document.getElementById('serve').className;"), "warn", "the callers to serve in red")
    red = drv.script("return getComputedStyle(document.getElementById('serve')).color;")
    equal(red, "rgb(164, 0, 0)", "the callers to serve's colour")
    rows = drv.script("return Array.from(document.querySelectorAll('#toserve li')).map(li => "
                      "['caller', 'paid', 'waited'].map(c => li.querySelector('.' + c).innerText));")
    want = [[name[:20].rstrip(), tier, waitedwords(datetime.date.fromtimestamp(when), today)]
            for kind, id_, name, tier, special, when in entries if kind == "NO OPTION"]
    equal(rows, want, "the callers who paid and got no option")
    check(["Pat Early", "$25", "10 months"] in rows, "the caller of 10 months ago")
    changes = drv.script("return Array.from(document.querySelectorAll('#nodechanges li')).map(li => "
                         "['caller', 'waited', 'change'].map(c => li.querySelector('.' + c).innerText));")
    words = f"it gives {NODE_CALLER} (user 9) level 60, expiration " \
            f"{datetime.date.fromtimestamp(expires).isoformat()}, flag set 1 +S"
    check(len(changes) == 1 and changes[0][:2] == [NODE_CALLER, waitedwords(datetime.date.fromtimestamp(written),
                                                                                today)]
          and words in changes[0][2], f"the change never applied: {changes}, want {words!r}")
    unlogged = drv.script("return document.querySelectorAll('#unlogged li').length;")
    equal(texts(drv, ["serve-count"]), [str(len(rows) + len(changes) + unlogged)], "callers to serve: the count")


def checkalltime(drv, rec, names):
    ids = [f"t{t}-{w}" for t in (1, 2, 3) for w in ("count", "profit", "lastuser", "lastdate")]
    ids += ["total-count", "total-profit"]
    got = dict(zip(ids, texts(drv, ids)))
    for t, tp in enumerate(rec["tiers"], 1):
        sold = rec["counts"][t - 1] > 0
        equal(got[f"t{t}-count"], str(rec["counts"][t - 1]), f"t{t} all-time count")
        equal(got[f"t{t}-profit"], money(tp["total"]), f"t{t} all-time profit")
        equal(got[f"t{t}-lastuser"], tp["lastuser"] if sold else "-", f"t{t} last buyer")
        equal(got[f"t{t}-lastdate"], rendered(ctime(tp["lastdate"])) if sold else "never sold", f"t{t} last date")
    equal(got["total-count"], str(rec["grandcount"]), "all-time count")
    equal(got["total-profit"], money(rec["grandprofit"]), "all-time profit")
    tiers = drv.script("return Array.from(document.querySelectorAll('#alltime tbody tr td:first-child'))"
                       ".map(td => td.innerText);")
    equal(tiers, names, "the tiers' names")


def stockwords(prefix, codes, t, entries, today, low):
    """What the headline must say of a tier, reckoned from the fixture's files: the IDs
    never sold (in no used list, with no [VALIDATED] entry of the tier), the sales of 30
    days, the days they last, the reorder day and the status, and the code-list counts."""
    lines = [l for l in codes if l != MARK]
    used = {i for _, (_, u) in LISTS.items() for i in u}
    fits = lambda tier: t == 3 or tier == TIERTEXTS[t - 1]
    validated = {e[1] for e in entries if e[0] == "VALIDATED" and fits(e[3])}
    distinct = set(lines)
    sold = len({i for i in distinct if i in used or i in validated})
    twice = sum(1 for i in distinct if lines.count(i) > 1)
    stock = len(distinct) - sold
    rate = sum(1 for e in entries if e[0] == "VALIDATED" and e[3] == TIERTEXTS[t - 1] and
               (today - datetime.date.fromtimestamp(e[5])).days < 30)
    days = stock * 30 // rate if rate else None
    lasts = "no sales in 30 days" if days is None else f"{days} days" if days > 1 else \
        "1 day" if days == 1 else "less than a day"
    if stock < low:
        reorder = "now"
    elif rate == 0:
        reorder = "-"
    else:
        d = today + datetime.timedelta(days=(stock - low) * 30 // rate + 1)
        reorder = f"{d.day} {MONTHS[d.month - 1]} {d.year}"
    if sold or twice:
        status = f"{len(lines)} lines" + (f", {sold} already sold" if sold else "") + \
            (f", {twice} on two lines or more" if twice else "")
        status += ": mark the sold ones used, remove the second lines" if sold and twice else \
            ": mark them used" if sold else ": remove the second lines"
    else:
        status = "none left" if stock == 0 else f"running out: under {low}" if stock < low else "enough"
    return {"stock": stock, "rate": rate, "lasts": lasts, "reorder": reorder, "status": status,
            "warn": bool(sold or twice or stock < low), "lines": len(lines), "sold": sold, "twice": twice}


def checkstock(drv, entries, now):
    today = datetime.date.fromtimestamp(now)
    for t, (prefix, (codes, used)) in enumerate(LISTS.items(), 1):
        w = stockwords(prefix, codes, t, entries, today, 10)
        marked = sum(1 for l in codes if l == MARK)
        equal(texts(drv, [f"t{t}-unused", f"t{t}-sold30", f"t{t}-days", f"t{t}-reorder", f"t{t}-stock"]),
              [str(w["stock"]), str(w["rate"]), w["lasts"], w["reorder"], w["status"]], f"t{t} stock")
        equal(texts(drv, [f"t{t}-lines", f"t{t}-soldagain", f"t{t}-twice", f"t{t}-instock", f"t{t}-used"]),
              [str(w["lines"]), str(w["sold"]), str(w["twice"]), str(w["stock"]), str(marked)], f"t{t} code list")
        warned = drv.script("return document.getElementById(arguments[0]).className;", f"t{t}-stock") == "warn"
        equal(warned, w["warn"], f"t{t} stock warning")
    check(any(e[0] == "VALIDATED" and (today - datetime.date.fromtimestamp(e[5])).days >= 30 for e in entries),
          "the fixture logs a sale older than 30 days")
    words = [stockwords(p, c, t, entries, today, 10) for t, (p, (c, _)) in enumerate(LISTS.items(), 1)]
    check(any(w["reorder"] not in ("now", "-") for w in words), "the fixture has a tier with a reorder day")
    check(any(w["sold"] and w["twice"] and w["stock"] >= 10 for w in words),
          "the fixture has a tier in stock with IDs sold already and twice")


def checklog(drv, entries):
    rows = drv.script("return Array.from(document.querySelectorAll('#log tr.entry')).map(tr => "
                      "['when','kind','id','caller','tier'].map(c => tr.querySelector('td.' + c).innerText));")
    words = {"VALIDATED": "sold", "NOT VALID": "wrong ID", "NO OPTION": "paid, no option given"}
    locked = lockedout(entries)
    want = []
    for i in reversed(range(len(entries) - 20, len(entries))):  # the newest first
        kind, id_, name, tier, special, when = entries[i]
        kindtext = "locked out: ID guess" if i in locked else words[kind] + (", special offer" if special else "")
        want.append([rendered(ctime(when)), kindtext, id_, name[:20].rstrip(), tier])
    equal(len(rows), 20, "log rows")
    for i, (g, w) in enumerate(zip(rows, want)):
        equal(g, w, f"log row {i + 1}")
    counts = texts(drv, ["log-validated", "log-nooption", "log-notvalid"])
    equal(counts, [str(sum(1 for e in entries if e[0] == k)) for k in ("VALIDATED", "NO OPTION", "NOT VALID")],
          "log counts")


def checkfindings(drv, root):
    unlogged = drv.script("return Array.from(document.querySelectorAll('#serve ~ #unlogged li'))"
                          ".map(li => li.innerText);")
    # 1000004 is marked and in 10$used.dat, but no entry serves it; the alternate list's
    # two marks have one used-list line between them.
    equal(unlogged, ["ID 1000004, 10$used.dat line 2"], "callers to serve: the unlogged IDs")
    stray = drv.script("return Array.from(document.querySelectorAll('#straymarks li')).map(li => li.innerText);")
    equal(stray, ['XX$code.dat line 1, the rest of the line ""', 'XX$code.dat line 2, the rest of the line ""'],
          "stray marks")
    nwarn = drv.script("return document.querySelectorAll('#warnings li').length;")
    equal(texts(drv, ["warning-count"]), [str(nwarn)], "warning count")
    link = drv.script("const a = document.getElementById('warnings-link'); return a && [a.tagName, "
                      "a.getAttribute('href'), a.innerText, !!document.getElementById('warnings-section')];")
    equal(link, ["A", "#warnings-section", f"{nwarn} warnings", True], "the link to the warnings")
    equal(texts(drv, ["dir"]), [os.path.realpath(root)], "the door directory")


def checkunknown(drv, rec):
    """No --amount and no xtrn.ini: the third tier is named, not priced, and was never sold."""
    note = texts(drv, ["alt-name"])[0] or ""
    check("the alternate amount (unknown: give --amount N)" in note, f"the unknown amount's note: {note!r}")
    checkalltime(drv, rec, ["$10", "$25", "the alternate amount"])


def checkphone(drv):
    """At a phone's width nothing runs off to the side but the wide detail tables, which scroll."""
    wide = drv.script("return Array.from(document.body.children).filter(e => e.getBoundingClientRect().right > "
                      "document.documentElement.clientWidth + 1).map(e => e.tagName + '#' + e.id);")
    equal(wide, [], "elements wider than the phone's screen")
    width = drv.script("return document.getElementById('chart').getBoundingClientRect().width;")
    check(width >= 300, f"the chart is {width} px wide on the phone")
def checksafe(drv):
    """The page is text and markup only: the caller's <script> is text, nothing runs,
    nothing is fetched."""
    equal(drv.script("return document.querySelectorAll('script').length;"), 0, "script elements")
    body = drv.script("return document.body.innerText;")
    check(SCRIPT_NAME in body, "the <script> name is shown as text")
    check(SCRIPT_NAME[:20] in body and AMP_NAME in body, "the logged names are shown as text")
    equal(drv.script("return performance.getEntriesByType('resource').length;"), 0, "resources fetched")


def checknoalert(drv):
    """Right after the load: a script of the page that ran would have opened an alert
    (dismissed here, so the other checks can go on)."""
    alert = drv.s("GET", "/alert/text", ok_errors=True)["value"]
    if not equal(alert.get("error") if isinstance(alert, dict) else f"alert {alert!r}", "no such alert", "an alert"):
        drv.s("POST", "/alert/dismiss", {})


def resize(drv, width, height):
    drv.s("POST", "/window/rect", {"width": width, "height": height})


def screenshot(drv, width, path):
    # The whole page at this width: the window as tall as the page and whatever the window frame takes.
    resize(drv, width, 900)
    height = drv.script("return document.documentElement.scrollHeight + window.outerHeight - window.innerHeight;")
    resize(drv, width, int(height))
    png = base64.b64decode(drv.s("GET", "/screenshot")["value"])
    with open(path, "wb") as f:
        f.write(png)


def makepage(checker, root, args):
    page = os.path.join(root, "web", "kivado.html")
    os.makedirs(os.path.dirname(page), exist_ok=True)
    run = subprocess.run([checker, "--html", page, "--low", "10"] + args + [root], capture_output=True, text=True,
                         timeout=60)
    return page, run


def steps(drv, page, checks):
    drv.s("POST", "/url", {"url": "file://" + page})
    for name, step in checks:
        try:
            step()
        except (RuntimeError, KeyError, TypeError, AttributeError, IndexError) as e:  # a page the checks cannot read
            failures.append(f"{name}: {str(e)[:300]}")


def main():
    if len(sys.argv) != 3:
        print("usage: test_page.py KIVADO_CHECK ARTEFACT_DIR")
        return 2
    checker, artefacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    found = findbrowser()
    if not found:
        print("SKIPPED: chromium and chromedriver are missing and cannot be installed here (not root)")
        return SKIP
    now = int(time.time())
    lt = time.localtime(now)
    year, cur = lt.tm_year, lt.tm_mon - 1
    os.makedirs(artefacts, exist_ok=True)
    drv = Driver(*found)
    try:
        with tempfile.TemporaryDirectory(prefix="kivado-page-") as root, \
                tempfile.TemporaryDirectory(prefix="kivado-bbs-") as bbs:
            entries, rec = layout(root, now)
            ctrl, written, expires = bbslayout(bbs, now)
            page, run = makepage(checker, root, ["--amount", "15", "--ctrl", ctrl])
            # warnings: the low stock, the unserved ID, the stray marks
            if equal(run.returncode, 1, f"exit code (stderr {run.stderr!r})"):
                equal(os.listdir(os.path.dirname(page)), ["kivado.html"], "files beside the page")
                steps(drv, page, [
                    ("alert", lambda: checknoalert(drv)), ("headline", lambda: checkheadline(drv, rec, entries, year, cur)),
                    ("serve", lambda: checkserve(drv, entries, now, written, expires)),
                    ("chart", lambda: checkchart(drv, entries, year, cur)),
                    ("all time", lambda: checkalltime(drv, rec, ["$10", "$25", "$15"])),
                    ("stock", lambda: checkstock(drv, entries, now)), ("log", lambda: checklog(drv, entries)),
                    ("findings", lambda: checkfindings(drv, root)), ("safety", lambda: checksafe(drv)),
                    ("desktop", lambda: screenshot(drv, 1280, os.path.join(artefacts, "page.png"))),
                    ("phone", lambda: (resize(drv, 390, 844), checkphone(drv),
                                       screenshot(drv, 390, os.path.join(artefacts, "page-phone.png"))))])
        with tempfile.TemporaryDirectory(prefix="kivado-page-") as root:
            entries, rec = layout(root, now, altsold=False)
            page, run = makepage(checker, root, [])
            if equal(run.returncode, 1, f"exit code without --amount (stderr {run.stderr!r})"):
                steps(drv, page, [("unknown amount", lambda: checkunknown(drv, rec))])
    finally:
        drv.close()
    return report()


def report():
    for f in failures:
        print("FAIL:", f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
