// chart, monthtable, alltime: the page's sales parts, the chart drawn from the log's
// series and the rest from profit2.dat's money figures. Each figure has a stable id (c-m03-now-t1, m03-gross, t2-count) for a program
// to read.
#include "check/htmlsales.h"

#include <cmath>

#include "check/htmltext.h"
#include "check/texts.h"
#include "platform/fileinfo.h"

namespace {

std::string key(int tier) { return fmtstring("t%d", tier + 1); }

const char* const kTierClass[3] = {"b1", "b2", "b3"};

// A whole number of dollars as the scale shows it: $0, $500, $1,500.
std::string dollars(long v) {
    std::string m = money(static_cast<double>(v));
    return m.substr(0, m.size() - 3);  // without the cents
}

// What one bar's tier took, for its tooltip: "Dec 2026, $25: 3 IDs, $75.00".
std::string bartitle(const CheckReport& r, const SalesMonth& sm, int t) {
    std::string title = fmtstring("%s %d, %s: %ld ID%s, %s", kMonthNames[sm.month - 1], sm.year,
                                  tiername(r, t).c_str(), sm.sold[t], sm.sold[t] == 1 ? "" : "s",
                                  money(sm.gross[t]).c_str());
    if (sm.unpriced[t] > 0) title += fmtstring(" (%ld of them of an amount the log does not name)", sm.unpriced[t]);
    return title;
}

// One bar: the month's three tiers stacked in dollars from the base up, or "no record"
// written up the bar's place when the logs do not reach back to the month.
void bar(std::string& out, const CheckReport& r, const SalesMonth& sm, const char* which, double x, double w,
         double base, double perdollar) {
    if (!sm.recorded) {
        add(out, "<text id=\"c-m%02d-%s-none\" class=\"norecord\" x=\"%.1f\" y=\"%.1f\" "
                 "transform=\"rotate(-90 %.1f %.1f)\">no record<title>%s %d: no record (the log does not reach back "
                 "to it)</title></text>\n",
            sm.month, which, x + w / 2 + 2.5, base - 3, x + w / 2 + 2.5, base - 3, kMonthNames[sm.month - 1], sm.year);
        return;
    }
    bool before = which[0] == 'b';
    for (int t = 0; t < 3; t++) {
        double h = sm.gross[t] * perdollar;
        add(out, "<rect id=\"c-m%02d-%s-t%d\" class=\"%s%s\" x=\"%.1f\" y=\"%.2f\" width=\"%.1f\" height=\"%.2f\">"
                 "<title>%s%s</title></rect>\n",
            sm.month, which, t + 1, kTierClass[t], before ? " before" : "", x, base - h, w, h,
            htmlescape(bartitle(r, sm, t)).c_str(), sm.partial ? " (the log begins within the month)" : "");
        base -= h;
    }
}

// The last 12 months in one SVG, oldest month first: per month two bars, the month itself
// and the same month a year before, each with the three tiers stacked in dollars, the
// dollars each [VALIDATED] entry of the logs names. The scale's ticks are whole dollars.
void chart(std::string& out, const CheckReport& r, const Figures& f) {
    const SalesChart& c = f.chart;
    const double left = 44.0, top = 10.0, plot = 150.0, width = 360.0, slot = (width - left - 2.0) / 12.0;
    const double barw = (slot - 5.0) / 2.0;
    double max = 0;
    for (int i = 0; i < 12; i++) {
        for (const SalesMonth* sm : {&c.now[i], &c.before[i]}) {
            double sum = sm->gross[0] + sm->gross[1] + sm->gross[2];
            max = sum > max ? sum : max;
        }
    }
    std::vector<long> ticks = charticks(max);
    double perdollar = ticks.back() > 0 ? plot / static_cast<double>(ticks.back()) : 0.0;
    add(out, "<svg id=\"chart\" class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" "
             "role=\"img\" aria-label=\"Dollars taken per month, this year and the year before\">\n",
        width, top + plot + 34);
    for (long t : ticks) {
        double y = top + plot - t * perdollar;
        add(out, "<line x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\" class=\"%s\"/>"
                 "<text x=\"%.0f\" y=\"%.2f\" class=\"scale\">%s</text>\n",
            left, y, width - 2, y, t == 0 ? "axis" : "grid", left - 3, y + 4, dollars(t).c_str());
    }
    for (int i = 0; i < 12; i++) {
        double gx = left + slot * i + 2.0;
        bar(out, r, c.now[i], "now", gx, barw, top + plot, perdollar);
        bar(out, r, c.before[i], "before", gx + barw + 1.0, barw, top + plot, perdollar);
        add(out, "<text x=\"%.1f\" y=\"%.0f\" class=\"month\">%s</text>\n", gx + barw + 0.5, top + plot + 14,
            kMonthNames[c.now[i].month - 1]);
        if (i == 0 || c.now[i].month == 1) {
            add(out, "<text x=\"%.1f\" y=\"%.0f\" class=\"month year\">%d</text>\n", gx + barw + 0.5,
                top + plot + 28, c.now[i].year);
        }
    }
    add(out, "</svg>\n<p class=\"legend\">");
    for (int t = 0; t < 3; t++) {
        add(out, "<span><i class=\"sw %s\"></i>%s</span> ", kTierClass[t], htmlescape(tiername(r, t)).c_str());
    }
    add(out, "<span>left bar: the month; <i class=\"sw b1 before\"></i>pale right bar: the same month a year "
             "before</span> <span>in dollars, the IDs in each bar&#39;s tooltip</span></p>\n");
    if (!c.mark.complete()) {
        add(out, "<p class=\"warn\" id=\"chart-incomplete\">Not every sale is in the chart: %s could not be read."
                 "</p>\n",
            htmlescape(unreadnames(c.mark)).c_str());
    }
    if (c.firstday.year == 0) {
        add(out, "<p class=\"note\" id=\"chart-first\">No record: the validation log holds no entry.</p>\n");
    } else if (!c.before[0].recorded) {
        add(out, "<p class=\"note\" id=\"chart-first\">The validation log begins on %s %d %d: no record before it.</p>\n",
            kMonthNames[c.firstday.month - 1], c.firstday.day, c.firstday.year);
    }
}

// Each month entry in the order of the chart, with the year of its figures: the entry's
// own, or the window's where the logs hold sales of it that the entry never counted. The
// notes say where the figures are not all profit2.dat's.
void monthtable(std::string& out, const CheckReport& r, const Figures& f, const LocalTime& now) {
    add(out, "<div class=\"wide\"><table id=\"months\"><thead><tr><th>Month</th><th>Year</th>");
    for (int t = 0; t < 3; t++) add(out, "<th>%s</th>", htmlescape(tiername(r, t)).c_str());
    add(out, "<th>Gross</th><th class=\"opt\">Billing share</th><th>Profit</th><th>Notes</th></tr></thead><tbody>\n");
    for (int i = 0; i < 12; i++) {
        int m = (now.month + i) % 12;
        const MonthFigures& mf = f.money.months[m];
        const Money& mo = mf.money;
        bool current = mf.year == mf.window;
        std::string year = fmtstring("<span id=\"m%02d-year\">%d</span>", m + 1, mf.year);
        if (mf.year != mf.held) year += fmtstring(" <span class=\"period\">(the entry holds %d)</span>", mf.held);
        add(out, "<tr%s><td>%s</td><td id=\"m%02d-held\" data-held=\"%d\">%s</td>", current ? "" : " class=\"old\"",
            kMonthNames[m], m + 1, mf.held, year.c_str());
        for (int t = 0; t < 3; t++) add(out, "<td class=\"num\" id=\"t%d-m%02d-sold\">%ld</td>", t + 1, m + 1, mf.paid[t]);
        std::vector<std::string> notes = monthnotes(r, mf, m);
        std::string words;
        for (const std::string& n : notes) words += (words.empty() ? "" : "<br>") + htmlescape(n);
        add(out, "<td class=\"num\" id=\"m%02d-gross\">%s</td><td class=\"num opt\" id=\"m%02d-share\">%s</td>"
                 "<td class=\"num\" id=\"m%02d-profit\">%s</td><td class=\"monthnote\" id=\"m%02d-notes\">%s</td></tr>\n",
            m + 1, moneycell(mo.gross, mo.unpriced).c_str(), m + 1, moneycell(mo.share, mo.unpriced).c_str(), m + 1,
            money(mo.profit).c_str(), m + 1, words.c_str());
    }
    add(out, "</tbody></table></div>\n<p class=\"note\">The door keeps one entry per month and starts it afresh at "
             "the month's first sale of a new year; an entry holding an older year (shaded) is not in the last 12 "
             "months. IDs, gross and share are the logs' sales, each at the amount its entry names (a sale the logs "
             "lack, at the tier's price); profit is what profit2.dat recorded, and for a sale it did not count what "
             "the month's percentage leaves; the share is gross less profit. The second sale of an ID is left "
             "out: the billing service paid for it once.</p>\n");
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
            user = pagetext(tp.lastuser.c_str());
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

}  // namespace

std::vector<long> charticks(double max) {
    if (!(max > 0)) return {0};
    long top = static_cast<long>(std::ceil(max));
    // The smallest step of 1, 2 or 5 times a power of ten that reaches the top in at most
    // four steps.
    for (long power = 1;; power *= 10) {
        for (long m : {1L, 2L, 5L}) {
            long step = m * power, n = (top + step - 1) / step;
            if (n > 4) continue;
            std::vector<long> ticks;
            for (long i = 0; i <= n; i++) ticks.push_back(i * step);
            return ticks;
        }
    }
}

void salessections(std::string& out, const CheckReport& r, const Figures& f, const LocalTime& now) {
    add(out, "<h2>Sales per month</h2>\n");
    chart(out, r, f);
    if (!f.money.known) return;  // the headline says why
    monthtable(out, r, f, now);
    add(out, "<h2>All time</h2>\n");
    alltime(out, r);
}

