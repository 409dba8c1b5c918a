// chart, monthtable, alltime: the page's parts on profit2.dat, drawn from the money
// figures. Each figure has a stable id (c-m03-now-t1, m03-gross, t2-count) for a program
// to read.
#include "check/htmlsales.h"

#include "check/htmltext.h"
#include "check/texts.h"
#include "platform/fileinfo.h"

namespace {

std::string key(int tier) { return fmtstring("t%d", tier + 1); }

const char* const kTierClass[3] = {"b1", "b2", "b3"};

// The last 12 months in one SVG, oldest month first: per month two bars, the month
// itself and the same month a year before, each with the three tiers stacked. The
// profit file keeps one entry per calendar month, so of the two bars only the one of
// the year the entry holds has figures; an entry older still draws neither.
void chart(std::string& out, const CheckReport& r, const Figures& f, const LocalTime& now) {
    const double left = 30.0, top = 10.0, plot = 150.0, width = 360.0, slot = (width - left - 2.0) / 12.0;
    const double bar = (slot - 5.0) / 2.0;
    long value[12][2][3] = {};  // [month][0: this window, 1: the year before][tier]
    long max = 0;
    for (int m = 0; m < 12; m++) {
        const MonthFigures& mf = f.money.months[m];
        int which = mf.held == mf.window ? 0 : mf.held == mf.window - 1 ? 1 : -1;
        if (which < 0) continue;
        long sum = 0;
        for (int t = 0; t < 3; t++) {
            value[m][which][t] = mf.sold[t] > 0 ? mf.sold[t] : 0;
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
        int m = (now.month + i) % 12;  // the month after this one a year ago first
        double gx = left + slot * i + 2.0;
        for (int which = 0; which < 2; which++) {
            double bx = gx + which * (bar + 1.0), base = top + plot;
            int year = f.money.months[m].window - which;
            for (int t = 0; t < 3; t++) {
                double h = max > 0 ? value[m][which][t] * plot / static_cast<double>(max) : 0.0;
                add(out, "<rect id=\"c-m%02d-%s-t%d\" class=\"%s%s\" x=\"%.1f\" y=\"%.2f\" width=\"%.1f\" height=\"%.2f\">"
                         "<title>%s %d, %s: %ld IDs</title></rect>\n",
                    m + 1, which == 0 ? "now" : "before", t + 1, kTierClass[t], which == 0 ? "" : " before", bx,
                    base - h, bar, h, kMonthNames[m], year, htmlescape(tiername(r, t)).c_str(), value[m][which][t]);
                base -= h;
            }
        }
        add(out, "<text x=\"%.1f\" y=\"%.0f\" class=\"month\">%s</text>\n", gx + bar + 0.5, top + plot + 14,
            kMonthNames[m]);
        if (i == 0 || m == 0) {
            add(out, "<text x=\"%.1f\" y=\"%.0f\" class=\"month year\">%d</text>\n", gx + bar + 0.5, top + plot + 28,
                f.money.months[m].window);
        }
    }
    add(out, "</svg>\n<p class=\"legend\">");
    for (int t = 0; t < 3; t++) {
        add(out, "<span><i class=\"sw %s\"></i>%s</span> ", kTierClass[t], htmlescape(tiername(r, t)).c_str());
    }
    add(out, "<span>left bar: the month; <i class=\"sw b1 before\"></i>pale right bar: the year before</span></p>\n");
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

void salessections(std::string& out, const CheckReport& r, const Figures& f, const LocalTime& now) {
    if (!f.money.known) return;  // said in the headline
    add(out, "<h2>IDs sold per month</h2>\n");
    chart(out, r, f, now);
    monthtable(out, r, f, now);
    add(out, "<h2>All time</h2>\n");
    alltime(out, r);
}

