// htmlpage: the business at a glance for the sysop's web server. First the headline
// (whether a caller who pays can end worse off when the days end, this month, this
// year and the last 12 months in money, the stock per tier and how long it lasts, the
// callers to serve), then one chart of the last 12 months with the tiers stacked
// beside the year before, and the detail: the months, all-time totals, code lists, the
// last log entries, findings and warnings. Each figure has a stable id
// (head-year-profit, t2-days, c-m03-now-t1) for a program to read.
#include "check/htmlpage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "check/checkread.h"
#include "check/events.h"
#include "platform/fileinfo.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Append a formatted piece of any length.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    out += vfmtstring(format, ap);
    va_end(ap);
}

// A text from a door file as page text: ^A codes dropped, control bytes spelt out, then
// escaped for HTML.
std::string text(const std::string& raw) { return htmlescape(shown(raw)); }

// The id prefix of a tier: t1, t2, t3.
std::string key(int tier) { return fmtstring("t%d", tier + 1); }

// The tier's name as the door shows it: $10, $25 and "$" with the alternate amount.
std::string tiername(const CheckReport& r, int tier) {
    if (tier == 0) return "$10";
    if (tier == 1) return "$25";
    return r.altamount > 0 ? fmtstring("$%d", r.altamount) : std::string("the alternate amount");
}

// An ID's price in dollars; 0 for the alternate tier when its amount is not known.
double price(const CheckReport& r, int tier) {
    static const double fixed[2] = {10.0, 25.0};
    return tier < 2 ? fixed[tier] : r.altamount > 0 ? r.altamount : 0.0;
}

// Dollars with cents and a comma every three digits: $1,234.50.
std::string money(double v) {
    long long cents = std::llround(v * 100.0);
    bool negative = cents < 0;
    if (negative) cents = -cents;
    std::string digits = fmtstring("%lld", cents / 100), whole;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) whole += ',';
        whole += digits[i];
    }
    return fmtstring("%s$%s.%02lld", negative ? "-" : "", whole.c_str(), cents % 100);
}

// The year a month entry holds: the $10 entry's, the one the door compares before it
// starts a month afresh for all three tiers at once.
int slotyear(const ProfitRecord& rec, int m) { return rec.tiers[0].months[m].year; }

// The year of month m within the last 12 months, which end with this month: this
// year up to this month, last year after it.
int windowyear(const PageExtras& x, int m) { return m <= x.now.month - 1 ? x.now.year : x.now.year - 1; }

// Sold, gross, the billing service's share and profit of a period. Gross is IDs x
// price; the share is the month's percent of it; profit is the door's own figure,
// what was left of each sale. An alternate-tier sale of an unknown amount adds to sold
// and profit only, and is counted in unpriced.
struct Figures {
    long sold = 0;
    double gross = 0.0, share = 0.0, profit = 0.0;
    long unpriced = 0;
};

void addmonth(Figures& f, const CheckReport& r, int m, int tier) {
    const MonthProfit& mp = r.profit.record.tiers[tier].months[m];
    f.sold += mp.redeemed;
    f.profit += mp.profit;
    double p = price(r, tier);
    if (p == 0.0) {
        f.unpriced += mp.redeemed;
        return;
    }
    double gross = mp.redeemed * p;
    f.gross += gross;
    f.share += gross * mp.percent / 100.0;
}

// Why a file that is there could not be read, as page text.
std::string unreadtext(const CheckReport& r, const std::string& file) {
    auto it = r.unreadable.find(file);
    return htmlescape("cannot read " + file + ": " + (it == r.unreadable.end() ? "see the warnings" : it->second));
}

// Why profit2.dat gives no figures, or empty when it does.
std::string profitproblem(const CheckReport& r) {
    const CheckProfit& p = r.profit;
    if (!p.present) return "profit2.dat is missing: the door makes it at its next start.";
    if (!p.readable) return unreadtext(r, "profit2.dat") + ".";
    if (!p.whole) return fmtstring("profit2.dat is %ld bytes long, not %ld: its figures cannot be read.", p.length,
                                   kProfitSize);
    return "";
}

// A money cell; an asterisk when the alternate tier's sales are left out of it.
std::string moneycell(double v, long unpriced) {
    return money(v) + (unpriced > 0 ? "<a href=\"#alt-unknown\" class=\"star\">*</a>" : "");
}

void moneyrow(std::string& out, const char* id, const std::string& label, const std::string& when, const Figures& f) {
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

void moneyheadline(std::string& out, const CheckReport& r, const PageExtras& x) {
    std::string problem = profitproblem(r);
    if (!problem.empty()) {
        add(out, "<p class=\"warn\" id=\"profit-missing\">%s</p>\n", problem.c_str());
        return;
    }
    const ProfitRecord& rec = r.profit.record;
    int cur = x.now.month - 1;
    Figures month, year, last12;
    for (int m = 0; m < 12; m++) {
        for (int t = 0; t < 3; t++) {
            if (m == cur && slotyear(rec, m) == x.now.year) addmonth(month, r, m, t);
            if (slotyear(rec, m) == x.now.year) addmonth(year, r, m, t);
            if (slotyear(rec, m) == windowyear(x, m)) addmonth(last12, r, m, t);
        }
    }
    add(out, "<table class=\"head\" id=\"money\"><thead><tr><th></th><th>IDs sold</th><th>Gross</th>"
             "<th>Billing share</th><th>Profit</th></tr></thead><tbody>\n");
    moneyrow(out, "month", "This month", fmtstring("%s %d", kMonths[cur], x.now.year), month);
    moneyrow(out, "year", "This year", fmtstring("%d", x.now.year), year);
    int first = (cur + 1) % 12;
    std::string from = windowyear(x, first) == x.now.year ? std::string(kMonths[first])
                                                           : fmtstring("%s %d", kMonths[first], windowyear(x, first));
    moneyrow(out, "last12", "Last 12 months", fmtstring("%s&ndash;%s %d", from.c_str(), kMonths[cur], x.now.year),
             last12);
    add(out, "</tbody></table>\n");
    Figures all;
    for (int m = 0; m < 12; m++) addmonth(all, r, m, 2);
    if (all.unpriced > 0) {  // the asterisks of the headline and the month table
        add(out, "<p class=\"note\" id=\"alt-unknown\">* Without the IDs of the alternate amount (unknown: give "
                 "--amount N): their profit is counted, their gross and share are not.</p>\n");
    }
}

void stockheadline(std::string& out, const CheckReport& r, const PageExtras& x) {
    add(out, "<h3>ID stock</h3>\n<table class=\"head\" id=\"stock\"><thead><tr><th>Tier</th><th>Unused</th><th>Sold in 30 days</th>"
             "<th>Lasts</th><th>Status</th></tr></thead><tbody>\n");
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        std::string k = key(t);
        std::string name = htmlescape(tiername(r, t));
        if (!cl.present || !cl.readable) {
            std::string why = cl.present ? unreadtext(r, cl.codes) : "no code list: the tier is not offered";
            add(out, "<tr><td>%s</td><td class=\"num\" id=\"%s-unused\">-</td><td class=\"num\" id=\"%s-sold30\">%ld</td>"
                     "<td id=\"%s-days\">-</td><td class=\"%s\" id=\"%s-stock\">%s</td></tr>\n",
                name.c_str(), k.c_str(), k.c_str(), x.sold30[t], k.c_str(), cl.present ? "warn" : "note", k.c_str(),
                why.c_str());
            continue;
        }
        std::string lasts = "no sales in 30 days";
        if (x.sold30[t] > 0) {
            long days = cl.count.unused * 30 / x.sold30[t];
            lasts = days == 0 ? std::string("less than a day") : fmtstring("%ld day%s", days, days == 1 ? "" : "s");
        }
        std::string status = "in stock";
        const char* cls = "ok";
        if (cl.count.unused == 0) {
            status = "none left";
            cls = "warn";
        } else if (x.low >= 0 && cl.count.unused < x.low) {
            status = fmtstring("running out: under %ld", x.low);
            cls = "warn";
        } else if (x.low >= 0) {
            status = "enough";
        }
        add(out, "<tr><td>%s</td><td class=\"num\" id=\"%s-unused\">%ld</td><td class=\"num\" id=\"%s-sold30\">%ld</td>"
                 "<td class=\"num\" id=\"%s-days\">%s</td><td class=\"%s\" id=\"%s-stock\">%s</td></tr>\n",
            name.c_str(), k.c_str(), cl.count.unused, k.c_str(), x.sold30[t], k.c_str(), lasts.c_str(), cls, k.c_str(),
            status.c_str());
    }
    add(out, "</tbody></table>\n");
}

void serveheadline(std::string& out, const CheckReport& r) {
    size_t n = r.toserve.size() + r.unlogged.size();
    add(out, "<h3 id=\"serve\">Callers to serve: <span id=\"serve-count\">%d</span></h3>\n", static_cast<int>(n));
    if (n == 0) add(out, "<p id=\"serve-none\">Nobody waits to be served.</p>\n");
    if (!r.toserve.empty()) {
        add(out, "<p class=\"note\">Paid, and the door could not give them their option: serve them by hand.</p>"
                 "<ul id=\"toserve\">\n");
        for (const CheckServe& s : r.toserve) {
            add(out, "<li><span class=\"caller\">%s</span>, ID <span class=\"id\">%s</span>, %s, %s "
                     "<span class=\"where\">(%s line %ld)</span></li>\n",
                text(s.name).c_str(), text(s.id).c_str(), text(s.tiertext).c_str(), text(s.when).c_str(),
                htmlescape(s.file).c_str(), s.line);
        }
        add(out, "</ul>\n");
    }
    if (!r.unlogged.empty()) {
        add(out, "<p class=\"note\">Taken without a log entry: check the account and serve the caller by hand only "
                 "if it lacks the change.</p><ul id=\"unlogged\">\n");
        for (const CheckUnlogged& u : r.unlogged) {
            add(out, "<li>ID <span class=\"id\">%s</span>, %s line %d</li>\n", text(u.id).c_str(),
                htmlescape(u.file).c_str(), u.line);
        }
        add(out, "</ul>\n");
    }
    if (!r.inprogress.empty()) {
        add(out, "<h3>In progress: a door may still serve them</h3><ul id=\"inprogress\">\n");
        for (const CheckInProgress& p : r.inprogress) {
            // Node 0: several running doors could each be the one.
            std::string where = p.node > 0 ? fmtstring("on node %d", p.node) : std::string("on one of several nodes");
            add(out, "<li>ID <span class=\"id\">%s</span> %s since %s <span class=\"where\">(%s line %ld)"
                     "</span></li>\n",
                text(p.id).c_str(), where.c_str(), text(p.since).c_str(), htmlescape(p.file).c_str(), p.line);
        }
        add(out, "</ul>\n");
    }
}

const char* const kTierClass[3] = {"b1", "b2", "b3"};

// The last 12 months in one SVG, oldest month first: per month two bars, the month
// itself and the same month a year before, each with the three tiers stacked. The
// profit file keeps one entry per calendar month, so of the two bars only the one of
// the year the entry holds has figures; an entry older still draws neither.
void chart(std::string& out, const CheckReport& r, const PageExtras& x) {
    const ProfitRecord& rec = r.profit.record;
    const double left = 30.0, top = 10.0, plot = 150.0, width = 360.0, slot = (width - left - 2.0) / 12.0;
    const double bar = (slot - 5.0) / 2.0;
    long value[12][2][3] = {};  // [month][0: this window, 1: the year before][tier]
    long max = 0;
    for (int m = 0; m < 12; m++) {
        int y = slotyear(rec, m);
        int which = y == windowyear(x, m) ? 0 : y == windowyear(x, m) - 1 ? 1 : -1;
        if (which < 0) continue;
        long sum = 0;
        for (int t = 0; t < 3; t++) {
            value[m][which][t] = rec.tiers[t].months[m].redeemed > 0 ? rec.tiers[t].months[m].redeemed : 0;
            sum += value[m][which][t];
        }
        max = sum > max ? sum : max;
    }
    add(out, "<svg id=\"chart\" class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" "
             "role=\"img\" aria-label=\"IDs sold per month\">\n",
        width, top + plot + 34);
    add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>\n", left, top + plot, width - 2,
        top + plot);
    if (max > 0) {
        add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"grid\"/>"
                 "<text x=\"%.0f\" y=\"%.0f\" class=\"scale\">%ld</text>\n",
            left, top, width - 2, top, left - 3, top + 4, max);
        add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"grid\"/>"
                 "<text x=\"%.0f\" y=\"%.0f\" class=\"scale\">%.0f</text>\n",
            left, top + plot / 2, width - 2, top + plot / 2, left - 3, top + plot / 2 + 4, max / 2.0);
    }
    add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"scale\">0</text>\n", left - 3, top + plot + 4);
    for (int i = 0; i < 12; i++) {
        int m = (x.now.month + i) % 12;  // the month after this one a year ago first
        double gx = left + slot * i + 2.0;
        for (int which = 0; which < 2; which++) {
            double bx = gx + which * (bar + 1.0), base = top + plot;
            int year = windowyear(x, m) - which;
            for (int t = 0; t < 3; t++) {
                double h = max > 0 ? value[m][which][t] * plot / static_cast<double>(max) : 0.0;
                add(out, "<rect id=\"c-m%02d-%s-t%d\" class=\"%s%s\" x=\"%.1f\" y=\"%.2f\" width=\"%.1f\" height=\"%.2f\">"
                         "<title>%s %d, %s: %ld IDs</title></rect>\n",
                    m + 1, which == 0 ? "now" : "before", t + 1, kTierClass[t], which == 0 ? "" : " before", bx,
                    base - h, bar, h, kMonths[m], year, htmlescape(tiername(r, t)).c_str(), value[m][which][t]);
                base -= h;
            }
        }
        add(out, "<text x=\"%.1f\" y=\"%.0f\" class=\"month\">%s</text>\n", gx + bar + 0.5, top + plot + 14,
            kMonths[m]);
        if (i == 0 || m == 0) {
            add(out, "<text x=\"%.1f\" y=\"%.0f\" class=\"month year\">%d</text>\n", gx + bar + 0.5, top + plot + 28,
                windowyear(x, m));
        }
    }
    add(out, "</svg>\n<p class=\"legend\">");
    for (int t = 0; t < 3; t++) {
        add(out, "<span><i class=\"sw %s\"></i>%s</span> ", kTierClass[t], htmlescape(tiername(r, t)).c_str());
    }
    add(out, "<span>left bar: the month; <i class=\"sw b1 before\"></i>pale right bar: the year before</span></p>\n");
}

// Each month entry as it stands, in the order of the chart, with its own year.
void monthtable(std::string& out, const CheckReport& r, const PageExtras& x) {
    const ProfitRecord& rec = r.profit.record;
    add(out, "<div class=\"wide\"><table id=\"months\"><thead><tr><th>Month</th><th>Year held</th>");
    for (int t = 0; t < 3; t++) add(out, "<th>%s</th>", htmlescape(tiername(r, t)).c_str());
    add(out, "<th>Gross</th><th class=\"opt\">Billing share</th><th>Profit</th></tr></thead><tbody>\n");
    for (int i = 0; i < 12; i++) {
        int m = (x.now.month + i) % 12;
        Figures f;
        for (int t = 0; t < 3; t++) addmonth(f, r, m, t);
        bool current = slotyear(rec, m) == windowyear(x, m);
        add(out, "<tr%s><td>%s</td><td id=\"m%02d-held\">%d</td>", current ? "" : " class=\"old\"", kMonths[m], m + 1,
            slotyear(rec, m));
        for (int t = 0; t < 3; t++) {
            add(out, "<td class=\"num\" id=\"t%d-m%02d-sold\">%ld</td>", t + 1, m + 1,
                static_cast<long>(rec.tiers[t].months[m].redeemed));
        }
        add(out, "<td class=\"num\" id=\"m%02d-gross\">%s</td><td class=\"num opt\" id=\"m%02d-share\">%s</td>"
                 "<td class=\"num\" id=\"m%02d-profit\">%s</td></tr>\n",
            m + 1, moneycell(f.gross, f.unpriced).c_str(), m + 1, moneycell(f.share, f.unpriced).c_str(), m + 1,
            money(f.profit).c_str());
    }
    add(out, "</tbody></table></div>\n<p class=\"note\">The door keeps one entry per month and starts it afresh at "
             "the month's first sale of a new year; an entry holding an older year (shaded) is not in the last 12 "
             "months.</p>\n");
}

void alltime(std::string& out, const CheckReport& r) {
    const ProfitRecord& rec = r.profit.record;
    const int32_t counts[3] = {rec.count10, rec.count25, rec.countxx};
    add(out, "<div class=\"wide\"><table id=\"alltime\"><thead><tr><th>Tier</th><th>IDs sold</th><th>Profit</th>"
             "<th>Last buyer</th><th>Last sale</th></tr></thead><tbody>\n");
    for (int t = 0; t < 3; t++) {
        const TierProfit& tp = rec.tiers[t];
        std::string k = key(t);
        std::string user = "-", when = "never sold";
        if (counts[t] > 0) {
            char w[26];
            ctimetext(static_cast<uint32_t>(tp.lastdate), w);
            w[24] = 0;  // the ctime text without its line end
            user = text(tp.lastuser.c_str());
            when = w;
        }
        add(out, "<tr><td>%s</td><td class=\"num\" id=\"%s-count\">%ld</td><td class=\"num\" id=\"%s-profit\">%s</td>"
                 "<td id=\"%s-lastuser\">%s</td><td id=\"%s-lastdate\">%s</td></tr>\n",
            htmlescape(tiername(r, t)).c_str(), k.c_str(), static_cast<long>(counts[t]), k.c_str(),
            money(tp.totalprofit).c_str(), k.c_str(), user.c_str(), k.c_str(), when.c_str());
    }
    add(out, "</tbody><tfoot><tr><th>All tiers</th><th class=\"num\" id=\"total-count\">%ld</th>"
             "<th class=\"num\" id=\"total-profit\">%s</th><th></th><th></th></tr></tfoot></table></div>\n",
        static_cast<long>(rec.grandcount), money(rec.grandprofit).c_str());
}

void salessections(std::string& out, const CheckReport& r, const PageExtras& x) {
    if (!profitproblem(r).empty()) return;  // said in the headline
    add(out, "<h2>IDs sold per month</h2>\n");
    chart(out, r, x);
    monthtable(out, r, x);
    add(out, "<h2>All time</h2>\n");
    alltime(out, r);
}

void codelists(std::string& out, const CheckReport& r) {
    add(out, "<h2>Code lists</h2>\n<table id=\"codelists\"><thead><tr><th>Tier</th><th>Code list</th><th>Unused</th>"
             "<th>Used</th></tr></thead><tbody>\n");
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        std::string k = key(t);
        bool counted = cl.present && cl.readable;
        add(out, "<tr><td>%s</td><td>%s</td><td class=\"num\">%s</td><td class=\"num\" id=\"%s-used\">%s</td></tr>\n",
            htmlescape(tiername(r, t)).c_str(), htmlescape(cl.codes).c_str(),
            counted ? fmtstring("%ld", cl.count.unused).c_str() : "-", k.c_str(),
            counted ? fmtstring("%ld", cl.count.used).c_str() : "-");
    }
    add(out, "</tbody></table>\n");
}

// The kind of a log entry in plain words. A wrong ID is a guess at one; with hacker.cfg
// there the door locks a guesser below sysop level out.
std::string kindwords(const CheckReport& r, const LogEntry& e) {
    if (e.kind == "[NOT VALID]") return r.hacker.present ? "locked out: ID guess" : "wrong ID";
    if (e.kind == "[NO OPTION]") return "paid, no option given";
    return e.special ? "sold, special offer" : "sold";
}

void logsection(std::string& out, const CheckReport& r, const PageExtras& x) {
    add(out, "<h2>Validation log: the last %d entries</h2>\n", static_cast<int>(x.log.size()));
    if (!r.haslog) {
        add(out, "<p id=\"log-missing\">zolp_log.txt is missing: no ID has been entered yet.</p>\n");
        return;
    }
    if (!r.logreadable) {
        add(out, "<p class=\"warn\" id=\"log-unreadable\">%s.</p>\n", unreadtext(r, unreadlog(r).c_str()).c_str());  // the log or a rotation
        return;
    }
    add(out, "<p>All entries: <span id=\"log-validated\">%ld</span> sold, <span id=\"log-nooption\">%ld</span> "
             "paid without an option, <span id=\"log-notvalid\">%ld</span> wrong IDs.</p>\n",
        r.validated, r.nooption, r.notvalid);
    add(out, "<div class=\"wide\"><table id=\"log\"><thead><tr><th>Date and time</th><th>What</th><th>ID</th>"
             "<th>Caller</th><th>Tier</th></tr></thead><tbody>\n");
    // The newest first: the sysop looks for what just happened.
    for (auto e = x.log.rbegin(); e != x.log.rend(); ++e) {
        const char* cls = e->kind == "[NOT VALID]" ? "notvalid" : e->kind == "[NO OPTION]" ? "nooption" : "validated";
        add(out, "<tr class=\"entry %s\"><td class=\"when\">%s</td><td class=\"kind\">%s</td><td class=\"id\">%s</td>"
                 "<td class=\"caller\">%s</td><td class=\"tier\">%s</td></tr>\n",
            cls, text(e->when).c_str(), kindwords(r, *e).c_str(), text(e->id).c_str(), text(e->name).c_str(),
            text(e->tiertext).c_str());
    }
    add(out, "</tbody></table></div>\n");
}

void findingsection(std::string& out, const CheckReport& r) {
    add(out, "<h2>Reconciliation of the ID lists with the log</h2>\n");
    if (r.unlogged.empty() && r.straymarks.empty() && r.duplicates.empty() && r.skipped.empty()) {
        add(out, "<p id=\"reconciled\">Every used ID has its log entry; no ID is listed twice.</p>\n");
    }
    if (!r.unlogged.empty()) {
        add(out, "<p><a href=\"#serve\">%d ID%s taken without a log entry</a>: with the callers to serve above.</p>\n",
            static_cast<int>(r.unlogged.size()), r.unlogged.size() == 1 ? "" : "s");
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
                htmlescape(m.file).c_str(), m.line, text(m.rest).c_str());
        }
        add(out, "</ul>\n");
    }
    if (!r.duplicates.empty()) {
        add(out, "<h3>IDs found twice</h3><ul id=\"duplicates\">\n");
        for (const CheckDuplicate& d : r.duplicates) {
            add(out, "<li>ID <span class=\"id\">%s</span> at %s</li>\n", text(d.id).c_str(),
                htmlescape(d.where).c_str());
        }
        add(out, "</ul>\n");
    }
}

std::string warningtext(size_t n) {
    return n == 0 ? std::string("No warnings") : fmtstring("%d warning%s", static_cast<int>(n), n == 1 ? "" : "s");
}

void warningsection(std::string& out, const CheckReport& r) {
    add(out, "<h2 id=\"warnings-section\">Warnings: <span id=\"warning-count\">%ld</span></h2>\n", warningcount(r));
    if (r.warnings.empty()) return;
    add(out, "<ul id=\"warnings\">\n");
    for (const CheckWarning& w : r.warnings) {
        std::string where = w.line > 0 ? fmtstring("%s:%d", w.file.c_str(), w.line) : w.file;
        // The warnings' texts already come through shown(); they are only escaped here.
        add(out, "<li><span class=\"file\">%s</span>: %s</li>\n", htmlescape(where).c_str(),
            htmlescape(w.text).c_str());
    }
    // Of a kind that came more often than the page lists: the first few, and the count.
    for (const CheckCapped& c : r.capped) {
        if (c.total <= kKeptOfAKind) continue;
        add(out, "<li class=\"more\">... and %ld more of the kind &quot;%s&quot; (%ld in all)</li>\n",
            c.total - kKeptOfAKind, htmlescape(c.kind).c_str(), c.total);
    }
    add(out, "</ul>\n");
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
    ".year{font-weight:bold}"
    ".legend{font-size:.85em}.legend span{margin-right:.8em;white-space:nowrap}"
    ".sw{display:inline-block;width:.8em;height:.8em;margin-right:.25em;vertical-align:-.05em}"
    ".warn{color:#a40000;font-weight:bold}.ok{color:#1a6b1a}.note{font-size:.85em;color:#555}"
    "a.warn{text-decoration:underline}.star{text-decoration:none}"
    "#dir{font-family:monospace;word-break:break-all}"
    "ul{padding-left:1.2em}li{margin:.2em 0}"
    "tr.notvalid td.kind{color:#a40000}tr.nooption td.kind{color:#8a5a00}"
    // A phone: tighter cells, so that the headline fits its width without scrolling.
    "@media (max-width:520px){body{padding:.5em}td,th{padding:.2em .3em}table.head{font-size:.9em}"
    "table.head td.num{font-size:1em}.opt{display:none}}";

}  // namespace

void soldlately(const std::vector<LogEntry>& entries, const LocalTime& now, long sold[3]) {
    // Days since 1 March of year 0 in the proleptic Gregorian calendar: only differences count.
    auto daynumber = [](int y, int m, int d) {
        if (m <= 2) y--;
        long era = y / 400, yoe = y - era * 400;
        long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    };
    long today = daynumber(now.year, now.month, now.day);
    for (int t = 0; t < 3; t++) sold[t] = 0;
    for (const LogEntry& e : entries) {
        if (e.kind != "[VALIDATED]") continue;
        char mon[4] = {0};
        int day = 0, year = 0;
        if (std::sscanf(e.when.c_str(), "%*3s %3s %d %*d:%*d:%*d %d", mon, &day, &year) != 3) continue;
        int month = 0;
        for (int m = 0; m < 12; m++) month = std::strcmp(mon, kMonths[m]) == 0 ? m + 1 : month;
        if (month == 0) continue;
        long age = today - daynumber(year, month, day);
        if (age < 0 || age >= 30) continue;
        sold[e.tiertext == "$10" ? 0 : e.tiertext == "$25" ? 1 : 2]++;
    }
}

std::string htmlescape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string htmlpage(const CheckReport& r, const PageExtras& x) {
    std::string out;
    add(out, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<title>Kivado: the business at a glance</title>\n<style>%s</style></head><body>\n",
        kStyle);
    add(out, "<h1>Kivado: the business at a glance</h1>\n");
    long total = warningcount(r);  // every warning, those counted under their kind too
    std::string count = warningtext(static_cast<size_t>(total));
    add(out, "<p>Door directory <span id=\"dir\">%s</span><br>read <span id=\"generated\">%s</span>. ",
        htmlescape(x.dir).c_str(), htmlescape(x.generated).c_str());
    if (total == 0) {
        add(out, "<span class=\"ok\" id=\"warnings-link\">%s</span>.</p>\n", count.c_str());
    } else {
        add(out, "<a class=\"warn\" id=\"warnings-link\" href=\"#warnings-section\">%s</a>.</p>\n", count.c_str());
    }
    if (r.altamount <= 0) {
        add(out, "<p class=\"note\" id=\"alt-name\">The third tier is the alternate amount (unknown: give --amount N)."
                 "</p>\n");
    }
    expiryheadline(out, r);
    moneyheadline(out, r, x);
    stockheadline(out, r, x);
    serveheadline(out, r);
    salessections(out, r, x);
    codelists(out, r);
    logsection(out, r, x);
    findingsection(out, r);
    warningsection(out, r);
    add(out, "</body></html>\n");
    return out;
}

bool writepage(const std::string& path, const std::string& page, std::string& why) {
    // A name of this run's own beside the page, so that two runs at once never write
    // into the same file, and the rename stays within one file system.
    std::string temp = path + fmtstring(".%ld.tmp", processid());
    FileError e;
    int fd = fileopen(temp.c_str(), FA_WRITE | FA_CREATE | FA_TRUNC, Share::DenyNone, &e);
    if (fd < 0) {
        why = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    bool written = filewrite(fd, page.data(), page.size());
    int err = errno;
    // On disk before the rename: a crash right after it must not leave an empty page.
    bool synced = written && filesync(fd);
    if (written && !synced) err = errno;
    bool closed = filecloseok(fd);
    if (synced && !closed) err = errno;
    if (written && synced && closed && filerename(temp.c_str(), path.c_str())) return true;
    if (written && synced && closed) {
        err = errno;
        why = "cannot rename " + temp + " to " + path + ": " + std::strerror(err);
    } else {
        why = "cannot write " + temp + ": " + std::strerror(err);
    }
    if (!fileremove(temp.c_str())) why += "; the temporary file cannot be removed either: remove it by hand";
    return false;
}

std::string pagefile(const std::string& given) {
    char real[PATH_MAX];
    if (!given.empty() && given.back() == '/') return given + "kivado.html";
    if (realdirectory(given.c_str(), real, sizeof real)) return given + "/kivado.html";
    return given;
}

namespace {

// What the BBS's web server reads from a folder's webctrl.ini: level 90 (the sysop) to
// enter, and Digest login, since the stock server also takes Basic, the password in
// the clear over plain HTTP.
const char* const kWebctrl = "AccessRequirements = level 90\nAuthentication = Digest\n";

// The directory part of an absolute path: everything before its last "/", without
// the slashes that end it ("/" for a file at the top).
std::string folderof(const std::string& path) {
    size_t end = path.find_last_of('/');
    while (end != std::string::npos && end > 0 && path[end - 1] == '/') end--;
    return end == std::string::npos ? std::string(".") : end == 0 ? std::string("/") : path.substr(0, end);
}

// The folder made aside taken away again, after a failure; false when it stays. Its
// webctrl.ini is not there when its own write failed: the removal of the folder tells.
bool removeaside(const std::string& aside) {
    fileremove((aside + "/webctrl.ini").c_str());
    return removedirectory(aside.c_str());
}

}  // namespace

bool pagefolder(const std::string& path, std::string& why) {
    std::string folder = folderof(path);
    char real[PATH_MAX];
    if (realdirectory(folder.c_str(), real, sizeof real)) return true;
    std::string aside = folder + fmtstring(".%ld.tmp", processid());
    if (!makedirectory(aside.c_str())) {
        // Only the page's own folder is made: a path that is wrong higher up is not built.
        why = "cannot create the folder " + folder + ": " +
              (errno == ENOENT ? std::string("the folder it lies in does not exist") : std::strerror(errno));
        return false;
    }
    bool made = writepage(aside + "/webctrl.ini", kWebctrl, why);
    if (!made) why = "cannot make the folder " + folder + ": " + why;
    if (made && renamedirectory(aside.c_str(), folder.c_str())) return true;
    int err = errno;
    if (made) why = "cannot rename " + aside + " to " + folder + ": " + std::strerror(err);
    bool cleaned = removeaside(aside);
    // Made meanwhile, by another run or by the sysop: used as it is, like any folder there.
    if (made && cleaned && (err == EEXIST || err == ENOTEMPTY) && realdirectory(folder.c_str(), real, sizeof real))
        return true;
    if (!cleaned) why += "; the folder " + aside + " cannot be removed either: remove it by hand";
    return false;
}
