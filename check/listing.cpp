// printreport: the listing of kivado-check, headed by whether a caller who pays can end
// worse off when the days end. Texts from the files come through shown() (^A codes
// dropped, control bytes escaped); the test-drive code is never printed.
#include "check/listing.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <string>

#include "check/readlog.h"
#include "check/rulesmoney.h"
#include "check/texts.h"
#include "platform/clock.h"
#include "redeem/options.h"

namespace {

// The format attribute makes the compiler check each call's arguments against its format string,
// as it does for printf. It sits on a separate declaration because GCC does not take it after the
// parameter list of a definition.
void put(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(FILE* out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(out, format, ap);  // errors show in ferror, checked once at the end
    va_end(ap);
}

// The items of a change or an offer, or "no change".
std::string changetext(const std::vector<std::string>& items) {
    std::string s = joined(items, "; ");
    return s.empty() ? "no change" : s;
}

// How a file that is there but could not be read shows: "cannot read: " and why.
std::string unreadtext(const FileState& s) {
    return "cannot read: " + (s.why.empty() ? std::string("see the warnings") : s.why);
}

// The number is cut to 16 bits before the test for 0, so 65536 counts as 0 and 65537 shows as user
// 1.
std::string notices(const Text<9>& smsguser) {
    uint16_t u = static_cast<uint16_t>(cfgnumber(smsguser.c_str()));
    return u == 0 ? "notices stay with the user who had them" : fmtstring("notices to user %u", u);
}

// What the BBS gives a caller who never expired, in words: "new users: level 50, no
// expiration; an expired account goes to level 0".
std::string bbsaccountwords(const CheckExpiry& e) {
    std::string news = e.newdays == 0 ? fmtstring("new users: level %d, no expiration", e.newlevel)
                                      : fmtstring("new users: level %d, expiring after %d days", e.newlevel, e.newdays);
    return news + fmtstring("; an expired account goes to level %d", e.expiredlevel);
}

// A file and its line, as the warnings name them; line 0 is the file as a whole.
std::string where(const CheckRegret& w) {
    return w.line > 0 ? fmtstring("%s:%d", w.file.c_str(), w.line) : w.file;
}

// The figure a sysop reads first: whether a caller who pays can end worse off than one
// who never paid, once the days end or at once.
void printexpiry(const CheckReport& r, FILE* out) {
    const CheckExpiry& e = r.expiry;
    put(out, "\nWhen the days end\n");
    if (e.judged == 0) {
        put(out, "  nothing to judge: no option of a tier with a code list, no test drive and no special offer gives "
                 "days or a level\n");
        return;
    }
    if (!e.unknown.empty()) {
        put(out, "  cannot tell whether a caller drops a level when the days end: %s\n", e.unknown.c_str());
        return;
    }
    put(out, "  %s: %s\n", e.mainini.c_str(), bbsaccountwords(e).c_str());
    if (e.newdays != 0) {
        put(out, "  new users expire anyway: days paid only move that date later (SCFG: System -> New User Values -> "
                 "Expiration Days)\n");
    }
    for (const CheckRegret& w : e.worse) put(out, "  WORSE OFF %s: %s\n", where(w).c_str(), w.text.c_str());
    for (const CheckRegret& u : e.untold) put(out, "  %s: %s\n", where(u).c_str(), u.text.c_str());
    if (e.worse.empty() && e.untold.empty()) {
        put(out, "  no caller ends worse off than before paying (%ld redemptions that give days or a level)\n", e.judged);
    }
}

void printoptions(const CheckReport& r, FILE* out) {
    put(out, "\nSubscription options\n");
    for (const CheckOptionFile& of : r.optionfiles) {
        std::string use = of.usedby.empty() ? "read by no tier: each has its own option file" : "read by " + of.usedby;
        if (!of.file.readable) {
            put(out, "  %s (%s): %s\n", of.file.name.c_str(), use.c_str(),
                of.file.present ? unreadtext(of.file).c_str() : "missing");
            continue;
        }
        put(out, "  %s (%s): option count %d\n", of.file.name.c_str(), use.c_str(), of.count);
        for (size_t i = 0; i < of.options.size(); i++) {
            const CheckOption& o = of.options[i];
            put(out, "    %2d) %s\n", static_cast<int>(i) + 1, shown(o.description).c_str());
            put(out, "        %s; %s\n", changetext(changewords(o.change)).c_str(), notices(o.smsguser).c_str());
        }
        if (static_cast<long>(of.options.size()) < of.count) {
            put(out, "    options %d to %d: past the end of the file\n", static_cast<int>(of.options.size()) + 1,
                of.count);
        }
    }
}

void printoffers(const CheckReport& r, FILE* out) {
    const CheckSpecials& sp = r.specials;
    if (!sp.file.present) {
        put(out, "\nSpecial offers (specials.cfg): none (no specials.cfg)\n");
        return;
    }
    if (!sp.file.readable) {
        put(out, "\nSpecial offers (specials.cfg): %s\n", unreadtext(sp.file).c_str());
        return;
    }
    put(out, "\nSpecial offers (specials.cfg): %d, the first that matches today applies\n",
        static_cast<int>(sp.offers.size()));
    for (const CheckOffer& o : sp.offers) {
        std::vector<std::string> w;
        w.push_back(fmtstring("%+d extra days", o.days));
        if (o.level != 0) w.push_back(fmtstring("new level %d", o.level));
        if (o.credits != 0) w.push_back(fmtstring("%+ld credits", o.credits));
        put(out, "  line %d: %s: %s\n", o.line, o.dates.empty() ? "never" : o.dates.c_str(), changetext(w).c_str());
    }
}

void printblock(const CheckBlock& b, const char* what, const char* missing, FILE* out) {
    if (!b.file.readable) {
        put(out, "\n%s (%s): %s\n", what, b.file.name.c_str(), b.file.present ? unreadtext(b.file).c_str() : missing);
        return;
    }
    put(out, "\n%s (%s): %s\n", what, b.file.name.c_str(), changetext(changewords(b.change)).c_str());
}

void printdrive(const CheckReport& r, FILE* out) {
    const CheckDrive& d = r.drive;
    if (!d.file.readable) {
        put(out, "\nTest drive list (testdrv.dat): %s\n",
            d.file.present ? unreadtext(d.file).c_str() : "missing: no test drive is offered");
        return;
    }
    if (!d.complete) {
        put(out, "\nTest drive list (testdrv.dat): no code or level line\n");
        return;
    }
    put(out, "\nTest drive list (testdrv.dat): a code of %d characters, subscriber level %d, names recorded: %ld\n",
        static_cast<int>(d.codelength), d.level, d.names);
}

// A tier's stock below its lists: the IDs never sold, the rate, the days it lasts, the
// day to reorder and the status, in the words the page uses too.
void printstock(const TierFigures& tf, long low, FILE* out) {
    std::string reorder = reorderwords(tf);
    bool warns = false;
    std::string status = stockstatus(tf, low, warns);
    put(out, "  %-9s in stock: %ld; sold in 30 days: %s; lasts: %s%s; status: %s\n", "", tf.stock,
        sold30words(tf).c_str(), lastswords(tf).c_str(), reorder.empty() ? "" : ("; reorder: " + reorder).c_str(),
        status.c_str());
}

void printlists(const CheckReport& r, const Figures& f, FILE* out) {
    static const char* const tiers[] = {"$10", "$25", "alternate"};
    put(out, "\nID stock\n");
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        const TierFigures& tf = f.tiers[t];
        put(out, "  %-9s %s: ", tiers[t], cl.codes.name.c_str());
        if (!tf.counts.complete()) {
            put(out, "%s", unreadtext(cl.codes).c_str());
        } else if (tf.offered) {
            put(out, "%ld unused, %ld used", tf.unused, tf.used);
        } else {
            put(out, "missing (the tier is not offered)");
        }
        put(out, "; %s: ", cl.used.name.c_str());
        if (!tf.usedcount.complete()) {
            put(out, "%s\n", unreadtext(cl.used).c_str());
        } else if (cl.used.present) {
            put(out, "%ld IDs\n", tf.usedids);
        } else {
            put(out, "missing\n");
        }
        if (tf.offered && tf.counts.complete()) printstock(tf, f.low, out);
    }
    std::string logs;
    for (const FileState& s : r.log.files) logs += (logs.empty() ? "" : ", ") + s.name;
    if (logs.empty()) {
        put(out, "\nValidation log (zolp_log.txt): missing\n");
    } else {
        put(out, "\nValidation log (%s): %ld validated, %ld without an option, %ld not valid%s\n", logs.c_str(),
            f.validated, f.nooption, f.notvalid, f.entries.complete() ? "" : ", incomplete:");
        for (const FileState& s : r.log.files) {
            if (unread(s)) put(out, "  %s: %s\n", s.name.c_str(), unreadtext(s).c_str());
        }
    }
}

// activity.log: the redemption entries it holds, and those no validation log holds.
void printactivity(const CheckReport& r, FILE* out) {
    const CheckActivity& a = r.activity;
    if (!a.file.present) {
        put(out, "Activity log (activity.log): missing (deleted with Z, or the door runs with NOLOG)\n");
    } else if (!a.file.readable) {
        put(out, "Activity log (activity.log): %s\n", unreadtext(a.file).c_str());
    } else {
        put(out, "Activity log (activity.log): %ld entries of IDs taken, %ld of them in no validation log\n", a.judged,
            a.onlyheretotal + a.nooptionsonlyhere);
    }
}

void printprofit(const CheckReport& r, FILE* out) {
    const CheckProfit& p = r.profit;
    if (!p.file.readable) {
        put(out, "\nProfit (profit2.dat): %s\n",
            p.file.present ? unreadtext(p.file).c_str() : "missing: the door makes it at its next start");
        return;
    }
    put(out, "\nProfit (profit2.dat): %ld bytes\n", p.length);
    if (!p.whole) return;
    static const char* const tiers[] = {"$10", "$25", "alternate"};
    const ProfitRecord& rec = p.record;
    const int32_t counts[] = {rec.count10, rec.count25, rec.countxx};
    for (int t = 0; t < 3; t++) {
        const TierProfit& tp = rec.tiers[t];
        char when[26];
        ctimetext(static_cast<uint32_t>(tp.lastdate), when);
        when[24] = 0;  // the ctime text without its line end
        put(out, "  %-9s %ld sold, profit %.2f, last by %s on %s\n", tiers[t], static_cast<long>(counts[t]),
            tp.totalprofit, shown(tp.lastuser.c_str()).c_str(), when);
    }
    put(out, "  %-9s %ld sold, profit %.2f\n", "all", static_cast<long>(rec.grandcount), rec.grandprofit);
}

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A money figure as the listing writes it; without the gross and share of sales of an
// amount not known.
std::string moneywords(const Money& m) {
    std::string s = fmtstring("%ld ID%s sold, ", m.sold, m.sold == 1 ? "" : "s");
    if (m.unpriced > 0) {
        s += fmtstring("gross and share of %ld of them not known (their amount: give --amount N), ", m.unpriced);
    }
    return s + fmtstring("gross $%.2f, billing share $%.2f, profit $%.2f", m.gross, m.share, m.profit);
}

// The money of the periods and of each month entry that holds sales: the logs' sales and
// what profit2.dat recorded of them, and the notes on each month.
void printmoney(const CheckReport& r, const Figures& f, FILE* out) {
    const MoneyFigures& mo = f.money;
    if (!mo.known) return;  // said with profit2.dat above
    put(out, "\nMoney (the logs' sales; the profit profit2.dat recorded)\n");
    int cur = mo.thismonth - 1, first = (cur + 1) % 12;
    put(out, "  this month (%s %d): %s\n", kMonthNames[cur], mo.thisyear, moneywords(mo.month).c_str());
    put(out, "  this year (%d): %s\n", mo.thisyear, moneywords(mo.year).c_str());
    put(out, "  last 12 months (%s %d to %s %d): %s\n", kMonthNames[first], mo.months[first].window, kMonthNames[cur],
        mo.thisyear, moneywords(mo.last12).c_str());
    for (int i = 0; i < 12; i++) {
        int m = (first + i) % 12;
        const MonthFigures& mf = mo.months[m];
        std::vector<std::string> notes = monthnotes(r, mf, m);
        if (mf.money.sold == 0 && mf.money.profit == 0.0 && notes.empty()) continue;
        std::string held = mf.year == mf.held ? "" : fmtstring(" (profit2.dat's entry holds %d)", mf.held);
        put(out, "  %s %d%s: %s ($10 %ld, $25 %ld, %s %ld)\n", kMonthNames[m], mf.year, held.c_str(),
            moneywords(mf.money).c_str(), mf.paid[0], mf.paid[1], tiertext(r.log, r.bbs.altamount, 2).c_str(),
            mf.paid[2]);
        for (const std::string& n : notes) put(out, "    %s\n", n.c_str());
    }
    if (mo.last12.reckoned > 0) {
        put(out, "  the last 12 months hold %ld sale%s that profit2.dat did not count: %s at the month's percentage; "
                 "add %s with M (see the warnings)\n",
            mo.last12.reckoned, mo.last12.reckoned == 1 ? "" : "s",
            mo.last12.reckoned == 1 ? "its profit is reckoned" : "their profit is reckoned",
            mo.last12.reckoned == 1 ? "it" : "them");
    }
}

void printdisplays(const CheckReport& r, FILE* out) {
    put(out, "\nDisplay files\n");
    for (const CheckDisplay& d : r.displays) {
        // An empty file is listed with 0 bytes, which keeps it apart from a missing one.
        if (d.present) {
            put(out, "  %-13s %ld bytes\n", d.name.c_str(), d.size);
        } else {
            put(out, "  %-13s missing\n", d.name.c_str());
        }
    }
}

// How a waiting caller's entry is shown: what to do, then the caller and the entry.
std::string debtline(const CheckServe& s) {
    std::string head = s.how == DebtHow::Taken    ? "check and serve (a door took the debt and stopped before it "
                                                    "recorded the settlement; the account change may be in place)"
                       : s.how == DebtHow::Untold ? "serve by hand, or the door may (owed.dat could not be read)"
                       : s.how == DebtHow::Owed   ? "owed: served at the caller's next call"
                                                  : "serve by hand";
    std::string owedat = s.owedline > 0 && s.file != "owed.dat" ? fmtstring(", owed.dat line %ld", s.owedline) : "";
    return fmtstring("%s: %s paid %s (ID %s, %s), %s line %ld%s", head.c_str(), shown(s.name).c_str(),
                     shown(s.tiertext).c_str(), shown(s.id).c_str(), shown(s.when).c_str(), s.file.c_str(), s.line,
                     owedat.c_str());
}

// The callers to serve by hand, with how long each has waited: the [NO OPTION] entries
// and the account changes the BBS never applied; the IDs taken without an entry are
// counted here and listed in the reconciliation. "cannot tell" when a file the figure
// needs could not be read. Then the callers owed, whom the door serves at their next
// call, when the door records debts (owed.dat is there), and the debts it settled.
void printserve(const CheckReport& r, const Figures& f, FILE* out) {
    bool complete = f.serve.complete();
    long byhand = f.toserve - f.owed;
    if (complete) {
        put(out, "\nCallers to serve by hand: %ld\n", byhand);
    } else {
        put(out, "\nCallers to serve by hand: cannot tell (%s could not be read)\n", unreadnames(f.serve).c_str());
    }
    if (byhand == 0 && complete && f.nodesnotlooked.empty()) put(out, "  none\n");
    for (const WaitingCaller& w : f.waiting) {
        std::string waited = w.waited.empty() ? "" : "; waited: " + w.waited;
        if (w.entry) {
            if (w.entry->how != DebtHow::Owed) put(out, "  %s%s\n", debtline(*w.entry).c_str(), waited.c_str());
        } else {
            put(out, "  check and serve: %s%s\n", w.change->text.c_str(), waited.c_str());
        }
    }
    if (r.unloggedtotal > 0) {
        put(out, "  check and serve: %ld ID%s taken without a log entry, listed under the reconciliation below\n",
            r.unloggedtotal, r.unloggedtotal == 1 ? "" : "s");
    }
    if (!f.nodesnotlooked.empty()) put(out, "  %s\n", f.nodesnotlooked.c_str());
    if (r.bbs.byhand) {
        put(out, "  the door runs with BYHAND (%s): it serves no debt itself, so every caller who paid and was not "
                 "served is to serve by hand\n",
            r.bbs.byhandfrom.c_str());
    }
    if (r.owed.file.present || f.owed > 0) {
        if (complete) {
            put(out, "\nCallers owed, whom the door serves at their next call: %ld\n", f.owed);
        } else {
            put(out, "\nCallers owed, whom the door serves at their next call: cannot tell (%s could not be read)\n",
                unreadnames(f.serve).c_str());
        }
        for (const WaitingCaller& w : f.waiting) {
            if (!w.entry || w.entry->how != DebtHow::Owed) continue;
            std::string waited = w.waited.empty() ? "" : "; waited: " + w.waited;
            put(out, "  %s%s; you may still serve the caller by hand, then add the ID to served.txt\n",
                debtline(*w.entry).c_str(), waited.c_str());
        }
    }
    if (!r.settled.empty()) {
        put(out, "\nSettled by the door at a later call (no served.txt line needed): %ld\n",
            static_cast<long>(r.settled.size()));
    }
    for (const CheckSettled& d : r.settled) {
        std::string served = d.file.empty() ? std::string("taken by the door (PAID in owed.dat), and the logs hold an "
                                                          "entry of the ID but not its [NO OPTION] one")
                                            : "served " + shown(d.served) + fmtstring(", %s line %ld", d.file.c_str(), d.line);
        put(out, "  ID %s, %s, %s: no option %s, %s\n", shown(d.id).c_str(), shown(d.name).c_str(),
            shown(d.tiertext).c_str(), shown(d.nooption).c_str(), served.c_str());
    }
}

// The BBS around the door, the callers to serve by hand and the redemptions that a door
// running now may still finish.
void printevents(const CheckReport& r, const Figures& f, FILE* out) {
    const CheckBbs& b = r.bbs;
    if (b.ctrldir.empty()) {
        put(out, "\nBBS control directory: not found (--ctrl, SBBSCTRL, ../../ctrl): a door still at the option prompt "
                 "cannot be told from one that stopped\n");
    } else if (!b.nodesread) {
        put(out, "\nBBS control directory: %s: node.dab cannot be read\n", b.ctrldir.c_str());
    } else {
        put(out, "\nBBS control directory: %s: nodes running an external program: %d\n", b.ctrldir.c_str(),
            static_cast<int>(b.running.size()));
        for (const CheckRunning& d : b.running) {
            put(out, "  node %d, user %d, since %s (which program is not told)\n", d.node, d.user, d.since.c_str());
        }
    }
    if (b.altamount > 0) {
        put(out, "Alternate amount: $%d, from %s\n", b.altamount, b.altamountfrom.c_str());
    } else {
        put(out, "Alternate amount: not known (no --amount, and no kivado program for this directory in xtrn.ini)\n");
    }
    if (!r.log.lastalt.empty() && fmtstring("$%d", b.altamount) != r.log.lastalt) {
        // Each sale is priced by its own entry; the tier is named by its latest.
        put(out, "  the alternate tier's latest sale in the logs was at %s, which names it here\n",
            shown(r.log.lastalt).c_str());
    }
    const FileState& served = r.served.file;
    if (!served.present) {
        put(out, "\nServed by hand (served.txt): none listed\n");
    } else if (!served.readable) {
        put(out, "\nServed by hand (served.txt): %s\n", unreadtext(served).c_str());
    } else {
        put(out, "\nServed by hand (served.txt): %ld IDs, %ld findings cleared\n", static_cast<long>(r.served.ids.size()),
            r.servedcleared);
    }
    printserve(r, f, out);
    if (!r.inprogress.empty()) put(out, "\nRedemptions in progress (a door running now may still serve them)\n");
    for (const CheckInProgress& p : r.inprogress) {
        std::string who = p.node > 0 ? fmtstring("node %d runs an external program", p.node)
                                     : std::string("several nodes run external programs");
        put(out, "  in progress: ID %s, %s line %ld: %s since %s; not to serve now, check again once it has ended\n",
            shown(p.id).c_str(), p.file.c_str(), p.line, who.c_str(), p.since.c_str());
    }
}

// The findings past the first few are counted, not listed.
void more(FILE* out, long total, size_t listed) {
    // With 50 findings in all and 20 listed this prints "... and 30 more (50 in all)"; when all
    // are listed it prints nothing. The cast keeps the subtraction and the comparison signed.
    if (total > static_cast<long>(listed)) put(out, "  ... and %ld more (%ld in all)\n", total - static_cast<long>(listed), total);
}

void printfindings(const CheckReport& r, const Figures& f, FILE* out) {
    put(out, "\nReconciliation of the ID lists with zolp_log.txt\n");
    if (f.entriesfound && f.nothingresold) {
        put(out, r.inprogress.empty() ? "  every used ID has its entry; no ID is listed twice\n"
                                      : "  every used ID but those in progress has its entry; no ID is listed twice\n");
    }
    for (const std::string& s : r.skipped) put(out, "  skipped: %s\n", s.c_str());
    for (const CheckUnlogged& u : r.unlogged) {
        put(out, "  check and serve: ID %s, %s line %d\n", shown(u.id).c_str(), u.file.c_str(), u.line);
    }
    more(out, r.unloggedtotal, r.unlogged.size());
    for (const CheckStrayMark& m : r.straymarks) {
        put(out, "  marked: %s line %d, the rest of the line \"%s\"\n", m.file.c_str(), m.line, shown(m.rest).c_str());
    }
    more(out, r.straymarktotal, r.straymarks.size());
    for (const CheckDuplicate& d : r.duplicates) {
        put(out, "  %s: ID %s at %s\n", d.sold ? "sold and unused again" : "twice", shown(d.id).c_str(), d.where.c_str());
    }
    more(out, r.duplicatetotal, r.duplicates.size());
    for (const CheckSoldTwice& x : r.soldtwice) {
        put(out, "  sold twice, one payment: ID %s, %s, %s line %ld\n", shown(x.id).c_str(), shown(x.when).c_str(),
            x.file.c_str(), x.line);
    }
    more(out, r.soldtwicetotal, r.soldtwice.size());
    for (const CheckActivityOnly& x : r.activity.onlyhere) {
        put(out, "  in activity.log alone: ID %s (%s, %s, %s), %s line %ld: served (the door writes this entry once the "
                 "account change is in place); zolp_log.txt could not be written then\n",
            shown(x.entry.id).c_str(), shown(x.entry.name).c_str(), shown(x.entry.tiertext).c_str(),
            shown(x.entry.when).c_str(), r.activity.file.name.c_str(), x.line);
    }
    more(out, r.activity.onlyheretotal, r.activity.onlyhere.size());
    for (const std::string& u : r.untold) put(out, "  untold: %s\n", u.c_str());
}

// At the very top, when a file that figures rest on could not be read: each such file
// and the figures it leaves uncertain, before anything is read as all there is.
void printbanner(const Figures& f, FILE* out) {
    if (f.unread.empty()) return;
    put(out, "\nNOT COMPLETE: %s could not be read; the figures resting on %s are uncertain (see the warnings):\n",
        f.unread.size() == 1 ? "a file" : "files", f.unread.size() == 1 ? "it" : "them");
    for (const UnreadFigures& u : f.unread) put(out, "  %s: %s\n", u.file.c_str(), joined(u.figures, ", ").c_str());
}

// The door's clock, which the log's times and every date shown are read by, and how it
// was found.
void printclock(const CheckReport& r, FILE* out) { put(out, "\nDoor's clock: %s\n", r.zone.words.c_str()); }

}  // namespace

void printreport(const CheckReport& r, const Figures& f, FILE* out) {
    put(out, "kivado-check: %s\n", r.dir.c_str());
    if (!r.fatal.empty()) {
        put(out, "cannot check: %s\n", r.fatal.c_str());
        return;
    }
    printbanner(f, out);
    printexpiry(r, out);
    printoptions(r, out);
    printoffers(r, out);
    printblock(r.hacker, "Lock-out", "missing: with the HACKER option a guesser's call ends, the account unchanged", out);
    printblock(r.testdrive, "Test drive", "missing", out);
    printdrive(r, out);
    printlists(r, f, out);
    printactivity(r, out);
    printprofit(r, out);
    printmoney(r, f, out);
    printdisplays(r, out);
    printclock(r, out);
    printevents(r, f, out);
    printfindings(r, f, out);
    if (f.warnings == 0) {
        put(out, "\nNo warnings.\n");
    } else {
        put(out, "\nWarnings: %ld\n", f.warnings);
    }
    for (const CheckWarning& w : r.warnings.kept) {
        if (w.line > 0) {
            put(out, "WARNING %s:%d: %s\n", w.file.c_str(), w.line, w.text.c_str());
        } else {
            put(out, "WARNING %s: %s\n", w.file.c_str(), w.text.c_str());
        }
    }
    for (const CheckCapped& c : r.warnings.capped) {
        if (c.total > kKeptOfAKind) {
            put(out, "... and %ld more warnings of the kind \"%s\" (%ld in all, the first %ld above)\n",
                c.total - kKeptOfAKind, c.kind.c_str(), c.total, kKeptOfAKind);
        }
    }
}

std::vector<std::string> changewords(const AccountChange& a) {
    std::vector<std::string> w;
    if (!a.newlevel.empty()) w.push_back("new level " + shown(a.newlevel.c_str()));
    int days = static_cast<int16_t>(cfgnumber(a.extexp.c_str()));
    w.push_back(days == 0 ? "no extra days" : fmtstring("expiration %+d days", days));
    if (!a.credits.empty()) w.push_back("credits +" + shown(a.credits.c_str()));
    if (!a.addmin.empty()) w.push_back("minutes +" + shown(a.addmin.c_str()));
    struct Letters {
        const char* what;
        const Text<26>& add;
        const Text<26>& remove;
    };
    const Letters letters[] = {{"flag set 1", a.flag1, a.flag1r}, {"flag set 2", a.flag2, a.flag2r},
                               {"flag set 3", a.flag3, a.flag3r}, {"flag set 4", a.flag4, a.flag4r},
                               {"exemptions", a.exemptions, a.exemptr}, {"restrictions", a.restrictions, a.restrictr}};
    for (const Letters& l : letters) {
        if (!l.add.empty()) w.push_back(std::string(l.what) + " +" + shown(l.add.c_str()));
        if (!l.remove.empty()) w.push_back(std::string(l.what) + " -" + shown(l.remove.c_str()));
    }
    return w;
}
