// comparemonths, ruleprofitlog, nameuncounted, rulesoldtwice, rulelockouts, ruleuntold.
// The door writes a sale's entries (activity.log, then zolp_log.txt) before it counts the
// sale in profit2.dat, so a sale the logs hold and profit2.dat lacks was served and not
// counted: profit2.dat was held (the sysop in the profit editor) or could not be written.
#include "check/rulesmoney.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "check/readactivity.h"
#include "check/readlog.h"
#include "check/texts.h"
#include "platform/clock.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool profitknown(const CheckProfit& p) { return p.file.present && p.file.readable && p.whole; }

// The fixed tier whose price the alternate amount is as well: its entries read as that
// tier's ("$10"), so the logs cannot tell the two apart. -1 for none.
int sharedtier(int altamount) { return altamount == 10 ? 0 : altamount == 25 ? 1 : -1; }

std::string monthtext(int year, int month) { return fmtstring("%s %d", kMonths[month - 1], year); }

std::string plural(long n, const char* one, const char* many) { return fmtstring("%ld %s", n, n == 1 ? one : many); }

// "Jan 3 07:41" of a log time text "Sun Jan  3 07:41:12 2027".
std::string saletime(const std::string& when) {
    char mon[4] = {0}, hm[6] = {0};
    int day = 0;
    if (std::sscanf(when.c_str(), "%*3s %3s %d %5s", mon, &day, hm) != 3) return shown(when);
    return fmtstring("%s %d %s", mon, day, hm);
}

std::string saletext(const LoggedSale& s) {
    return "ID " + shown(s.id) + ", " + saletime(s.when) + " (" + s.file + fmtstring(" line %ld)", s.line);
}

// The sales named, "; " between them, and how many more there are.
std::string salelist(const std::vector<LoggedSale>& sales, long total) {
    std::vector<std::string> texts;
    for (const LoggedSale& s : sales) texts.push_back(saletext(s));
    std::string out = joined(texts, "; ");
    if (total > static_cast<long>(sales.size())) out += fmtstring("; and %ld more", total - static_cast<long>(sales.size()));
    return out;
}

std::string uncountedtext(const CheckUncounted& u, const std::string& tier) {
    long d = u.logged - u.counted;
    long certain = d - u.among;
    std::vector<std::string> parts;
    if (certain > 0) parts.push_back((certain == 1 ? "the sale of " : "the sales of ") + salelist(u.sales, certain));
    if (u.among > 0) {
        std::string of;
        if (u.candidatetotal == 0) {
            of = "the month's other sales, which the logs could not be read again to name";
        } else if (u.candidates.empty()) {
            of = fmtstring("the month's first %ld sales, which the files cannot tell", u.candidatetotal);
        } else {
            of = fmtstring("these %ld, which the files cannot tell: ", u.candidatetotal) +
                 salelist(u.candidates, u.candidatetotal);
        }
        parts.push_back(fmtstring("%ld of ", u.among) + of);
    }
    std::string fix = fmtstring("with M (IDs +%ld, profit +$%.2f, in the month and in the tier's all-time totals)", d,
                                u.profit);
    if (u.heldyear != u.year) {
        fix = fmtstring("with M to the tier's all-time totals only (count +%ld, profit +$%.2f): profit2.dat's %s entry "
                        "holds %d, and M cannot change its year",
                        d, u.profit, kMonths[u.month - 1], u.heldyear);
    }
    std::string head = fmtstring("%s, %s: %ld in the logs, %ld counted in profit2.dat: add ", tier.c_str(),
                                 monthtext(u.year, u.month).c_str(), u.logged, u.counted);
    // Where the files cannot tell which, the candidates end the text.
    if (u.among == 0) return head + joined(parts, "; and ") + " " + fix;
    return head + fix + ": " + joined(parts, "; and ");
}

// The activity.log sales of the month and tier (the few kept), as sales to name.
std::vector<LoggedSale> activitysales(const CheckActivity& a, const CheckUncounted& u) {
    std::vector<LoggedSale> out;
    for (const CheckActivityOnly& x : a.onlyhere) {
        LogDay d = entryday(x.entry.when);
        if (d.year != u.year || d.month != u.month || saletier(x.entry.tiertext) != u.tier) continue;
        out.push_back(LoggedSale{x.entry.id, x.entry.name, x.entry.when, a.file.name, x.line});
    }
    return out;
}

// Which sales of u's month came after the tier's last counted one, from what the second
// read found.
void name(CheckUncounted& u, const MonthSales& ms, const CheckActivity& a) {
    long d = u.logged - u.counted;
    const std::vector<LoggedSale>& kept = ms.last;
    u.among = d;
    u.candidates = kept;
    u.candidatetotal = ms.count;
    if (ms.count != u.logged) {
        // Sales of activity.log's alone among them: where they stand is not told.
        std::vector<LoggedSale> more = activitysales(a, u);
        u.candidates.insert(u.candidates.end(), more.begin(), more.end());
        std::stable_sort(u.candidates.begin(), u.candidates.end(), [](const LoggedSale& x, const LoggedSale& y) {
            return calendarsecs(x.when) < calendarsecs(y.when);
        });
        u.candidatetotal = std::max(u.logged, static_cast<long>(u.candidates.size()));
        if (u.candidates.size() > kKeptSales) u.candidates.erase(u.candidates.begin(), u.candidates.end() - kKeptSales);
    } else if (u.counted > 0 && ms.counted > 0 && ms.count - ms.counted <= d) {
        // The sales after the last counted one were not counted; the rest among those before it.
        long after = ms.count - ms.counted;
        long firstkept = ms.count - static_cast<long>(kept.size()) + 1;  // the position of kept[0]
        auto at = [&](long position) { return kept.begin() + (position - firstkept); };
        u.sales.assign(at(std::max(ms.counted + 1, firstkept)), kept.end());
        u.among = d - after;
        u.candidates.assign(kept.begin(), ms.counted > firstkept ? at(ms.counted) : kept.begin());
        u.candidatetotal = ms.counted - 1;
    }
    // Otherwise the last counted sale is of a later month (or of none the logs hold, or,
    // against the counts, of an earlier one): nothing tells which of the month's sales
    // it left out, and all of them are candidates.
    if (u.among == 0) {
        // Those after the last counted sale are all: the ones before it were counted.
        u.candidates.clear();
        u.candidatetotal = 0;
    } else if (u.among == u.candidatetotal) {
        // Every candidate is one of them.
        u.sales.insert(u.sales.begin(), u.candidates.begin(), u.candidates.end());
        u.candidates.clear();
        u.candidatetotal = 0;
        u.among = 0;
    }
}

}  // namespace

std::string tiertext(const CheckLog& log, int altamount, int tier) {
    if (tier == 0) return "$10";
    if (tier == 1) return "$25";
    if (!log.lastalt.empty()) return shown(log.lastalt);
    return altamount > 0 ? fmtstring("$%d", altamount) : std::string("the alternate amount");
}

double tierprice(const CheckLog& log, int altamount, int tier) {
    if (tier < 2) return tier == 0 ? 10.0 : 25.0;
    double logged = entryamount(log.lastalt);
    return logged > 0 ? logged : altamount > 0 ? altamount : 0.0;
}

double saleprofit(const TierMonth& tm, double price) {
    long priced = tm.logged - tm.loggedunpriced;
    double amount = priced > 0 ? tm.loggedgross / static_cast<double>(priced) : price;
    return amount * (1.0 - tm.percent / 100.0);
}

std::vector<MonthLog> comparemonths(const MoneyFacts& f) {
    std::vector<MonthLog> out;
    if (!profitknown(*f.profit)) return out;
    const ProfitRecord& rec = f.profit->record;
    auto held = [&](int month) { return static_cast<int>(rec.tiers[0].months[month - 1].year); };
    std::map<std::pair<int, int>, MonthLog> months;
    auto take = [&](int year, int month) {
        auto [it, made] = months.try_emplace({year, month});
        MonthLog& ml = it->second;
        if (!made) return &ml;
        ml.year = year;
        ml.month = month;
        ml.heldyear = held(month);
        const LogDay& first = f.log->firstday;
        ml.complete = f.log->readable && first.year != 0 && first.year * 12 + first.month < year * 12 + month;
        int shared = sharedtier(f.altamount);
        for (int t = 0; t < 3; t++) {
            TierMonth& tm = ml.tiers[t];
            const MonthProfit& mp = rec.tiers[t].months[month - 1];
            tm.compared = !(shared >= 0 && (t == shared || t == 2));
            tm.percent = static_cast<uint16_t>(mp.percent);  // as the door takes it
            if (year == ml.heldyear) {
                tm.counted = mp.redeemed;
                tm.recorded = mp.profit;
            }
        }
        return &ml;
    };
    for (int m = 1; m <= 12; m++) take(held(m), m);
    for (const SaleDay& d : f.log->saledays) {
        if (d.month < 1 || d.month > 12 || d.year < held(d.month)) continue;  // that month's entry has moved on
        MonthLog* ml = take(d.year, d.month);
        for (int t = 0; t < 3; t++) {
            TierMonth& tm = ml->tiers[t];
            tm.logged += d.sold[t];
            tm.loggedgross += d.gross[t];
            tm.loggedunpriced += d.unpriced[t];
            tm.again += d.again[t];
            tm.againgross += d.againgross[t];
        }
    }
    for (auto& [key, ml] : months) out.push_back(ml);
    return out;
}

const MonthLog* monthof(const std::vector<MonthLog>& months, int year, int month) {
    for (const MonthLog& ml : months) {
        if (ml.year == year && ml.month == month) return &ml;
    }
    return nullptr;
}

ProfitLog ruleprofitlog(const std::vector<MonthLog>& months, const MoneyFacts& f) {
    ProfitLog p;
    bool activityunknown = !f.activity->file.present || !f.activity->file.readable;
    for (const MonthLog& ml : months) {
        for (int t = 0; t < 3; t++) {
            const TierMonth& tm = ml.tiers[t];
            if (!tm.compared) continue;
            long d = tm.logged - tm.counted;
            if (d > 0) {
                CheckUncounted u{ml.year, ml.month, t, tm.logged, tm.counted, ml.heldyear, {}, 0, {}, 0, 0.0};
                u.profit = static_cast<double>(d) * saleprofit(tm, tierprice(*f.log, f.altamount, t));
                p.uncounted.push_back(u);
                p.wanted.push_back(SaleMonth{ml.year, ml.month, t});
            } else if (d < 0 && ml.complete) {
                p.overcounted.push_back(CheckOvercounted{ml.year, ml.month, t, tm.logged, tm.counted});
                std::string text = fmtstring(
                    "%s, %s: %ld in the logs, %ld counted in profit2.dat: it counts %s that the logs, which hold "
                    "every sale of the month, do not: a count raised by hand with M, or an entry lost from the logs",
                    tiertext(*f.log, f.altamount, t).c_str(), monthtext(ml.year, ml.month).c_str(), tm.logged,
                    tm.counted, plural(-d, "sale", "sales").c_str());
                if (activityunknown) {
                    text += "; or a sale whose zolp_log.txt entry the door could not write (activity.log, which would "
                            "show it, is " + std::string(f.activity->file.present ? "unreadable" : "missing") + ")";
                }
                warn(p.warnings, "profit2.dat", 0, text);
            } else if (d == 0 && tm.logged > 0 && tm.loggedunpriced == 0 && ml.year == ml.heldyear) {
                // As many sales as counts: the logs' are the ones counted.
                double expected = tm.loggedgross * (1.0 - tm.percent / 100.0);
                if (std::fabs(tm.recorded - expected) > 0.005) {
                    p.percentnotes.push_back(
                        CheckPercentNote{ml.year, ml.month, t, tm.loggedgross, tm.recorded, tm.percent});
                }
            }
        }
    }
    return p;
}

void countedsales(const CheckProfit& p, CountedSale last[3]) {
    const int32_t counts[3] = {p.record.count10, p.record.count25, p.record.countxx};
    for (int t = 0; t < 3; t++) {
        last[t] = CountedSale{};
        const TierProfit& tp = p.record.tiers[t];
        if (!profitknown(p) || counts[t] <= 0 || tp.lastdate == 0) continue;  // negative: a sale after 2038
        char when[26];
        ctimetext(static_cast<uint32_t>(tp.lastdate), when);
        when[24] = 0;  // the ctime text without its line end, as the log entries keep it
        last[t] = CountedSale{when, loggedname(tp.lastuser.c_str())};
    }
}

Warnings nameuncounted(std::vector<CheckUncounted>& uncounted, const SalesFound& found, const MoneyFacts& f) {
    Warnings w;
    for (size_t i = 0; i < uncounted.size(); i++) {
        CheckUncounted& u = uncounted[i];
        MonthSales none;
        name(u, i < found.months.size() ? found.months[i] : none, *f.activity);
        warn(w, "profit2.dat", 0, uncountedtext(u, tiertext(*f.log, f.altamount, u.tier)));
    }
    return w;
}

Findings<CheckSoldTwice> rulesoldtwice(const CheckLog& log, const CheckList lists[3], int altamount) {
    Findings<CheckSoldTwice> f;
    f.items = log.soldtwice;
    f.total = log.soldtwicetotal;
    for (const CheckSoldTwice& x : log.soldtwice) {
        int tier = saletier(x.tiertext);
        warnkind(f.warnings, "IDs sold twice", x.file, static_cast<int>(x.line),
                 "ID " + shown(x.id) + " sold twice: one payment: " + tiertext(log, altamount, tier) +
                     " sold it before, and the billing service paid for it once; this sale (" + shown(x.tiertext) +
                     ", " + shown(x.when) + ") served its caller for nothing: a loss, left out of the money "
                     "figures (was " + lists[tier].codes.name + " restored or imported again?)");
    }
    countmore(f.warnings, "IDs sold twice", f.total - static_cast<long>(f.items.size()));
    return f;
}

std::vector<bool> rulelockouts(const CheckLog& log, const CheckActivity& a) {
    std::vector<bool> out(log.last.size(), false);
    size_t k = 0;
    for (size_t i = 0; i < log.last.size(); i++) {
        if (log.last[i].kind != "[NOT VALID]") continue;
        out[i] = k < a.signs.size() && a.signs[k].twin && a.signs[k].lockedout;
        k++;
    }
    return out;
}

std::vector<std::string> ruleuntold(const CheckActivity& a, const CheckLog& log, bool hackercfg, bool unlogged) {
    std::vector<std::string> out;
    if (a.file.present && a.file.readable) return out;
    std::string why = a.file.present ? "activity.log could not be read"
                                     : "activity.log is missing (deleted with Z, or the door runs with NOLOG)";
    bool wrongid = std::any_of(log.last.begin(), log.last.end(), [](const LogEntry& e) { return e.kind == "[NOT VALID]"; });
    if (hackercfg && wrongid) {
        out.push_back(why + ": whether a wrong ID locked its caller out cannot be told (the lock-out is written "
                            "there alone), so each is shown as a wrong ID");
    }
    if (unlogged) {
        out.push_back(why + ": an ID whose zolp_log.txt entry the door could not write (its caller served, the sale "
                            "counted) cannot be told from one taken without an entry");
    }
    return out;
}
