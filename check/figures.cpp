// checkfigures: the headline figures from the report's facts and findings, the same for
// the listing and the page.
#include "check/figures.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "check/readlog.h"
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

// Days since 1 March of year 0 in the proleptic Gregorian calendar: only differences count.
long daynumber(int y, int m, int d) {
    if (m <= 2) y--;
    long era = y / 400, yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// The calendar day of a day number (daynumber's inverse).
CalendarDay dayof(long n) {
    long era = n / 146097, doe = n - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    CalendarDay c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
    return c;
}

constexpr long kWindow = 30;  // the days of the recent sales: today and the 29 before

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
    f.known = r.profit.file.present && r.profit.file.readable && r.profit.whole;
    f.thisyear = now.year;
    f.thismonth = now.month;
    if (!f.known) return f;  // no money is shown: nothing else it rests on counts
    needlogs(f.mark, r.log);
    if (!r.activity.file.name.empty()) need(f.mark, r.activity.file);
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

std::string counted(long n, const char* unit) { return fmtstring("%ld %s%s", n, unit, n == 1 ? "" : "s"); }

// The callers the files name, with how long each has waited: the [NO OPTION] entries by
// their time, the changes never applied by their file's last write.
std::vector<WaitingCaller> waitingcallers(const CheckReport& r, const LocalTime& now) {
    std::vector<WaitingCaller> w;
    for (const CheckServe& s : r.toserve) w.push_back({&s, nullptr, s.name, s.tiertext, waitedwords(entryday(s.when), now)});
    for (const NodeFinding& c : r.nodechanges) {
        if (c.kind == NodeFindingKind::CannotTell) continue;
        LogDay day;
        if (c.written > 0) {
            LocalTime lt = localtimeof(static_cast<uint32_t>(c.written));
            day = {lt.year, lt.month, lt.day};
        }
        w.push_back({nullptr, &c, c.caller, "", waitedwords(day, now)});
    }
    return w;
}

// What the node directories add to the callers to serve: their changes, and the nodes
// that could not be looked into, which leave the figure incomplete.
void nodefigures(const CheckReport& r, Figures& f) {
    for (const NodeFinding& c : r.nodechanges) {
        if (c.kind != NodeFindingKind::CannotTell) {
            f.toserve++;
        } else if (c.node > 0) {
            f.serve.needs.push_back(c.path);
            f.serve.unread.push_back(c.path);
        } else {
            f.nodesnotlooked = c.text;
            // node.dab, read well before, failed around the directories.
            if (!r.bbs.ctrldir.empty() && !unread(r.bbs.nodes)) f.serve.unread.push_back(r.bbs.nodes.name);
        }
    }
}

TierFigures tierfigures(const CheckReport& r, int t, long low, const long sold30[3], const LocalTime& now,
                        const LogDay& windowstart) {
    const CheckList& cl = r.lists[t];
    TierFigures f;
    f.offered = cl.codes.present;
    f.unused = cl.count.unused;
    f.used = cl.count.used;
    need(f.counts, cl.codes);
    f.usedids = cl.usedlines;
    need(f.usedcount, cl.used);
    // Sold already is told by every used list (an ID of two tiers) and the logs.
    const CheckStock& st = r.stock[t];
    f.stock = st.stock();
    f.sold = st.sold;
    f.twice = st.twice;
    need(f.stockmark, cl.codes);
    for (const CheckList& other : r.lists) need(f.stockmark, other.used);
    needlogs(f.stockmark, r.log);
    f.sold30 = sold30[t];
    needlogssince(f.sales, r.log, windowstart);
    f.lastsmark = f.stockmark;  // the logs among them
    if (f.sold30 > 0) f.lasts = f.stock * 30 / f.sold30;
    f.level = stocklevel(f.stock, low);
    if (f.offered && f.counts.complete()) {
        f.reorder = reorderday(f.stock, f.sold30, low, now, f.reorderday);
        // Under low already stands whatever a file left out might have sold besides.
        if (f.reorder != ReorderKind::Now && low > 0 && !f.lastsmark.complete()) f.reorder = ReorderKind::Incomplete;
    }
    return f;
}

// Each figure's mark with the figure's name as the front ends show it. A new figure's
// mark belongs here too, so that the banner names the figure when a file it rests on
// could not be read.
std::vector<std::pair<std::string, const Completeness*>> namedmarks(const CheckReport& r, const Figures& f) {
    std::vector<std::pair<std::string, const Completeness*>> marks = {
        {"callers to serve", &f.serve},
        {"the money of this month, this year and the last 12 months", &f.money.mark},
    };
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        if (!cl.codes.present && !cl.used.present) continue;  // a tier not offered shows no figures
        std::string tier = t == 0 ? "$10" : t == 1 ? "$25" : r.bbs.altamount > 0 ? fmtstring("$%d", r.bbs.altamount)
                                                                                  : std::string("alternate-amount");
        const TierFigures& tf = f.tiers[t];
        marks.push_back({"the " + tier + " stock", &tf.stockmark});
        marks.push_back({"the " + tier + " IDs in the used list", &tf.usedcount});
        marks.push_back({tier + " sales in 30 days", &tf.sales});
        marks.push_back({"the days the " + tier + " stock lasts", &tf.lastsmark});
    }
    marks.push_back({"the chart of the last 12 months and the year before", &f.chart.mark});
    marks.push_back({"the log's counts of entries", &f.entries});
    return marks;
}

// The banner's files: each unread file any mark names, and the figures whose marks name it.
std::vector<UnreadFigures> unreadfigures(const CheckReport& r, const Figures& f) {
    std::vector<UnreadFigures> out;
    for (const auto& [name, mark] : namedmarks(r, f)) {
        for (const std::string& file : mark->unread) {
            auto it = std::find_if(out.begin(), out.end(), [&](const UnreadFigures& u) { return u.file == file; });
            if (it == out.end()) it = out.insert(out.end(), UnreadFigures{file, {}});
            it->figures.push_back(name);
        }
    }
    return out;
}

}  // namespace

void needlogssince(Completeness& c, const CheckLog& log, const LogDay& from) {
    long first = daynumber(from.year, from.month, from.day);
    for (size_t i = 0; i < log.files.size(); i++) {
        const LogDay& w = i < log.written.size() ? log.written[i] : LogDay{};
        if (w.year == 0 || daynumber(w.year, w.month, w.day) >= first) need(c, log.files[i]);
    }
}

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

ReorderKind reorderday(long stock, long sold30, long low, const LocalTime& now, CalendarDay& day) {
    if (low <= 0) return ReorderKind::None;  // --low 0 turns the stock warnings off
    if (stock < low) return ReorderKind::Now;
    if (sold30 <= 0) return ReorderKind::None;
    // (stock - low) * 30 / sold30 whole days leave at least low; the day after, fewer.
    long d = (stock - low) * 30 / sold30 + 1;
    day = dayof(daynumber(now.year, now.month, now.day) + d);
    return ReorderKind::On;
}

std::string sold30words(const TierFigures& f) {
    return f.sales.complete() ? fmtstring("%ld", f.sold30) : std::string("incomplete");
}

std::string lastswords(const TierFigures& f) {
    if (!f.lastsmark.complete()) return "incomplete";
    if (f.lasts < 0) return "no sales in 30 days";
    if (f.lasts == 0) return "less than a day";
    return fmtstring("%ld day%s", f.lasts, f.lasts == 1 ? "" : "s");
}

std::string reorderwords(const TierFigures& f) {
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    switch (f.reorder) {
        case ReorderKind::Now:
            return "now";
        case ReorderKind::On:
            return fmtstring("%d %s %d", f.reorderday.day, months[f.reorderday.month - 1], f.reorderday.year);
        case ReorderKind::Incomplete:
            return "incomplete";
        case ReorderKind::None:
            break;
    }
    return "";
}

std::string stockstatus(const TierFigures& f, long low, bool& warns) {
    warns = true;
    // The lines that are not stock first: an ID sold already can be redeemed again, so
    // the list is never in stock while it holds one.
    if (f.sold > 0 || f.twice > 0) {
        std::string s = fmtstring("%ld lines", f.unused);
        if (f.sold > 0) s += fmtstring(", %ld already sold", f.sold);
        if (f.twice > 0) s += fmtstring(", %ld on two lines or more", f.twice);
        if (f.sold > 0 && f.twice > 0) return s + ": mark the sold ones used, remove the second lines";
        return s + (f.sold > 0 ? ": mark them used" : ": remove the second lines");
    }
    if (f.level == StockLevel::NoneLeft) return "none left";
    if (f.level == StockLevel::RunningOut) return fmtstring("running out: under %ld", low);
    if (!f.stockmark.complete()) return "incomplete: cannot read " + joined(f.stockmark.unread, ", ");
    warns = false;
    return f.level == StockLevel::Enough ? "enough" : "in stock";
}

void soldlately(const std::vector<SaleDay>& days, const LocalTime& now, long sold[3]) {
    long today = daynumber(now.year, now.month, now.day);
    for (int t = 0; t < 3; t++) sold[t] = 0;
    for (const SaleDay& d : days) {
        long age = today - daynumber(d.year, d.month, d.day);
        if (age < 0 || age >= kWindow) continue;
        for (int t = 0; t < 3; t++) sold[t] += d.sold[t];
    }
}

Figures checkfigures(const CheckReport& r, const LocalTime& now, long low) {
    Figures f;
    f.low = low;
    f.money = moneyfigures(r, now);
    long sold30[3];
    soldlately(r.log.saledays, now, sold30);
    CalendarDay first = dayof(daynumber(now.year, now.month, now.day) - (kWindow - 1));
    LogDay windowstart{first.year, first.month, first.day};
    for (int t = 0; t < 3; t++) f.tiers[t] = tierfigures(r, t, low, sold30, now, windowstart);
    f.validated = r.log.validated;
    f.nooption = r.log.nooption;
    f.notvalid = r.log.notvalid;
    needlogs(f.entries, r.log);
    f.toserve = static_cast<long>(r.toserve.size()) + r.unloggedtotal;
    needlogs(f.serve, r.log);
    for (const CheckList& cl : r.lists) need(f.serve, cl.used);
    need(f.serve, r.served.file);
    need(f.serve, r.owed.file);
    for (const CheckServe& s : r.toserve) f.owed += s.how == DebtHow::Owed ? 1 : 0;
    if (!r.bbs.ctrldir.empty()) need(f.serve, r.bbs.nodes);
    nodefigures(r, f);
    f.waiting = waitingcallers(r, now);
    f.chart = saleschart(r.log, now);
    f.warnings = warningtotal(r.warnings);
    f.entriesfound = r.unlogged.empty() && r.straymarks.empty() && r.duplicates.empty() && r.skipped.empty();
    f.nothingresold = r.soldagaintotal == 0;
    f.unread = unreadfigures(r, f);
    return f;
}

std::string unreadnames(const Completeness& c) {
    std::string names;
    for (const std::string& n : c.unread) names += (names.empty() ? "" : ", ") + n;
    return names;
}

std::string waitedwords(const LogDay& since, const LocalTime& now) {
    if (since.year == 0) return "";
    long days = daynumber(now.year, now.month, now.day) - daynumber(since.year, since.month, since.day);
    if (days < 0) return "";
    if (days == 0) return "today";
    // Whole months: a month is passed once its day of the month has come again.
    long months = (now.year * 12L + now.month) - (since.year * 12L + since.month) - (now.day < since.day ? 1 : 0);
    if (months < 2) return counted(days, "day");
    if (months < 24) return counted(months, "month");
    return counted(months / 12, "year");
}

SalesChart saleschart(const CheckLog& log, const LocalTime& now) {
    SalesChart c;
    c.firstday = log.firstday;
    auto monthkey = [](int year, int month) { return year * 12L + (month - 1); };
    // The 24 months in a row: the year before's twelve, then the last twelve.
    SalesMonth* row[24];
    for (int i = 0; i < 12; i++) {
        int m = (now.month + i) % 12 + 1;  // the month after this one, a year ago, first
        int y = m <= now.month ? now.year : now.year - 1;
        c.now[i].year = y;
        c.before[i].year = y - 1;
        c.now[i].month = c.before[i].month = m;
        row[i] = &c.before[i];
        row[12 + i] = &c.now[i];
    }
    // A log last written before the 24 months holds none of their sales.
    needlogssince(c.mark, log, LogDay{row[0]->year, row[0]->month, 1});
    long first = c.firstday.year != 0 ? monthkey(c.firstday.year, c.firstday.month) : LONG_MAX;
    long oldest = monthkey(row[0]->year, row[0]->month);
    for (SalesMonth* sm : row) {
        long k = monthkey(sm->year, sm->month);
        sm->recorded = k >= first;
        sm->partial = k == first && c.firstday.day > 1;
    }
    for (const SaleDay& d : log.saledays) {
        long i = monthkey(d.year, d.month) - oldest;
        if (i < 0 || i >= 24) continue;
        SalesMonth& sm = *row[i];
        sm.recorded = true;  // an entry out of order, before the first day, is a record all the same
        // The second sale of an ID took no dollars (one payment): left out, as the money
        // figures leave it out.
        for (int t = 0; t < 3; t++) {
            sm.sold[t] += d.sold[t] - d.again[t];
            sm.gross[t] += d.gross[t] - d.againgross[t];
            sm.unpriced[t] += std::min(d.unpriced[t], d.sold[t] - d.again[t]);
        }
    }
    return c;
}
