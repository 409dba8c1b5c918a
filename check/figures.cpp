// checkfigures: the headline figures from the report's facts and findings, the same for
// the listing and the page.
#include "check/figures.h"


namespace {

void need(Completeness& c, const FileState& s) {
    c.needs.push_back(s.name);
    if (unread(s)) c.unread.push_back(s.name);
}

void needlogs(Completeness& c, const CheckLog& log) {
    for (const FileState& s : log.files) need(c, s);
}

// An ID's price in dollars; 0 for the alternate tier when its amount is not known.
double price(int altamount, int tier) {
    static const double fixed[2] = {10.0, 25.0};
    return tier < 2 ? fixed[tier] : altamount > 0 ? altamount : 0.0;
}

void addmonth(Money& f, const MonthProfit& mp, double p) {
    f.sold += mp.redeemed;
    f.profit += mp.profit;
    if (p == 0.0) {
        f.unpriced += mp.redeemed;
        return;
    }
    double gross = mp.redeemed * p;
    f.gross += gross;
    f.share += gross * mp.percent / 100.0;
}

// The year of month m (0 for January) within the last 12 months, which end with this
// month: this year up to this month, last year after it.
int windowyear(const LocalTime& now, int m) { return m <= now.month - 1 ? now.year : now.year - 1; }

MoneyFigures moneyfigures(const CheckReport& r, const LocalTime& now) {
    MoneyFigures f;
    need(f.mark, r.profit.file);
    f.known = r.profit.file.present && r.profit.file.readable && r.profit.whole;
    if (!f.known) return f;
    const ProfitRecord& rec = r.profit.record;
    int cur = now.month - 1;
    Money alt;  // the alternate tier's, all months: the asterisks of the headline and the month table
    for (int m = 0; m < 12; m++) {
        MonthFigures& mf = f.months[m];
        // The $10 entry's year: the one the door compares before it starts a month afresh
        // for all three tiers at once.
        mf.held = rec.tiers[0].months[m].year;
        mf.window = windowyear(now, m);
        for (int t = 0; t < 3; t++) {
            const MonthProfit& mp = rec.tiers[t].months[m];
            double p = price(r.bbs.altamount, t);
            mf.sold[t] = mp.redeemed;
            addmonth(mf.money, mp, p);
            if (m == cur && mf.held == now.year) addmonth(f.month, mp, p);
            if (mf.held == now.year) addmonth(f.year, mp, p);
            if (mf.held == mf.window) addmonth(f.last12, mp, p);
        }
        addmonth(alt, rec.tiers[2].months[m], price(r.bbs.altamount, 2));
    }
    f.altunpriced = alt.unpriced > 0;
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
