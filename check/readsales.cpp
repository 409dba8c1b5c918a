// notesale, notesoldtwice and readmonthsales: what the money figures and their rules take
// from the validation logs, first as the entries stream past (per day, nothing per sale),
// then, only for the months that need it, each sale with its ID, time and line.
#include "check/readsales.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "check/checkread.h"
#include "check/readlog.h"

namespace {

// The day of d in the proleptic Gregorian calendar, counted from 1 March of year 0: only
// differences count.
int64_t daynumber(int y, int m, int d) {
    if (m <= 2) y--;
    int64_t era = y / 400, yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// The sale's day, brought to the back of days, where the next entry (nearly always of the
// same day) looks first; nullptr for an entry whose time cannot be read.
SaleDay* dayof(std::vector<SaleDay>& days, const LogEntry& e) {
    LogDay d = entryday(e.when);
    if (d.year == 0) return nullptr;
    auto it = std::find_if(days.rbegin(), days.rend(), [&](const SaleDay& x) {
        return x.year == d.year && x.month == d.month && x.day == d.day;
    });
    if (it == days.rend()) {
        days.push_back(SaleDay{d.year, d.month, d.day, {0, 0, 0}});
        return &days.back();
    }
    return &*it;
}

}  // namespace

int saletier(const std::string& tiertext) { return tiertext == "$10" ? 0 : tiertext == "$25" ? 1 : 2; }

int64_t calendarsecs(const std::string& when) {
    LogDay d = entryday(when);
    int h = 0, m = 0, s = 0;
    if (d.year == 0 || std::sscanf(when.c_str(), "%*3s %*3s %*d %d:%d:%d", &h, &m, &s) != 3) return -1;
    return daynumber(d.year, d.month, d.day) * 86400 + h * 3600 + m * 60 + s;
}

void notesale(CheckLog& log, const LogEntry& e) {
    addsale(log.saledays, e);
    if (e.kind != "[VALIDATED]" || saletier(e.tiertext) != 2 || entryamount(e.tiertext) <= 0) return;
    // The logs come oldest first, but activity.log's own sales come after them all.
    int64_t at = calendarsecs(e.when);
    if (log.lastalt.empty() || at >= log.lastaltat) {
        log.lastalt = e.tiertext;
        log.lastaltat = at;
    }
}

void notesoldtwice(CheckLog& log, const LogEntry& e, const std::string& file, long line) {
    int tier = saletier(e.tiertext);
    if (SaleDay* d = dayof(log.saledays, e)) {
        d->again[tier]++;
        double amount = entryamount(e.tiertext);
        if (amount > 0) d->againgross[tier] += amount;
    }
    log.soldtwicetotal++;
    if (log.soldtwice.size() < static_cast<size_t>(kKeptOfAKind)) {
        log.soldtwice.push_back(CheckSoldTwice{e.id, e.tiertext, e.when, file, line});
    }
}

SalesFound readmonthsales(const std::vector<FileState>& logs, const std::vector<SaleMonth>& wanted,
                          const CountedSale last[3]) {
    SalesFound found;
    found.months.resize(wanted.size());
    std::vector<std::deque<LoggedSale>> kept(wanted.size());
    Warnings scratch;
    for (const FileState& read : logs) {
        if (!read.present || !read.readable) continue;  // the logs read whole, as the figures rest on them
        FileState s = read;
        OpenLog o;  // without a hold, gzip'd or plain
        if (!openlog(o, s, scratch)) continue;
        eachlogentry(o.f, [&](const LogEntry& e, long line) {
            if (e.kind != "[VALIDATED]") return;
            LogDay d = entryday(e.when);
            if (d.year == 0) return;
            int tier = saletier(e.tiertext);
            bool islast = !last[tier].when.empty() && e.when == last[tier].when && e.name == last[tier].name;
            for (size_t i = 0; i < wanted.size(); i++) {
                const SaleMonth& w = wanted[i];
                if (w.year != d.year || w.month != d.month || w.tier != tier) continue;
                MonthSales& ms = found.months[i];
                ms.count++;
                if (islast) ms.counted = ms.count;
                kept[i].push_back(LoggedSale{e.id, e.name, e.when, s.name, line});
                if (kept[i].size() > kKeptSales) kept[i].pop_front();
            }
        });
        closereading(o.f);
    }
    for (size_t i = 0; i < wanted.size(); i++) found.months[i].last.assign(kept[i].begin(), kept[i].end());
    return found;
}
