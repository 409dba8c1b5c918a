// profitreport: reads profit2.dat once (held deny-write only for the read), then shows
// one screen per month, paged with Next, Previous and Quit from the current month on,
// and the all-time totals. A file of the wrong length is reported, not shown.
#include "sysop/report.h"

#include <cstdint>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "door/doorstate.h"
#include "platform/clock.h"
#include "sysop/profitfile.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The five lines of one kind on a month screen. The three kinds share the wording, so
// "$10" and "$25" fill the same slot as the alternate kind's name; only the first kind
// starts right after the report-time line, which already ends with its LF.
void tierlines(const TierProfit& tp, const char* name, int p, bool first) {
    const MonthProfit& m = tp.months[p];
    // lastdate is a signed 32-bit field that holds the door's clock, 32-bit unsigned
    // seconds: a sale from 19 Jan 2038 on is stored negative, and read back unsigned it
    // is its own date (up to 2106, where the clock itself ends). No sale is ever dated
    // before 1970, so the signed reading (1901 to 1969) is never the right one.
    char when[26];
    ctimetext(static_cast<uint32_t>(tp.lastdate), when);
    sendfmt("%s\x01N\x01G%s IDs Redeemed                 :   \x01H\x01Y%9ld\x01N\x01G.", first ? "" : "\n",
            name, static_cast<long>(m.redeemed));
    sendfmt("\n\x01N\x01GPercentage of %s taken by ZOLP  :  \x01H\x01Y%9d%%\x01N\x01G.", name,
            static_cast<int>(m.percent));
    sendfmt("\n\x01N\x01G%s ID Profit                    :   \x01H\x01Y%9.2f\x01N\x01G.", name, m.profit);
    sendfmt("\n\x01N\x01GLast user to redeem a %s ID     :  \x01H\x01Y%s\x01N\x01G", name, tp.lastuser.c_str());
    sendfmt("\n\x01N\x01G" "Date of Last %s ID Redeemed     :  \x01H\x01Y%s\x01N\x01G", name, when);
}

void monthscreen(const ProfitRecord& r, int p, const char* reporttime) {
    clearscreen();
    sendfmt("\n\x01H\x01" "C%s Profits from ZOLP 900 Billing Service for \x01H\x01Y%s %d\x01N\x01G\n",
            cd.bbsname.c_str(), kMonthNames[p], static_cast<int>(r.tiers[0].months[p].year));
    sendfmt("\x01H\x01RReport Date and Time   : %s", reporttime);
    tierlines(r.tiers[0], "$10", p, true);
    tierlines(r.tiers[1], "$25", p, false);
    tierlines(r.tiers[2], door.alttext.c_str(), p, false);
    double sum = r.tiers[0].months[p].profit + r.tiers[1].months[p].profit + r.tiers[2].months[p].profit;
    sendfmt("\n\x01H\x01Y%s\x01N\x01G Profit for $10 & $25 & %s   :   \x01H\x01R%9.2f\x01N\x01G.\x01N\x01" "C",
            kMonthNames[p], door.alttext.c_str(), sum);
}

void totalsscreen(const ProfitRecord& r) {
    clearscreen();
    sendfmt("\n\x01N\x01GTotal Profit for All ID Redemptions in All Months is      \x01H\x01R%9.2f\x01N\x01G.\n",
            r.grandprofit);
    sendfmt("\x01N\x01GTotal number of IDs Redeemed in All Months of all Types is   \x01H\x01R%6ld\x01N\x01G.\n",
            static_cast<long>(r.grandcount));
    const char* names[3] = {"$10", "$25", door.alttext.c_str()};
    const int32_t counts[3] = {r.count10, r.count25, r.countxx};
    for (int t = 0; t < 3; t++) {
        sendfmt("\n\x01N\x01GTotal Number of %s ID Redemptions in All Months/Years is    \x01H\x01R%6ld\x01N\x01G.\n",
                names[t], static_cast<long>(counts[t]));
        sendfmt("\x01N\x01GTotal Profit from ALL %s ID Redemptions is               \x01H\x01R%9.2f\x01N\x01G.",
                names[t], r.tiers[t].totalprofit);
    }
    sendstr("\n\n\x01H\x01YLast user to redeem ID Name/Date on previous screen is for all months,");
    sendstr("\nnot each month.\x01N\x01G\n");
    pausekey();
}

}  // namespace

int profitreport() {
    int fd = nopen("profit2.dat", FA_READ);
    if (fd < 0) {
        profitopenfail();
        return -1;
    }
    long len;
    uint8_t bytes[kProfitSize];
    bool whole = readprofit(fd, bytes, len);
    fileclose(fd);
    if (!whole) {  // say what is wrong instead of showing misplaced figures
        sendfmt("\x01H\x01RThe profit file profit2.dat is damaged (%ld bytes, %ld expected).\x01N\r\n", len,
                kProfitSize);
        pausekey();
        return -1;
    }
    ProfitRecord r;
    decodeprofit(bytes, r);
    uint32_t now = nowsecs();
    char reporttime[26];
    ctimetext(now, reporttime);

    char keys[] = "NPQ\r";
    int p = localtimeof(now).month - 1;
    while (p <= 11) {
        monthscreen(r, p, reporttime);
        hotkeymenu("\r\n~Next, ~Previous, ~Quit");
        door.choice = static_cast<char>(waitkeyof(keys, 0));
        if (door.choice == 'Q') {
            door.choice = '\n';
            break;
        }
        // P steps back one month (January stays); N and Enter go on, past December to
        // the totals.
        if (door.choice == 'P') p = p > 0 ? p - 2 : -1;
        p++;
    }
    totalsscreen(r);
    return 1;
}
