#!/usr/bin/env python3
# kivado-check's web page as a browser shows it: the real kivado-check --html on a door
# directory laid out here, the page loaded in headless Chromium through chromedriver's
# WebDriver HTTP API, and its rendered figures compared with what the fixture's files hold.
#
# usage: test_page.py KIVADO_CHECK ARTEFACT_DIR
# Exit code 0: passed; 1: failed; 77: skipped (no Chromium and no way to install it).
import base64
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


def logentries(year):
    """25 entries of the three kinds: (kind, id, caller as logged, tier, special, time).
    Three of them serve the IDs of the used lists."""
    names = ["Jo Caller", SCRIPT_NAME, AMP_NAME, "Zed \"Z\" Long Name That Runs On"]
    serving = {3: ("1000002", "$10"), 8: ("2500001", "$25"), 12: ("1500001", "$15")}
    start = int(time.mktime((year, 1, 3, 9, 30, 0, 0, 0, -1)))
    entries = []
    for i in range(25):
        kind = ["VALIDATED", "NOT VALID", "NO OPTION", "VALIDATED", "NOT VALID"][i % 5]
        id_, tier = serving.get(i, (f"{3000001 + i}" if kind != "NOT VALID" else f"9{i:03d}", ["$10", "$25", "$15"][i % 3]))
        entries.append((kind, id_, names[i % 4], tier, kind == "VALIDATED" and i % 2 == 1, start + i * 86400 * 3))
    return entries


def logbytes(entries):
    text = ""
    for kind, id_, name, tier, special, when in entries:
        if kind == "NOT VALID":
            text += notvalid(id_, name, tier, when)
        else:
            text += validated(f"[{kind}]", id_, name, tier, special, when)
    return text.replace("\n", "\r\n").encode("latin-1")  # the door's text stream


def profitrecord(year):
    """The figures of profit2.dat: per tier 12 months of (year, redeemed, percent,
    profit), the totals, last users and dates. May holds last year's figures."""
    tiers = []
    for t in range(3):
        months = []
        for m in range(12):
            redeemed = (m * 3 + t * 5) % 7 + (4 if m == 6 else 0)
            percent = 25 if m < 6 else 40
            y = year - 1 if m == 4 else year
            if m == 4:
                redeemed = 9
            months.append((y, redeemed, percent, redeemed * PRICES[t] * (1 - percent / 100)))
        total = sum(mo[3] for mo in months) + 100.0 * (t + 1)
        tiers.append({"months": months, "total": total,
                      "lastuser": [AMP_NAME, SCRIPT_NAME, "Zed"][t],
                      "lastdate": int(time.mktime((year, 3 + t, 10, 14, 5, 9, 0, 0, -1)))})
    counts = [sum(mo[1] for mo in tp["months"]) + 40 + t for t, tp in enumerate(tiers)]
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
    "25$": ([MARK] + [f"25000{i:02d}" for i in range(2, 14)], ["2500001"]),
    "XX$": ([MARK, MARK, "1500003"], ["1500001"]),
}


def layout(root, year):
    files = {"kivado.cfg": crlf(OPTION)}
    for prefix, (codes, used) in LISTS.items():
        files[prefix + "code.dat"] = crlf(codes)
        files[prefix + "used.dat"] = crlf(used)
    entries = logentries(year)
    files["zolp_log.txt"] = logbytes(entries)
    rec = profitrecord(year)
    files["profit2.dat"] = profitbytes(rec)
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return entries, rec


# --- the checks -------------------------------------------------------------------------

def texts(drv, ids):
    return drv.script("return arguments[0].map(i => { const e = document.getElementById(i); "
                      "return e ? e.innerText : null; });", ids)


def checkmonths(drv, rec, year):
    keys = ["t1", "t2", "t3", "total"]
    ids = [f"{k}-m{m + 1:02d}-{w}" for k in keys for m in range(12) for w in ("sales", "profit")]
    ids += [f"{k}-year-{w}" for k in keys for w in ("sales", "profit")]
    got = dict(zip(ids, texts(drv, ids)))
    heights = drv.script("const h = {}; document.querySelectorAll('rect.bar').forEach(r => "
                         "h[r.id] = parseFloat(r.getAttribute('height'))); return h;")
    for ti, k in enumerate(keys):
        sales, profit = [], []
        for m in range(12):
            tiers = rec["tiers"] if k == "total" else [rec["tiers"][ti]]
            this = rec["tiers"][0]["months"][m][0] == year  # the month's year, as the door compares it
            sales.append(sum(tp["months"][m][1] for tp in tiers) if this else 0)
            profit.append(sum(tp["months"][m][3] for tp in tiers) if this else 0.0)
            equal(got[f"{k}-m{m + 1:02d}-sales"], str(sales[m]), f"{k} {MONTHS[m]} sales")
            equal(got[f"{k}-m{m + 1:02d}-profit"], f"{profit[m]:.2f}", f"{k} {MONTHS[m]} profit")
        equal(got[f"{k}-year-sales"], str(sum(sales)), f"{k} year sales")
        equal(got[f"{k}-year-profit"], f"{sum(profit):.2f}", f"{k} year profit")
        for what, values in (("sales", sales), ("profit", profit)):
            bars = [heights.get(f"{k}-{what}-m{m + 1:02d}-bar") for m in range(12)]
            if not check(None not in bars, f"{k} {what}: 12 bars, got {bars}"):
                continue
            top = max(values)
            for m in range(12):
                # each bar in proportion to the largest, to the tenth of a pixel drawn
                want = bars[values.index(top)] * values[m] / top
                check(abs(bars[m] - want) <= 0.2, f"{k} {what} {MONTHS[m]} bar {bars[m]}, want {want:.1f}")
            check(bars[values.index(top)] > 50, f"{k} {what}: the tallest bar is {max(bars)} high")


def checkalltime(drv, rec):
    ids = [f"t{t}-{w}" for t in (1, 2, 3) for w in ("count", "profit", "lastuser", "lastdate")]
    ids += ["total-count", "total-profit"]
    got = dict(zip(ids, texts(drv, ids)))
    for t, tp in enumerate(rec["tiers"], 1):
        equal(got[f"t{t}-count"], str(rec["counts"][t - 1]), f"t{t} all-time count")
        equal(got[f"t{t}-profit"], f"{tp['total']:.2f}", f"t{t} all-time profit")
        equal(got[f"t{t}-lastuser"], tp["lastuser"], f"t{t} last buyer")
        equal(got[f"t{t}-lastdate"], rendered(ctime(tp["lastdate"])), f"t{t} last date")
    equal(got["total-count"], str(rec["grandcount"]), "all-time count")
    equal(got["total-profit"], f"{rec['grandprofit']:.2f}", "all-time profit")


def checkstock(drv, low):
    for t, (prefix, (codes, used)) in enumerate(LISTS.items(), 1):
        marked = sum(1 for l in codes if l == MARK)
        got = texts(drv, [f"t{t}-unused", f"t{t}-used"])
        equal(got, [str(len(codes) - marked), str(marked)], f"t{t} stock")
        warned = drv.script("return document.getElementById(arguments[0]).className;", f"t{t}-stock") == "warn"
        equal(warned, len(codes) - marked < low, f"t{t} stock warning")
        listed = drv.script("return Array.from(document.querySelectorAll('#warnings li'))"
                            ".some(li => li.innerText.startsWith(arguments[0] + ': ') && "
                            "li.innerText.includes('unused ID'));", prefix + "code.dat")
        equal(listed, len(codes) - marked < low, f"t{t} low-stock warning in the list")


def checklog(drv, entries):
    rows = drv.script("return Array.from(document.querySelectorAll('#log tr.entry')).map(tr => "
                      "['when','kind','id','caller','tier'].map(c => tr.querySelector('td.' + c).innerText));")
    words = {"VALIDATED": "validated", "NOT VALID": "not valid", "NO OPTION": "no option"}
    want = []
    for kind, id_, name, tier, special, when in reversed(entries[-20:]):  # the newest first
        kindtext = words[kind] + (", special offer" if special else "")
        want.append([rendered(ctime(when)), kindtext, id_, name[:20].rstrip(), tier])
    equal(len(rows), 20, "log rows")
    for i, (g, w) in enumerate(zip(rows, want)):
        equal(g, w, f"log row {i + 1}")
    counts = texts(drv, ["log-validated", "log-nooption", "log-notvalid"])
    equal(counts, [str(sum(1 for e in entries if e[0] == k)) for k in ("VALIDATED", "NO OPTION", "NOT VALID")],
          "log counts")


def checkfindings(drv):
    unlogged = drv.script("return Array.from(document.querySelectorAll('#unlogged li')).map(li => li.innerText);")
    # 1000004 is marked and in 10$used.dat, but no entry serves it; the alternate list's
    # two marks have one used-list line between them.
    equal(unlogged, ["ID 1000004, 10$used.dat line 2"], "unlogged IDs")
    stray = drv.script("return Array.from(document.querySelectorAll('#straymarks li')).map(li => li.innerText);")
    equal(stray, ['XX$code.dat line 1, the rest of the line ""', 'XX$code.dat line 2, the rest of the line ""'],
          "stray marks")
    nwarn = drv.script("return document.querySelectorAll('#warnings li').length;")
    equal(texts(drv, ["warning-count"]), [str(nwarn)], "warning count")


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


def screenshot(drv, path):
    # The whole page: the window as tall as the page and whatever the window frame takes.
    height = drv.script("return document.documentElement.scrollHeight + window.outerHeight - window.innerHeight;")
    drv.s("POST", "/window/rect", {"width": 900, "height": int(height)})
    png = base64.b64decode(drv.s("GET", "/screenshot")["value"])
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) != 3:
        print("usage: test_page.py KIVADO_CHECK ARTEFACT_DIR")
        return 2
    checker, artefacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    found = findbrowser()
    if not found:
        print("SKIPPED: chromium and chromedriver are missing and cannot be installed here (not root)")
        return SKIP
    year = time.localtime().tm_year
    os.makedirs(artefacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="kivado-page-") as root:
        entries, rec = layout(root, year)
        page = os.path.join(root, "web", "kivado.html")
        os.mkdir(os.path.dirname(page))
        run = subprocess.run([checker, "--html", page, root], capture_output=True, text=True, timeout=60)
        # warnings: the low stock, the unserved ID, the stray marks
        if not equal(run.returncode, 1, f"exit code (stderr {run.stderr!r})"):
            return report()
        equal(os.listdir(os.path.dirname(page)), ["kivado.html"], "files beside the page")
        drv = Driver(*found)
        try:
            drv.s("POST", "/url", {"url": "file://" + page})
            steps = [("alert", lambda: checknoalert(drv)), ("months", lambda: checkmonths(drv, rec, year)),
                     ("all time", lambda: checkalltime(drv, rec)), ("stock", lambda: checkstock(drv, 10)),
                     ("log", lambda: checklog(drv, entries)), ("findings", lambda: checkfindings(drv)),
                     ("safety", lambda: checksafe(drv)),
                     ("screenshot", lambda: screenshot(drv, os.path.join(artefacts, "page.png")))]
            for name, step in steps:
                try:
                    step()
                except (RuntimeError, KeyError, TypeError, AttributeError) as e:  # a page the checks cannot read
                    failures.append(f"{name}: {str(e)[:300]}")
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
