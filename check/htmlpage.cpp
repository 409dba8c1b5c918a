// htmlpage: the business at a glance for the sysop's web server: the headline (the days'
// end, money, stock, callers to serve), the sales parts (htmlsales), code lists, the last
// entries, findings and warnings; each figure from Figures, each with a stable id.
#include "check/htmlpage.h"

#include <cctype>

#include "check/htmlsales.h"
#include "check/htmltext.h"
#include "check/texts.h"

namespace {

// The id prefix of a tier: t1, t2, t3.
std::string key(int tier) { return fmtstring("t%d", tier + 1); }

// Why a file that is there could not be read, as page text.
std::string unreadtext(const FileState& s) {
    return htmlescape("cannot read " + s.name + ": " + (s.why.empty() ? "see the warnings" : s.why));
}

// Why profit2.dat gives no figures, or empty when it does.
std::string profitproblem(const CheckReport& r) {
    const CheckProfit& p = r.profit;
    if (!p.file.present) return "profit2.dat is missing: the door makes it at its next start.";
    if (!p.file.readable) return unreadtext(p.file) + ".";
    if (!p.whole) return fmtstring("profit2.dat is %ld bytes long, not %ld: its figures cannot be read.", p.length,
                                   kProfitSize);
    return "";
}

void moneyrow(std::string& out, const char* id, const std::string& label, const std::string& when, const Money& f) {
    add(out, "<tr><th scope=\"row\">%s<br><span class=\"period\">%s</span></th><td class=\"num\" id=\"head-%s-sold\">%ld</td>"
             "<td class=\"num\" id=\"head-%s-gross\">%s</td><td class=\"num\" id=\"head-%s-share\">%s</td>"
             "<td class=\"num strong\" id=\"head-%s-profit\">%s</td></tr>\n",
        label.c_str(), when.c_str(), id, f.sold, id, moneycell(f.gross, f.unpriced).c_str(), id,
        moneycell(f.share, f.unpriced).c_str(), id, money(f.profit).c_str());
}

// Whether a caller who pays can end worse off than one who never paid, at once or when
// the days end: the first thing the headline says when it is so, or cannot be told.
void expiryheadline(std::string& out, const CheckReport& r) {
    const CheckExpiry& e = r.expiry;
    add(out, "<div id=\"expiry\"><h3>When the days end</h3>\n");
    if (e.judged == 0) {
        add(out, "<p class=\"note\" id=\"expiry-none\">Nothing to judge: no option of a tier with a code list, no "
                 "test drive and no special offer gives days or a level.</p></div>\n");
        return;
    }
    if (!e.unknown.empty()) {
        add(out, "<p class=\"warn\" id=\"expiry-unknown\">Cannot tell whether a caller drops a level when the days "
                 "end: %s.</p></div>\n",
            htmlescape(e.unknown).c_str());
        return;
    }
    std::string news = e.newdays == 0 ? fmtstring("level %d, no expiration", e.newlevel)
                                      : fmtstring("level %d, expiring after %d days", e.newlevel, e.newdays);
    add(out, "<p class=\"note\" id=\"expiry-bbs\">%s: new users <span id=\"expiry-newlevel\">%s</span>; an expired "
             "account goes to level <span id=\"expiry-expiredlevel\">%d</span>.</p>\n",
        htmlescape(e.mainini).c_str(), news.c_str(), e.expiredlevel);
    if (!e.worse.empty()) {
        add(out, "<p class=\"warn\">A caller who pays for these ends worse off than one who never paid:</p>"
                 "<ul id=\"expiry-worse\">\n");
        for (const CheckRegret& w : e.worse) {
            std::string at = w.line > 0 ? fmtstring("%s:%d", w.file.c_str(), w.line) : w.file;
            add(out, "<li class=\"worse\"><span class=\"where\">%s</span> %s</li>\n", htmlescape(at).c_str(),
                htmlescape(w.text).c_str());
        }
        add(out, "</ul>\n");
    }
    if (!e.untold.empty()) {
        add(out, "<ul id=\"expiry-untold\">\n");
        for (const CheckRegret& u : e.untold) {
            std::string at = u.line > 0 ? fmtstring("%s:%d", u.file.c_str(), u.line) : u.file;
            add(out, "<li class=\"untold\"><span class=\"where\">%s</span> %s</li>\n", htmlescape(at).c_str(),
                htmlescape(u.text).c_str());
        }
        add(out, "</ul>\n");
    }
    if (e.worse.empty() && e.untold.empty()) {
        add(out, "<p class=\"ok\" id=\"expiry-ok\">No caller ends worse off than before paying "
                 "(<span id=\"expiry-judged\">%ld</span> redemptions that give days or a level).</p>\n",
            e.judged);
    }
    add(out, "</div>\n");
}

void moneyheadline(std::string& out, const CheckReport& r, const Figures& f, const LocalTime& now) {
    if (!f.money.known) {
        add(out, "<p class=\"warn\" id=\"profit-missing\">%s</p>\n", profitproblem(r).c_str());
        return;
    }
    int cur = now.month - 1;
    add(out, "<table class=\"head\" id=\"money\"><thead><tr><th></th><th>IDs sold</th><th>Gross</th>"
             "<th>Billing share</th><th>Profit</th></tr></thead><tbody>\n");
    moneyrow(out, "month", "This month", fmtstring("%s %d", kMonthNames[cur], now.year), f.money.month);
    moneyrow(out, "year", "This year", fmtstring("%d", now.year), f.money.year);
    int first = (cur + 1) % 12;
    int firstyear = f.money.months[first].window;
    std::string from = firstyear == now.year ? std::string(kMonthNames[first])
                                             : fmtstring("%s %d", kMonthNames[first], firstyear);
    moneyrow(out, "last12", "Last 12 months", fmtstring("%s&ndash;%s %d", from.c_str(), kMonthNames[cur], now.year),
             f.money.last12);
    add(out, "</tbody></table>\n");
    if (f.money.altunpriced) {  // the asterisks of the headline and the month table
        add(out, "<p class=\"note\" id=\"alt-unknown\">* Without the IDs of the alternate amount (unknown: give "
                 "--amount N): their profit is counted, their gross and share are not.</p>\n");
    }
    // Where the figures are not all profit2.dat's: the sales it did not count, the
    // second sales of an ID (one payment), both over the last 12 months.
    const Money& y = f.money.last12;
    if (y.reckoned > 0) {
        add(out, "<p class=\"warn\" id=\"money-reckoned\"><a class=\"warn\" href=\"#warnings-section\">%ld sale%s</a> "
                 "of the last 12 months %s served and not counted in profit2.dat: %s in the figures, %s profit "
                 "reckoned at the month's percentage. Add %s with M.</p>\n",
            y.reckoned, y.reckoned == 1 ? "" : "s", y.reckoned == 1 ? "was" : "were", y.reckoned == 1 ? "it is" : "they are",
            y.reckoned == 1 ? "its" : "their", y.reckoned == 1 ? "it" : "them");
    }
    if (y.twice > 0) {
        add(out, "<p class=\"warn\" id=\"money-twice\">Sold twice, one payment: <span id=\"money-twice-count\">%ld</span> "
                 "ID%s of the last 12 months (%s) sold a second time, which the billing service paid for once: left "
                 "out of the figures, a loss.</p>\n",
            y.twice, y.twice == 1 ? "" : "s", money(y.twicegross).c_str());
    }
}

// Per tier the IDs never sold, the rate, the days they last, the day to reorder and the
// status, in the words the listing uses too.
void stockheadline(std::string& out, const CheckReport& r, const Figures& f) {
    add(out, "<h3>ID stock</h3>\n<table class=\"head\" id=\"stock\"><thead><tr><th>Tier</th><th>In stock</th>"
             "<th>Sold in 30 days</th><th>Lasts</th><th>Reorder</th><th>Status</th></tr></thead><tbody>\n");
    for (int t = 0; t < 3; t++) {
        const TierFigures& tf = f.tiers[t];
        std::string k = key(t);
        std::string name = htmlescape(tiername(r, t));
        if (!tf.offered || !tf.counts.complete()) {
            std::string why = tf.offered ? unreadtext(r.lists[t].codes) : "no code list: the tier is not offered";
            add(out, "<tr><td>%s</td><td class=\"num\" id=\"%s-unused\">-</td><td class=\"num\" id=\"%s-sold30\">%s</td>"
                     "<td id=\"%s-days\">-</td><td id=\"%s-reorder\">-</td><td class=\"%s\" id=\"%s-stock\">%s</td></tr>\n",
                name.c_str(), k.c_str(), k.c_str(), sold30words(tf).c_str(), k.c_str(), k.c_str(),
                tf.offered ? "warn" : "note", k.c_str(), why.c_str());
            continue;
        }
        bool warns = false;
        std::string status = stockstatus(tf, f.low, warns);
        std::string reorder = reorderwords(tf);
        add(out, "<tr><td>%s</td><td class=\"num\" id=\"%s-unused\">%ld</td><td class=\"num\" id=\"%s-sold30\">%s</td>"
                 "<td class=\"num\" id=\"%s-days\">%s</td><td class=\"num%s\" id=\"%s-reorder\">%s</td>"
                 "<td class=\"%s\" id=\"%s-stock\">%s</td></tr>\n",
            name.c_str(), k.c_str(), tf.stock, k.c_str(), sold30words(tf).c_str(), k.c_str(), lastswords(tf).c_str(),
            tf.reorder == ReorderKind::Now ? " warn" : "", k.c_str(), reorder.empty() ? "-" : reorder.c_str(),
            warns ? "warn" : "ok", k.c_str(), htmlescape(status).c_str());
    }
    add(out, "</tbody></table>\n");
}

// The callers of [NO OPTION] entries, the owed ones or the others, as a list with its
// note: each caller, the tier, how long they have waited, the entry and what to do.
void debtlist(std::string& out, const Figures& f, bool owed, const char* id, const char* note) {
    bool any = false;
    for (const WaitingCaller& w : f.waiting) any = any || (w.entry && (w.entry->how == DebtHow::Owed) == owed);
    if (!any) return;
    add(out, "<p class=\"note\">%s</p><ul id=\"%s\">\n", note, id);
    for (const WaitingCaller& w : f.waiting) {
        if (!w.entry || (w.entry->how == DebtHow::Owed) != owed) continue;
        const CheckServe& s = *w.entry;
        std::string waited = w.waited.empty() ? "" : ", <span class=\"waited\">" + w.waited + "</span>";
        // Only what is not plain serving by hand is said on the line itself.
        std::string how = s.how == DebtHow::Taken    ? " <span class=\"how\">check and serve: a door took the debt "
                                                       "and stopped before it recorded the settlement; the account "
                                                       "change may be in place</span>"
                          : s.how == DebtHow::Untold ? " <span class=\"how\">owed.dat could not be read: the door "
                                                       "may serve it</span>"
                                                     : "";
        std::string owedat = s.owedline > 0 && s.file != "owed.dat" ? fmtstring(", owed.dat line %ld", s.owedline) : "";
        add(out, "<li><span class=\"caller\">%s</span>, <span class=\"paid\">%s</span>%s: ID <span class=\"id\">%s"
                 "</span>, %s <span class=\"where\">(%s line %ld%s)</span>%s</li>\n",
            pagetext(s.name).c_str(), pagetext(s.tiertext).c_str(), waited.c_str(), pagetext(s.id).c_str(),
            pagetext(s.when).c_str(), htmlescape(s.file).c_str(), s.line, owedat.c_str(), how.c_str());
    }
    add(out, "</ul>\n");
}

// The debts the door served at a later call: nothing to do, shown so the sysop sees them
// settled.
void settledtable(std::string& out, const CheckReport& r) {
    if (r.settled.empty()) return;
    add(out, "<h3>Settled by the door at a later call (no served.txt line needed)</h3>\n<table id=\"settled\"><thead>"
             "<tr><th>ID</th><th>Caller</th><th>Tier</th><th>No option</th><th>Served</th></tr></thead><tbody>\n");
    for (const CheckSettled& d : r.settled) {
        std::string served = d.file.empty() ? std::string("taken by the door; its [NO OPTION] entry is in no log read")
                                            : pagetext(d.served) + fmtstring(" (%s line %ld)", htmlescape(d.file).c_str(), d.line);
        add(out, "<tr><td class=\"id\">%s</td><td class=\"caller\">%s</td><td>%s</td><td>%s</td><td>%s</td></tr>\n",
            pagetext(d.id).c_str(), pagetext(d.name).c_str(), pagetext(d.tiertext).c_str(),
            pagetext(d.nooption).c_str(), served.c_str());
    }
    add(out, "</tbody></table>\n");
}

// The first thing to act on: who waits to be served by hand, in red when anyone does,
// with how long each has waited; "cannot tell" when a file it needs could not be read.
void serveheadline(std::string& out, const CheckReport& r, const Figures& f) {
    long n = f.toserve;
    bool complete = f.serve.complete();
    const char* cls = n > 0 || !complete ? " class=\"warn\"" : "";
    if (complete) {
        add(out, "<h3 id=\"serve\"%s>Callers to serve: <span id=\"serve-count\">%ld</span></h3>\n", cls, n);
    } else {
        add(out, "<h3 id=\"serve\"%s>Callers to serve: <span id=\"serve-count\">cannot tell</span> "
                 "(<span id=\"serve-unread\">%s</span> could not be read)</h3>\n",
            cls, htmlescape(unreadnames(f.serve)).c_str());
    }
    if (n == 0 && complete && f.nodesnotlooked.empty()) add(out, "<p id=\"serve-none\">Nobody waits to be served.</p>\n");
    if (r.owed.file.present || f.owed > 0) {
        std::string byhand = complete ? fmtstring("%ld", f.toserve - f.owed) : std::string("cannot tell");
        std::string owed = complete ? fmtstring("%ld", f.owed) : std::string("cannot tell");
        add(out, "<p id=\"serve-split\"><span id=\"serve-byhand\">%s</span> to serve by hand; <span id=\"serve-owed\">"
                 "%s</span> owed: the door serves them at their next call.</p>\n",
            byhand.c_str(), owed.c_str());
    }
    if (r.bbs.byhand) {
        add(out, "<p class=\"note\" id=\"serve-byhandword\">The door runs with BYHAND (%s): it serves no debt itself, "
                 "so every caller who paid and was not served is to serve by hand.</p>\n",
            htmlescape(r.bbs.byhandfrom).c_str());
    }
    debtlist(out, f, false, "toserve",
             "Paid, and the door could not give them their option: serve them by hand (the time each has waited).");
    debtlist(out, f, true, "owed",
             "Owed: paid and not served; owed.dat records the debt and the door serves it at the caller's next call. "
             "You may still serve one by hand, then add the ID to served.txt.");
    bool changes = false;
    for (const WaitingCaller& w : f.waiting) changes = changes || w.change;
    if (changes) {
        add(out, "<p class=\"note\">An account change left in a node directory that the BBS never applied: check "
                 "the account, make the change by hand where it is not there, then delete the file.</p>"
                 "<ul id=\"nodechanges\">\n");
        for (const WaitingCaller& w : f.waiting) {
            if (!w.change) continue;
            std::string who = w.who.empty() ? std::string("A caller not named") : pagetext(w.who);
            std::string waited = w.waited.empty() ? "" : ", <span class=\"waited\">" + w.waited + "</span>";
            add(out, "<li><span class=\"caller\">%s</span>%s: <span class=\"change\">%s</span></li>\n", who.c_str(),
                waited.c_str(), htmlescape(w.change->text).c_str());
        }
        add(out, "</ul>\n");
    }
    if (!r.unlogged.empty()) {
        add(out, "<p class=\"note\">Taken without a log entry: check the account and serve the caller by hand only "
                 "if it lacks the change.</p><ul id=\"unlogged\">\n");
        for (const CheckUnlogged& u : r.unlogged) {
            add(out, "<li>ID <span class=\"id\">%s</span>, %s line %d</li>\n", pagetext(u.id).c_str(),
                htmlescape(u.file).c_str(), u.line);
        }
        add(out, "</ul>\n");
    }
    if (!f.nodesnotlooked.empty()) {
        std::string why = f.nodesnotlooked;
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        add(out, "<p class=\"note\" id=\"serve-nodes\">%s.</p>\n", htmlescape(why).c_str());
    }
    if (!r.inprogress.empty()) {
        add(out, "<h3>In progress: a door may still serve them</h3><ul id=\"inprogress\">\n");
        for (const CheckInProgress& p : r.inprogress) {
            // Node 0: several running doors could each be the one.
            std::string where = p.node > 0 ? fmtstring("on node %d", p.node) : std::string("on one of several nodes");
            add(out, "<li>ID <span class=\"id\">%s</span> %s since %s <span class=\"where\">(%s line %ld)"
                     "</span></li>\n",
                pagetext(p.id).c_str(), where.c_str(), pagetext(p.since).c_str(), htmlescape(p.file).c_str(), p.line);
        }
        add(out, "</ul>\n");
    }
    settledtable(out, r);
}

// Each code list's lines and what they hold: the unused lines, the IDs on them sold
// already and those on two lines or more, the IDs never sold, and the used marks.
void codelists(std::string& out, const CheckReport& r, const Figures& f) {
    add(out, "<h2>Code lists</h2>\n<div class=\"wide\"><table id=\"codelists\"><thead><tr><th>Tier</th>"
             "<th>Code list</th><th>Unused lines</th><th>Sold already</th><th>On two lines or more</th>"
             "<th>In stock</th><th>Used</th></tr></thead><tbody>\n");
    for (int t = 0; t < 3; t++) {
        const TierFigures& tf = f.tiers[t];
        std::string k = key(t);
        bool counted = tf.offered && tf.counts.complete();
        auto cell = [&](long n) { return counted ? fmtstring("%ld", n) : std::string("-"); };
        add(out, "<tr><td>%s</td><td>%s</td><td class=\"num\" id=\"%s-lines\">%s</td>"
                 "<td class=\"num%s\" id=\"%s-soldagain\">%s</td><td class=\"num%s\" id=\"%s-twice\">%s</td>"
                 "<td class=\"num\" id=\"%s-instock\">%s</td><td class=\"num\" id=\"%s-used\">%s</td></tr>\n",
            htmlescape(tiername(r, t)).c_str(), htmlescape(r.lists[t].codes.name).c_str(), k.c_str(),
            cell(tf.unused).c_str(), counted && tf.sold > 0 ? " warn" : "", k.c_str(), cell(tf.sold).c_str(),
            counted && tf.twice > 0 ? " warn" : "", k.c_str(), cell(tf.twice).c_str(), k.c_str(),
            cell(tf.stock).c_str(), k.c_str(), cell(tf.used).c_str());
    }
    add(out, "</tbody></table></div>\n");
}

// The kind of the i-th of the last entries in plain words. A wrong ID locked its caller
// out only where activity.log shows the lock-out after it.
std::string kindwords(const CheckReport& r, size_t i) {
    const LogEntry& e = r.log.last[i];
    if (e.kind == "[NOT VALID]") return i < r.lockedout.size() && r.lockedout[i] ? "locked out: ID guess" : "wrong ID";
    if (e.kind == "[NO OPTION]") return "paid, no option given";
    return e.special ? "sold, special offer" : "sold";
}

void logsection(std::string& out, const CheckReport& r, const Figures& f) {
    const std::vector<LogEntry>& last = r.log.last;
    add(out, "<h2>Validation log: the last %d entries</h2>\n", static_cast<int>(last.size()));
    if (!r.log.haslog) {
        add(out, "<p id=\"log-missing\">zolp_log.txt is missing: no ID has been entered yet.</p>\n");
        return;
    }
    if (!r.log.readable) {
        add(out, "<ul class=\"warn\" id=\"log-unreadable\">\n");
        for (const FileState& s : r.log.files) {
            if (unread(s)) add(out, "<li>%s.</li>\n", unreadtext(s).c_str());
        }
        add(out, "</ul>\n");
    }
    add(out, "<p>All entries%s: <span id=\"log-validated\">%ld</span> sold, <span id=\"log-nooption\">%ld</span> "
             "paid without an option, <span id=\"log-notvalid\">%ld</span> wrong IDs%s.</p>\n",
        f.entries.complete() ? "" : " of the logs read", f.validated, f.nooption, f.notvalid,
        f.entries.complete() ? "" : " (incomplete)");
    add(out, "<div class=\"wide\"><table id=\"log\"><thead><tr><th>Date and time</th><th>What</th><th>ID</th>"
             "<th>Caller</th><th>Tier</th></tr></thead><tbody>\n");
    // The newest first: the sysop looks for what just happened.
    for (size_t i = last.size(); i-- > 0;) {
        const LogEntry* e = &last[i];
        const char* cls = e->kind == "[NOT VALID]" ? "notvalid" : e->kind == "[NO OPTION]" ? "nooption" : "validated";
        add(out, "<tr class=\"entry %s\"><td class=\"when\">%s</td><td class=\"kind\">%s</td><td class=\"id\">%s</td>"
                 "<td class=\"caller\">%s</td><td class=\"tier\">%s</td></tr>\n",
            cls, pagetext(e->when).c_str(), kindwords(r, i).c_str(), pagetext(e->id).c_str(), pagetext(e->name).c_str(),
            pagetext(e->tiertext).c_str());
    }
    add(out, "</tbody></table></div>\n");
}

void findingsection(std::string& out, const CheckReport& r, const Figures& f) {
    add(out, "<h2>Reconciliation of the ID lists with the log</h2>\n");
    if (f.entriesfound) {
        add(out, "<p id=\"reconciled\">Every used ID has its log entry; no ID is listed twice.</p>\n");
    }
    if (r.unloggedtotal > 0) {
        add(out, "<p><a href=\"#serve\">%d ID%s taken without a log entry</a>: with the callers to serve above.</p>\n",
            static_cast<int>(r.unloggedtotal), r.unloggedtotal == 1 ? "" : "s");
    }
    if (!r.untold.empty()) {
        add(out, "<h3>What the files cannot tell</h3><ul id=\"untold\">\n");
        for (const std::string& u : r.untold) add(out, "<li>%s</li>\n", htmlescape(u).c_str());
        add(out, "</ul>\n");
    }
    if (!r.skipped.empty()) {
        add(out, "<h3>Not looked for: a file could not be read</h3><ul id=\"skipped\">\n");
        for (const std::string& s : r.skipped) add(out, "<li>%s</li>\n", htmlescape(s).c_str());
        add(out, "</ul>\n");
    }
    if (!r.straymarks.empty()) {
        add(out, "<h3>Marks without a used-list line</h3><ul id=\"straymarks\">\n");
        for (const CheckStrayMark& m : r.straymarks) {
            add(out, "<li>%s line %d, the rest of the line &quot;<span class=\"rest\">%s</span>&quot;</li>\n",
                htmlescape(m.file).c_str(), m.line, pagetext(m.rest).c_str());
        }
        add(out, "</ul>\n");
    }
    if (!r.soldtwice.empty()) {
        add(out, "<h3>IDs sold twice, one payment</h3><ul id=\"soldtwice\">\n");
        for (const CheckSoldTwice& x : r.soldtwice) {
            add(out, "<li>ID <span class=\"id\">%s</span> sold twice: one payment (again %s, %s line %ld)</li>\n",
                pagetext(x.id).c_str(), pagetext(x.when).c_str(), htmlescape(x.file).c_str(), x.line);
        }
        if (r.soldtwicetotal > static_cast<long>(r.soldtwice.size())) {
            add(out, "<li class=\"more\">... and %ld more</li>\n", r.soldtwicetotal - static_cast<long>(r.soldtwice.size()));
        }
        add(out, "</ul>\n");
    }
    if (!r.activity.onlyhere.empty()) {
        add(out, "<h3>Sales in activity.log alone (zolp_log.txt could not be written): served</h3>"
                 "<ul id=\"activityonly\">\n");
        for (const CheckActivityOnly& x : r.activity.onlyhere) {
            add(out, "<li>ID <span class=\"id\">%s</span>, %s, %s, %s <span class=\"where\">(%s line %ld)</span></li>\n",
                pagetext(x.entry.id).c_str(), pagetext(x.entry.name).c_str(), pagetext(x.entry.tiertext).c_str(),
                pagetext(x.entry.when).c_str(), htmlescape(r.activity.file.name).c_str(), x.line);
        }
        add(out, "</ul>\n");
    }
    if (!r.duplicates.empty()) {
        add(out, "<h3>IDs sold and unused again, or found twice</h3><ul id=\"duplicates\">\n");
        for (const CheckDuplicate& d : r.duplicates) {
            add(out, "<li class=\"%s\">%s: ID <span class=\"id\">%s</span> at %s</li>\n", d.sold ? "soldagain" : "twice",
                d.sold ? "sold and unused again" : "twice", pagetext(d.id).c_str(), htmlescape(d.where).c_str());
        }
        if (r.duplicatetotal > static_cast<long>(r.duplicates.size())) {
            add(out, "<li class=\"more\">... and %ld more (%ld in all, %ld of them sold and unused again)</li>\n",
                r.duplicatetotal - static_cast<long>(r.duplicates.size()), r.duplicatetotal, r.soldagaintotal);
        }
        add(out, "</ul>\n");
    }
}

std::string warningtext(size_t n) {
    return n == 0 ? std::string("No warnings") : fmtstring("%d warning%s", static_cast<int>(n), n == 1 ? "" : "s");
}

void warningsection(std::string& out, const CheckReport& r, const Figures& f) {
    add(out, "<h2 id=\"warnings-section\">Warnings: <span id=\"warning-count\">%ld</span></h2>\n", f.warnings);
    if (r.warnings.kept.empty()) return;
    add(out, "<ul id=\"warnings\">\n");
    for (const CheckWarning& w : r.warnings.kept) {
        std::string where = w.line > 0 ? fmtstring("%s:%d", w.file.c_str(), w.line) : w.file;
        // The warnings' texts already come through shown(); they are only escaped here.
        add(out, "<li><span class=\"file\">%s</span>: %s</li>\n", htmlescape(where).c_str(),
            htmlescape(w.text).c_str());
    }
    // Of a kind that came more often than the page lists: the first few, and the count.
    for (const CheckCapped& c : r.warnings.capped) {
        if (c.total <= kKeptOfAKind) continue;
        add(out, "<li class=\"more\">... and %ld more of the kind &quot;%s&quot; (%ld in all)</li>\n",
            c.total - kKeptOfAKind, htmlescape(c.kind).c_str(), c.total);
    }
    add(out, "</ul>\n");
}

// At the very top, when a file that figures rest on could not be read: each such file
// and the figures it leaves uncertain.
void banner(std::string& out, const Figures& f) {
    if (f.unread.empty()) return;
    add(out, "<div class=\"banner\" id=\"banner\"><p class=\"warn\">Not complete: %s could not be read; the "
             "figures resting on %s are uncertain (<a href=\"#warnings-section\">see the warnings</a>):</p>"
             "<ul id=\"banner-files\">\n",
        f.unread.size() == 1 ? "a file" : "files", f.unread.size() == 1 ? "it" : "them");
    for (const UnreadFigures& u : f.unread) {
        add(out, "<li><span class=\"unread\">%s</span>: %s</li>\n", htmlescape(u.file).c_str(),
            htmlescape(joined(u.figures, ", ")).c_str());
    }
    add(out, "</ul></div>\n");
}

// The door's clock, which the log's times and the page's dates are read by, and how it
// was found.
void clockline(std::string& out, const CheckReport& r) {
    add(out, "<p class=\"note\" id=\"clock\">The door's clock: %s.</p>\n", htmlescape(r.zone.words).c_str());
}

const char* const kStyle =
    "body{font-family:sans-serif;margin:0 auto;padding:.8em;color:#222;background:#fafafa;max-width:60em;"
    "line-height:1.35}"
    "h1{font-size:1.3em;margin:.2em 0}h2{font-size:1.15em;margin-top:1.4em;border-bottom:1px solid #ccc}"
    "h3{font-size:1em;margin:1em 0 .3em}p{margin:.4em 0}"
    "table{border-collapse:collapse;font-size:.9em;margin:.3em 0}td,th{border:1px solid #ccc;padding:.2em .45em}"
    "th{background:#eee;text-align:left}.num{text-align:right;white-space:nowrap}"
    "table.head{width:100%;max-width:46em;font-size:1em}table.head td.num{font-size:1.05em}.strong{font-weight:bold}"
    ".period{font-weight:normal;font-size:.8em;color:#555}.wide{overflow-x:auto}"
    "tr.old td{color:#888;background:#f0f0f0}"
    "svg.chart{width:100%;max-width:640px;height:auto;display:block}"
    ".b1{fill:#2f6fc0;background:#2f6fc0}.b2{fill:#e08a1e;background:#e08a1e}.b3{fill:#2a9d5b;background:#2a9d5b}"
    ".before{opacity:.4}.axis{stroke:#888}.grid{stroke:#ddd}"
    ".scale{font-size:11px;fill:#555;text-anchor:end}.month{font-size:11px;fill:#444;text-anchor:middle}"
    ".norecord{font-size:7px;fill:#999}"
    ".year{font-weight:bold}"
    ".legend{font-size:.85em}.legend span{margin-right:.8em;white-space:nowrap}"
    ".sw{display:inline-block;width:.8em;height:.8em;margin-right:.25em;vertical-align:-.05em}"
    ".warn{color:#a40000;font-weight:bold}.ok{color:#1a6b1a}.note{font-size:.85em;color:#555}"
    "a.warn{text-decoration:underline}.star{text-decoration:none}"
    "#dir{font-family:monospace;word-break:break-all}"
    "ul{padding-left:1.2em}li{margin:.2em 0}"
    "tr.notvalid td.kind{color:#a40000}tr.nooption td.kind{color:#8a5a00}"
    ".banner{border:2px solid #a40000;background:#fff3f3;padding:.2em .7em;margin:.5em 0}"
    // A phone: tighter cells, so that the headline fits its width without scrolling.
    "@media (max-width:520px){body{padding:.5em}td,th{padding:.2em .3em}table.head{font-size:.9em}"
    "table.head td.num{font-size:1em}.opt{display:none}}";

}  // namespace

std::string htmlpage(const CheckReport& r, const Figures& f, const PageExtras& x) {
    std::string out;
    add(out, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<title>Kivado: the business at a glance</title>\n<style>%s</style></head><body>\n",
        kStyle);
    add(out, "<h1>Kivado: the business at a glance</h1>\n");
    banner(out, f);
    long total = f.warnings;  // every warning, those counted under their kind too
    std::string count = warningtext(static_cast<size_t>(total));
    add(out, "<p>Door directory <span id=\"dir\">%s</span><br>read <span id=\"generated\">%s</span>. ",
        htmlescape(x.dir).c_str(), htmlescape(x.generated).c_str());
    if (total == 0) {
        add(out, "<span class=\"ok\" id=\"warnings-link\">%s</span>.</p>\n", count.c_str());
    } else {
        add(out, "<a class=\"warn\" id=\"warnings-link\" href=\"#warnings-section\">%s</a>.</p>\n", count.c_str());
    }
    clockline(out, r);
    if (r.bbs.altamount <= 0 && r.log.lastalt.empty()) {  // its sales in the logs would name it
        add(out, "<p class=\"note\" id=\"alt-name\">The third tier is the alternate amount (unknown: give --amount N)."
                 "</p>\n");
    }
    expiryheadline(out, r);
    moneyheadline(out, r, f, x.now);
    stockheadline(out, r, f);
    serveheadline(out, r, f);
    salessections(out, r, f, x.now);
    codelists(out, r, f);
    logsection(out, r, f);
    findingsection(out, r, f);
    warningsection(out, r, f);
    add(out, "</body></html>\n");
    return out;
}

