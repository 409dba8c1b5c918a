// checkfigures: the headline figures from the report's facts and findings, the same for
// the listing and the page.
#include "check/figures.h"

#include <algorithm>

#include "check/rulesmoney.h"
#include "check/texts.h"

namespace {

void need(Completeness& c, const FileState& s) {
    c.needs.push_back(s.name);
    if (unread(s)) c.unread.push_back(s.name);
}

void needlogs(Completeness& c, const CheckLog& log) {
    for (const FileState& s : log.files) need(c, s);
}

// The money of a tier's month: see Money.
void addtier(Money& f, long& sold, const TierMonth& tm, double price) {
    long n = tm.counted;
    double gross = tm.counted * price, profit = tm.recorded;
    bool unpriced = price <= 0.0;
    if (tm.compared) {
        long uncounted = std::max(0L, tm.logged - tm.counted), extra = std::max(0L, tm.counted - tm.logged);
        n = std::max(tm.logged, tm.counted) - tm.again;
        gross = tm.loggedgross - tm.againgross + static_cast<double>(extra) * price;
        // The second sales were counted like any: their profit goes with them.
        profit = tm.recorded + static_cast<double>(uncounted - tm.again) * saleprofit(tm, price);
        unpriced = tm.loggedunpriced > 0 || (extra > 0 && price <= 0.0);
        f.reckoned += uncounted;
        f.twice += tm.again;
        f.twicegross += tm.againgross;
    }
    sold += n;
    f.sold += n;
    f.profit += profit;
    if (unpriced) {
        f.unpriced += n;
        return;
    }
    f.gross += gross;
    f.share += gross - profit;
}

void add(Money& to, const Money& m) {
    to.sold += m.sold;
    to.gross += m.gross;
    to.share += m.share;
    to.profit += m.profit;
    to.unpriced += m.unpriced;
    to.reckoned += m.reckoned;
    to.twice += m.twice;
    to.twicegross += m.twicegross;
}

// The money of a month of a year; nothing when neither the logs nor profit2.dat hold it.
Money monthmoney(const CheckReport& r, const std::vector<MonthLog>& months, int year, int month, long sold[3]) {
    Money f;
    for (int t = 0; t < 3; t++) sold[t] = 0;
    const MonthLog* ml = monthof(months, year, month);
    if (!ml) return f;
    for (int t = 0; t < 3; t++) addtier(f, sold[t], ml->tiers[t], tierprice(r.log, r.bbs.altamount, t));
    return f;
}

bool loggedin(const MonthLog* ml) {
    return ml && (ml->tiers[0].logged > 0 || ml->tiers[1].logged > 0 || ml->tiers[2].logged > 0);
}

// The year of month m (0 for January) within the last 12 months, which end with this
// month: this year up to this month, last year after it.
int windowyear(const LocalTime& now, int m) { return m <= now.month - 1 ? now.year : now.year - 1; }

MoneyFigures moneyfigures(const CheckReport& r, const LocalTime& now) {
    MoneyFigures f;
    need(f.mark, r.profit.file);
    needlogs(f.mark, r.log);
    if (!r.activity.file.name.empty()) need(f.mark, r.activity.file);
    f.known = r.profit.file.present && r.profit.file.readable && r.profit.whole;
    f.thisyear = now.year;
    f.thismonth = now.month;
    if (!f.known) return f;
    int cur = now.month - 1;
    std::vector<MonthLog> months = comparemonths(MoneyFacts{&r.profit, &r.log, &r.activity, r.bbs.altamount});
    for (int m = 0; m < 12; m++) {
        MonthFigures& mf = f.months[m];
        mf.held = r.profit.record.tiers[0].months[m].year;
        mf.window = windowyear(now, m);
        long sold[3];
        Money window = monthmoney(r, months, mf.window, m + 1, sold);
        // The entry as it stands, unless the logs sold in the window's year of it: then
        // that year's sales, which the entry never counted.
        mf.year = mf.held == mf.window || loggedin(monthof(months, mf.window, m + 1)) ? mf.window : mf.held;
        if (mf.year == mf.window) {
            mf.money = window;
            std::copy(sold, sold + 3, mf.paid);
        } else {
            mf.money = monthmoney(r, months, mf.year, m + 1, mf.paid);
        }
        for (int t = 0; t < 3; t++) mf.sold[t] = r.profit.record.tiers[t].months[m].redeemed;
        if (m == cur) f.month = window;
        if (mf.window == now.year) add(f.year, window);
        add(f.last12, window);
        f.altunpriced = f.altunpriced || mf.money.unpriced > 0 || window.unpriced > 0;
    }
    return f;
}

TierFigures tierfigures(const CheckReport& r, int t, long low, const long sold30[3]) {
    const CheckList& cl = r.lists[t];
    TierFigures f;
    f.offered = cl.codes.present;
    f.unused = cl.count.unused;
    f.used = cl.count.used;
    need(f.counts, cl.codes);
    f.usedids = cl.usedlines;
    need(f.usedcount, cl.used);
    f.sold30 = sold30[t];
    needlogs(f.sales, r.log);
    need(f.lastsmark, cl.codes);
    needlogs(f.lastsmark, r.log);
    if (f.sold30 > 0) f.lasts = f.unused * 30 / f.sold30;
    f.level = stocklevel(f.unused, low);
    return f;
}

}  // namespace

std::vector<std::string> monthnotes(const CheckReport& r, const MonthFigures& mf, int m) {
    std::vector<std::string> notes;
    auto tier = [&](int t) { return tiertext(r.log, r.bbs.altamount, t); };
    for (const CheckUncounted& u : r.uncounted) {
        if (u.year != mf.year || u.month != m + 1) continue;
        long d = u.logged - u.counted;
        notes.push_back(fmtstring("%s: %ld sale%s not counted in profit2.dat, %s reckoned (see the warnings)",
                                  tier(u.tier).c_str(), d, d == 1 ? "" : "s", d == 1 ? "its profit" : "their profit"));
    }
    for (const CheckOvercounted& o : r.overcounted) {
        if (o.year != mf.year || o.month != m + 1) continue;
        long d = o.counted - o.logged;
        notes.push_back(fmtstring("%s: profit2.dat counts %ld sale%s the logs do not hold", tier(o.tier).c_str(), d,
                                  d == 1 ? "" : "s"));
    }
    for (const CheckPercentNote& p : r.percentnotes) {
        if (p.year != mf.year || p.month != m + 1) continue;
        notes.push_back(fmtstring("%s: the percentage changed after the sales: $%.2f profit recorded of $%.2f, where "
                                  "%d %% leaves $%.2f",
                                  tier(p.tier).c_str(), p.recorded, p.gross, p.percent,
                                  p.gross * (1.0 - p.percent / 100.0)));
    }
    if (mf.money.twice > 0) {
        notes.push_back(fmtstring("%ld ID%s sold twice, one payment: $%.2f left out", mf.money.twice,
                                  mf.money.twice == 1 ? "" : "s", mf.money.twicegross));
    }
    return notes;
}

StockLevel stocklevel(long unused, long low) {
    if (unused == 0) return StockLevel::NoneLeft;
    if (low >= 0 && unused < low) return StockLevel::RunningOut;
    return low >= 0 ? StockLevel::Enough : StockLevel::InStock;
}

void soldlately(const std::vector<SaleDay>& days, const LocalTime& now, long sold[3]) {
    // Days since 1 March of year 0 in the proleptic Gregorian calendar: only differences count.
    auto daynumber = [](int y, int m, int d) {
        if (m <= 2) y--;
        long era = y / 400, yoe = y - era * 400;
        long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    };
    long today = daynumber(now.year, now.month, now.day);
    for (int t = 0; t < 3; t++) sold[t] = 0;
    for (const SaleDay& d : days) {
        long age = today - daynumber(d.year, d.month, d.day);
        if (age < 0 || age >= 30) continue;
        for (int t = 0; t < 3; t++) sold[t] += d.sold[t];
    }
}

Figures checkfigures(const CheckReport& r, const LocalTime& now, long low) {
    Figures f;
    f.money = moneyfigures(r, now);
    long sold30[3];
    soldlately(r.log.saledays, now, sold30);
    for (int t = 0; t < 3; t++) f.tiers[t] = tierfigures(r, t, low, sold30);
    f.validated = r.log.validated;
    f.nooption = r.log.nooption;
    f.notvalid = r.log.notvalid;
    needlogs(f.entries, r.log);
    f.toserve = static_cast<long>(r.toserve.size()) + r.unloggedtotal;
    needlogs(f.serve, r.log);
    for (const CheckList& cl : r.lists) need(f.serve, cl.used);
    need(f.serve, r.served.file);
    if (!r.bbs.ctrldir.empty()) need(f.serve, r.bbs.nodes);
    f.warnings = warningtotal(r.warnings);
    f.entriesfound = r.unlogged.empty() && r.straymarks.empty() && r.duplicates.empty() && r.skipped.empty();
    f.nothingresold = r.resold.empty();
    return f;
}
