// htmlpage: the business at a glance for the sysop's web server: this year's months as
// SVG bar charts beside their figures, totals, stock, log, findings and warnings. Each
// figure has a stable id (t1-m03-sales, total-profit, t2-unused) for a program to read.
#include "check/htmlpage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "check/checkread.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kTierNames[3] = {"$10", "$25", "Alternate amount"};

// Append a formatted piece of any length.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n > 0) {
        size_t at = out.size();
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

// A text from a door file as page text: ^A codes dropped, control bytes spelt out, then
// escaped for HTML.
std::string text(const std::string& raw) { return htmlescape(shown(raw)); }

// The figures of one month of this year for one tier (or, as tier -1, all three).
struct MonthFigures {
    long sales = 0;
    double profit = 0.0;
};

// A month entry counts for this year only when the $10 entry of that month holds this
// year: that is the year the door compares before it starts a month afresh (for all
// three tiers at once) and the year the profit report shows for the month.
MonthFigures monthfigures(const ProfitRecord& rec, int tier, int month, int year) {
    MonthFigures f;
    if (rec.tiers[0].months[month].year != year) return f;
    for (int t = 0; t < 3; t++) {
        if (tier >= 0 && t != tier) continue;
        f.sales += rec.tiers[t].months[month].redeemed;
        f.profit += rec.tiers[t].months[month].profit;
    }
    return f;
}

// The id prefix of a tier: t1, t2, t3, or total for the three together.
std::string key(int tier) { return tier < 0 ? std::string("total") : fmtstring("t%d", tier + 1); }

// A bar chart of twelve values in inline SVG, each bar's height in proportion to the
// largest value (a negative value draws no bar).
void barchart(std::string& out, const std::string& id, const char* what, const double values[12], bool money) {
    const double plot = 110.0, top = 14.0, left = 6.0, slot = 20.0;
    double max = 0.0;
    for (int m = 0; m < 12; m++) max = values[m] > max ? values[m] : max;
    add(out, "<figure class=\"chart\"><figcaption>%s</figcaption>\n", what);
    add(out, "<svg id=\"%s-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" role=\"img\">\n",
        id.c_str(), left * 2 + slot * 12, top + plot + 18);
    add(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"axis\"/>\n", left, top + plot,
        left + slot * 12, top + plot);
    if (money) {
        add(out, "<text x=\"%.0f\" y=\"10\" class=\"scale\">max %.2f</text>\n", left, max);
    } else {
        add(out, "<text x=\"%.0f\" y=\"10\" class=\"scale\">max %.0f</text>\n", left, max);
    }
    for (int m = 0; m < 12; m++) {
        double h = max > 0.0 && values[m] > 0.0 ? values[m] / max * plot : 0.0;
        double x = left + slot * m + 3;
        add(out, "<rect id=\"%s-m%02d-bar\" class=\"bar\" x=\"%.0f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\">",
            id.c_str(), m + 1, x, top + plot - h, slot - 6, h);
        if (money) {
            add(out, "<title>%s: %.2f</title></rect>\n", kMonths[m], values[m]);
        } else {
            add(out, "<title>%s: %.0f</title></rect>\n", kMonths[m], values[m]);
        }
        add(out, "<text x=\"%.0f\" y=\"%.0f\" class=\"month\">%.1s</text>\n", x + (slot - 6) / 2, top + plot + 14,
            kMonths[m]);
    }
    add(out, "</svg></figure>\n");
}

// One tier's (or the total's) year: the sales chart, the profit chart, and the table.
void yearsection(std::string& out, const ProfitRecord& rec, int tier, int year) {
    std::string k = key(tier);
    double sales[12], profit[12];
    long yearsales = 0;
    double yearprofit = 0.0;
    for (int m = 0; m < 12; m++) {
        MonthFigures f = monthfigures(rec, tier, m, year);
        sales[m] = static_cast<double>(f.sales);
        profit[m] = f.profit;
        yearsales += f.sales;
        yearprofit += f.profit;
    }
    add(out, "<section class=\"tier\" id=\"%s-year\"><h3>%s</h3><div class=\"row\">\n", k.c_str(),
        tier < 0 ? "All tiers" : kTierNames[tier]);
    barchart(out, k + "-sales", "IDs sold", sales, false);
    barchart(out, k + "-profit", "Profit", profit, true);
    add(out, "<table class=\"months\"><thead><tr><th>Month</th><th>Sales</th><th>Profit</th></tr></thead><tbody>\n");
    for (int m = 0; m < 12; m++) {
        add(out, "<tr><td>%s</td><td class=\"num\" id=\"%s-m%02d-sales\">%ld</td>"
                 "<td class=\"num\" id=\"%s-m%02d-profit\">%.2f</td></tr>\n",
            kMonths[m], k.c_str(), m + 1, static_cast<long>(sales[m]), k.c_str(), m + 1, profit[m]);
    }
    add(out, "</tbody><tfoot><tr><th>%d</th><th class=\"num\" id=\"%s-year-sales\">%ld</th>"
             "<th class=\"num\" id=\"%s-year-profit\">%.2f</th></tr></tfoot></table>\n",
        year, k.c_str(), yearsales, k.c_str(), yearprofit);
    add(out, "</div></section>\n");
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

void salessections(std::string& out, const CheckReport& r, const PageExtras& x) {
    add(out, "<h2>Sales and profit in %d</h2>\n", x.year);
    std::string problem = profitproblem(r);
    if (!problem.empty()) {
        add(out, "<p class=\"warn\" id=\"profit-missing\">%s</p>\n", problem.c_str());
        return;
    }
    add(out, "<p class=\"note\">A month counts for %d when its entry holds that year; an entry still holding an "
             "earlier year shows 0 here.</p>\n",
        x.year);
    for (int t = 0; t < 3; t++) yearsection(out, r.profit.record, t, x.year);
    yearsection(out, r.profit.record, -1, x.year);

    const ProfitRecord& rec = r.profit.record;
    const int32_t counts[3] = {rec.count10, rec.count25, rec.countxx};
    add(out, "<h2>All time</h2>\n<table id=\"alltime\"><thead><tr><th>Tier</th><th>IDs sold</th><th>Profit</th>"
             "<th>Last buyer</th><th>Last sale</th></tr></thead><tbody>\n");
    for (int t = 0; t < 3; t++) {
        const TierProfit& tp = rec.tiers[t];
        char when[26];
        ctimetext(static_cast<uint32_t>(tp.lastdate), when);
        when[24] = 0;  // the ctime text without its line end
        std::string k = key(t);
        add(out, "<tr><td>%s</td><td class=\"num\" id=\"%s-count\">%ld</td><td class=\"num\" id=\"%s-profit\">%.2f</td>"
                 "<td id=\"%s-lastuser\">%s</td><td id=\"%s-lastdate\">%s</td></tr>\n",
            kTierNames[t], k.c_str(), static_cast<long>(counts[t]), k.c_str(), tp.totalprofit, k.c_str(),
            text(tp.lastuser.c_str()).c_str(), k.c_str(), when);
    }
    add(out, "</tbody><tfoot><tr><th>All tiers</th><th class=\"num\" id=\"total-count\">%ld</th>"
             "<th class=\"num\" id=\"total-profit\">%.2f</th><th></th><th></th></tr></tfoot></table>\n",
        static_cast<long>(rec.grandcount), rec.grandprofit);
}

void stocksection(std::string& out, const CheckReport& r, const PageExtras& x) {
    add(out, "<h2>ID stock</h2>\n<table id=\"stock\"><thead><tr><th>Tier</th><th>Code list</th><th>Unused</th>"
             "<th>Used</th><th>Status</th></tr></thead><tbody>\n");
    for (const CheckList& cl : r.lists) {
        std::string k = key(cl.tier - 1);
        const char* name = kTierNames[cl.tier - 1];
        if (!cl.present) {
            add(out, "<tr><td>%s</td><td>%s</td><td class=\"num\" id=\"%s-unused\">-</td><td class=\"num\" "
                     "id=\"%s-used\">-</td><td id=\"%s-stock\">no code list: the tier is not offered</td></tr>\n",
                name, cl.codes.c_str(), k.c_str(), k.c_str(), k.c_str());
            continue;
        }
        if (!cl.readable) {
            add(out, "<tr><td>%s</td><td>%s</td><td class=\"num\" id=\"%s-unused\">-</td><td class=\"num\" "
                     "id=\"%s-used\">-</td><td class=\"warn\" id=\"%s-stock\">%s</td></tr>\n",
                name, cl.codes.c_str(), k.c_str(), k.c_str(), k.c_str(), unreadtext(r, cl.codes).c_str());
            continue;
        }
        std::string status = "enough";
        const char* cls = "ok";
        if (cl.count.unused == 0) {
            status = "none left";
            cls = "warn";
        } else if (cl.count.unused < x.low) {
            status = fmtstring("running out: fewer than %ld", x.low);
            cls = "warn";
        }
        add(out, "<tr><td>%s</td><td>%s</td><td class=\"num\" id=\"%s-unused\">%ld</td>"
                 "<td class=\"num\" id=\"%s-used\">%ld</td><td class=\"%s\" id=\"%s-stock\">%s</td></tr>\n",
            name, cl.codes.c_str(), k.c_str(), cl.count.unused, k.c_str(), cl.count.used, cls, k.c_str(),
            status.c_str());
    }
    add(out, "</tbody></table>\n");
}

const char* kindwords(const LogEntry& e) {
    if (e.kind == "[NOT VALID]") return "not valid";
    if (e.kind == "[NO OPTION]") return "no option";
    return e.special ? "validated, special offer" : "validated";
}

void logsection(std::string& out, const CheckReport& r, const PageExtras& x) {
    add(out, "<h2>Validation log: the last %d entries</h2>\n", static_cast<int>(x.log.size()));
    if (!r.haslog) {
        add(out, "<p id=\"log-missing\">zolp_log.txt is missing: no ID has been entered yet.</p>\n");
        return;
    }
    if (!r.logreadable) {
        add(out, "<p class=\"warn\" id=\"log-unreadable\">%s.</p>\n", unreadtext(r, "zolp_log.txt").c_str());
        return;
    }
    add(out, "<p>All entries: <span id=\"log-validated\">%ld</span> validated, <span id=\"log-nooption\">%ld</span> "
             "without an option, <span id=\"log-notvalid\">%ld</span> not valid.</p>\n",
        r.validated, r.nooption, r.notvalid);
    add(out, "<table id=\"log\"><thead><tr><th>Date and time</th><th>Kind</th><th>ID</th><th>Caller</th>"
             "<th>Tier</th></tr></thead><tbody>\n");
    // The newest first: the sysop looks for what just happened.
    for (auto e = x.log.rbegin(); e != x.log.rend(); ++e) {
        const char* cls = e->kind == "[NOT VALID]" ? "notvalid" : e->kind == "[NO OPTION]" ? "nooption" : "validated";
        add(out, "<tr class=\"entry %s\"><td class=\"when\">%s</td><td class=\"kind\">%s</td><td class=\"id\">%s</td>"
                 "<td class=\"caller\">%s</td><td class=\"tier\">%s</td></tr>\n",
            cls, text(e->when).c_str(), kindwords(*e), text(e->id).c_str(), text(e->name).c_str(),
            text(e->tiertext).c_str());
    }
    add(out, "</tbody></table>\n");
}

void findingsection(std::string& out, const CheckReport& r) {
    add(out, "<h2>Reconciliation of the ID lists with the log</h2>\n");
    if (r.unlogged.empty() && r.straymarks.empty() && r.duplicates.empty() && r.skipped.empty()) {
        add(out, "<p id=\"reconciled\">Every used ID has its log entry; no ID is listed twice.</p>\n");
    }
    if (!r.skipped.empty()) {
        add(out, "<h3>Not looked for: a file could not be read</h3><ul id=\"skipped\">\n");
        for (const std::string& s : r.skipped) add(out, "<li>%s</li>\n", htmlescape(s).c_str());
        add(out, "</ul>\n");
    }
    if (!r.unlogged.empty()) {
        add(out, "<h3>Taken without a log entry: check and serve (serve the caller by hand only if the account lacks the change)</h3><ul id=\"unlogged\">\n");
        for (const CheckUnlogged& u : r.unlogged) {
            add(out, "<li>ID <span class=\"id\">%s</span>, %s line %d</li>\n", text(u.id).c_str(),
                htmlescape(u.file).c_str(), u.line);
        }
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

void warningsection(std::string& out, const CheckReport& r) {
    add(out, "<h2>Warnings: <span id=\"warning-count\">%ld</span></h2>\n", warningcount(r));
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
    "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fafafa;max-width:72em}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em;border-bottom:1px solid #ccc}"
    "h3{font-size:1em;margin:.8em 0 .3em}"
    ".row{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}"
    "figure{margin:0}figcaption{font-size:.85em;color:#555}"
    "table{border-collapse:collapse;font-size:.9em}td,th{border:1px solid #ccc;padding:.15em .5em}"
    "th{background:#eee}.num{text-align:right}"
    ".bar{fill:#3a7bd5}.axis{stroke:#888}.scale,.month{font-size:10px;fill:#555}.month{text-anchor:middle}"
    ".warn{color:#a40000;font-weight:bold}.ok{color:#1a6b1a}.note{font-size:.85em;color:#555}"
    "tr.notvalid td.kind{color:#a40000}tr.nooption td.kind{color:#8a5a00}";

}  // namespace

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
    add(out, "<p>Door directory <span id=\"dir\">%s</span>, read <span id=\"generated\">%s</span>. "
             "<span class=\"%s\">%d warnings</span>.</p>\n",
        htmlescape(r.dir).c_str(), htmlescape(x.generated).c_str(), r.warnings.empty() ? "ok" : "warn",
        static_cast<int>(std::min<long>(warningcount(r), INT_MAX)));
    salessections(out, r, x);
    stocksection(out, r, x);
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
