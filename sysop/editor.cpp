// profiteditor: every figure of profit2.dat set by hand.
//   - The month pages, January on: the three kinds' percentages, counts and profits;
//     No at "Continue?" ends the pages, never the editing.
//   - Then the last redemptions (date reset, name), the all-time counts and profits.
//   - The file is held, read-write and exclusive, from the read to the write.
// Numbers come back from their fields the C library's way; an amount follows the
// amount rule: Enter (or 0) keeps it, -1 zeroes it, anything else replaces it.
#include "sysop/editor.h"

#include <cstdio>
#include <cstdlib>

#include "bbs/nopen.h"
#include "door/doorstate.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sysop/profitfile.h"
#include "term/editline.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

constexpr uint16_t kDigits = EL_FIELD | EL_EDIT | EL_DIGITS;  // 0xC4
constexpr uint16_t kText = EL_FIELD | EL_EDIT;                // 0xC0

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A field with its default text shown: the number in decimal, cut to the field.
long numberfield(long value, bool asunsigned, int16_t maxlen, uint16_t mode) {
    char buf[16];
    if (asunsigned) {
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value)));
    } else {
        std::snprintf(buf, sizeof buf, "%ld", value);
    }
    buf[maxlen] = 0;
    editline(buf, maxlen, mode);
    return std::strtol(buf, nullptr, 10);
}

// An amount field that starts empty, by the amount rule.
double amountfield(double old, int16_t maxlen) {
    char buf[16] = "";
    editline(buf, maxlen, kText);
    double v = std::strtod(buf, nullptr);
    if (v == -1.0) return 0.0;
    return v != 0.0 ? v : old;
}

// The percentage prompts end in "(25 = 25%) : ", the same for all three kinds.
void monthpage(ProfitRecord& r, int p) {
    clearscreen();
    sendfmt("\x01H\x01YCreate/Update Statistics for \x01H\x01" "C%s %d\x01N\x01G.\n\n", kMonths[p],
            r.tiers[0].months[p].year);
    MonthProfit& ten = r.tiers[0].months[p];
    MonthProfit& tf = r.tiers[1].months[p];
    MonthProfit& alt = r.tiers[2].months[p];
    const char* a = door.alttext.c_str();
    sendstr("\n\x01N\x01GPercent ZOLP takes for $10 IDs (25 = 25%) : \x01N\x01G");
    int16_t p10 = static_cast<int16_t>(numberfield(ten.percent, false, 2, kDigits));
    sendstr("\x01N\x01GPercent ZOLP takes for $25 IDs (25 = 25%) : \x01N\x01G");
    int16_t p25 = static_cast<int16_t>(numberfield(tf.percent, false, 2, kDigits));
    sendfmt("\x01N\x01GPercent ZOLP takes for %s IDs (25 = 25%%) : \x01N\x01G", a);
    int16_t pxx = static_cast<int16_t>(numberfield(alt.percent, false, 2, kDigits));
    sendstr("\n\x01N\x01GNumber of $10 IDs redeemed : \x01N\x01G");
    int32_t c10 = static_cast<int32_t>(numberfield(ten.redeemed, true, 5, kDigits));
    sendstr("\x01N\x01GNumber of $25 IDs redeemed : \x01N\x01G");
    int32_t c25 = static_cast<int32_t>(numberfield(tf.redeemed, true, 5, kDigits));
    sendfmt("\x01N\x01GNumber of %s IDs redeemed : \x01N\x01G", a);
    int32_t cxx = static_cast<int32_t>(numberfield(alt.redeemed, true, 5, kDigits));
    sendfmt("\n\x01N\x01GProfit from $10 IDs: \x01H\x01R%9.2f\x01N\x01G <CR> Keep Old or -1 to Zero: \x01N\x01G", ten.profit);
    double m10 = amountfield(ten.profit, 9);
    sendfmt("\x01N\x01GProfit from $25 IDs: \x01H\x01R%9.2f\x01N\x01G <CR> Keep Old or -1 to Zero: \x01N\x01G", tf.profit);
    double m25 = amountfield(tf.profit, 9);
    sendfmt("\x01N\x01GProfit from %s IDs: \x01H\x01R%9.2f\x01N\x01G <CR> Keep Old or -1 to Zero: \x01N\x01G", a,
            alt.profit);
    double mxx = amountfield(alt.profit, 9);
    ten = {ten.year, c10, p10, m10};
    tf = {tf.year, c25, p25, m25};
    alt = {alt.year, cxx, pxx, mxx};
}

// One kind's last redemption: the date reset to now on Yes, the name edited in place.
// price names the kind in the prompt ($10, $25 or the alternate amount).
void lastredemption(TierProfit& t, const char* question, const char* price, uint32_t now) {
    if (!askno(question)) t.lastdate = static_cast<int32_t>(now);
    sendfmt("\x01H\x01" "BLast user to redeem a %s ID: \x01N\x01G", price);
    editline(t.lastuser.data(), 26, kText);
}

}  // namespace

int profiteditor(uint16_t createmode) {
    clearscreen();
    int fd = nopen("profit2.dat", FA_RDWR);
    if (fd < 0) {
        sendfmt("\x01H\x01R" "Can't nopen profit2.dat. Aborting.\x01N\r\n");
        pausekey();
        return -1;
    }
    holdacrosswaits(fd, HoldReason::ProfitEditor);  // read here, written back at the end
    uint8_t bytes[kProfitSize];
    long len;
    if (!readprofit(fd, bytes, len)) {
        // Figures read from a file of the wrong length would be garbage written back.
        fileclose(fd);
        sendfmt("\x01H\x01RThe profit file profit2.dat is damaged (%ld bytes, %ld expected); C creates it "
                "anew.\x01N\r\n",
                len, kProfitSize);
        pausekey();
        return -1;
    }
    ProfitRecord r;
    decodeprofit(bytes, r);
    int32_t* counts[3] = {&r.count10, &r.count25, &r.countxx};

    for (int p = 0; p < 12; p++) {
        monthpage(r, p);
        if (!askyes("\n\x01H\x01RContinue? ")) break;
    }

    clearscreen();
    uint32_t now = nowsecs();
    lastredemption(r.tiers[0], "\nReset all $10 Last Redemption dates to current date", "$10", now);
    lastredemption(r.tiers[1], "Reset all $25 Last Redemption dates to current date", "$25", now);
    sendfmt("\x01H\x01" "BReset all %s ", door.alttext.c_str());
    lastredemption(r.tiers[2], "Last Redemption dates to current date", door.alttext.c_str(), now);

    sendstr("\n\x01H\x01" "BTotal number of $10 IDs redeemed in all months/years : \x01N\x01G");
    int32_t t10 = static_cast<int32_t>(numberfield(r.count10, true, 5, kText));
    sendstr("\x01H\x01" "BTotal number of $25 IDs redeemed in all months/years : \x01N\x01G");
    int32_t t25 = static_cast<int32_t>(numberfield(r.count25, true, 5, kText));
    sendfmt("\x01H\x01" "BTotal number of %s IDs redeemed in all months/years : \x01N\x01G", door.alttext.c_str());
    int32_t txx = static_cast<int32_t>(numberfield(r.countxx, true, 5, kText));
    r.count10 = t10;
    r.count25 = t25;
    r.countxx = txx;

    sendstr("\n\x01H\x01YHit <ENTER> to keep current totals or -1 to zero out totals.\x01N\x01G\n");
    sendfmt("\n\x01H\x01" "BTotal Profits of all $10 IDs redeemed to date (\x01" "A\x01R%9.2f\x01" "A\x01" "B) : \x01N\x01G",
            r.tiers[0].totalprofit);
    r.tiers[0].totalprofit = amountfield(r.tiers[0].totalprofit, 10);
    sendfmt("\x01H\x01" "BTotal Profits of all $25 IDs redeemed to date (\x01" "A\x01R%9.2f\x01" "A\x01" "B) : \x01N\x01G",
            r.tiers[1].totalprofit);
    r.tiers[1].totalprofit = amountfield(r.tiers[1].totalprofit, 10);
    sendfmt("\x01H\x01" "BTotal Profits of all %s IDs redeemed to date (\x01" "A\x01R%9.2f\x01" "A\x01" "B) : \x01N\x01G",
            door.alttext.c_str(), r.tiers[2].totalprofit);
    r.tiers[2].totalprofit = amountfield(r.tiers[2].totalprofit, 10);
    pausekey();

    if (createmode) {
        for (int p = 0; p < 12; p++) {
            for (int t = 0; t < 3; t++) *counts[t] += r.tiers[t].months[p].redeemed;
        }
    }
    r.grandprofit = r.tiers[0].totalprofit + r.tiers[1].totalprofit + r.tiers[2].totalprofit;
    r.grandcount = r.count10 + r.count25 + r.countxx;
    encodeprofit(r, bytes);
    bool ok = fileseek(fd, 0) && filewrite(fd, bytes, sizeof bytes);
    fileclose(fd);
    sendstr("\x01N");
    if (!ok) {
        sendfmt("\x01H\x01RCan't write profit2.dat; the changes are not saved.\x01N\r\n");
        pausekey();
        return -1;
    }
    return 1;
}
