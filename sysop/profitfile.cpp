// The profit record's byte layout and createprofit.
//   offsets: three 231-byte tier blocks (twelve 16-byte months, totalprofit at 192,
//   lastuser at 200, lastdate at 227), then count10 693, count25 697, countxx 701,
//   grandprofit 705, grandcount 713.
#include "sysop/profitfile.h"

#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "bbs/nopen.h"
#include "door/doorstate.h"
#include "sysop/editor.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "term/output.h"

namespace {

uint64_t getle(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

void putle(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; i++, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

double getdouble(const uint8_t* p) {
    uint64_t bits = getle(p, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void putdouble(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    putle(p, bits, 8);
}

constexpr int kTier = 231, kMonth = 16;

}  // namespace

void decodeprofit(const uint8_t bytes[kProfitSize], ProfitRecord& r) {
    for (int t = 0; t < 3; t++) {
        const uint8_t* b = bytes + t * kTier;
        TierProfit& tp = r.tiers[t];
        for (int m = 0; m < 12; m++) {
            const uint8_t* e = b + m * kMonth;
            tp.months[m].year = static_cast<int16_t>(getle(e, 2));
            tp.months[m].redeemed = static_cast<int32_t>(getle(e + 2, 4));
            tp.months[m].percent = static_cast<int16_t>(getle(e + 6, 2));
            tp.months[m].profit = getdouble(e + 8);
        }
        tp.totalprofit = getdouble(b + 192);
        tp.lastuser.setn(reinterpret_cast<const char*>(b + 200), 26);  // NUL within 27 bytes
        tp.lastdate = static_cast<int32_t>(getle(b + 227, 4));
    }
    r.count10 = static_cast<int32_t>(getle(bytes + 693, 4));
    r.count25 = static_cast<int32_t>(getle(bytes + 697, 4));
    r.countxx = static_cast<int32_t>(getle(bytes + 701, 4));
    r.grandprofit = getdouble(bytes + 705);
    r.grandcount = static_cast<int32_t>(getle(bytes + 713, 4));
}

void encodeprofit(const ProfitRecord& r, uint8_t bytes[kProfitSize]) {
    std::memset(bytes, 0, kProfitSize);
    for (int t = 0; t < 3; t++) {
        uint8_t* b = bytes + t * kTier;
        const TierProfit& tp = r.tiers[t];
        for (int m = 0; m < 12; m++) {
            uint8_t* e = b + m * kMonth;
            putle(e, static_cast<uint16_t>(tp.months[m].year), 2);
            putle(e + 2, static_cast<uint32_t>(tp.months[m].redeemed), 4);
            putle(e + 6, static_cast<uint16_t>(tp.months[m].percent), 2);
            putdouble(e + 8, tp.months[m].profit);
        }
        putdouble(b + 192, tp.totalprofit);
        std::memcpy(b + 200, tp.lastuser.c_str(), tp.lastuser.len());  // the rest stays 0
        putle(b + 227, static_cast<uint32_t>(tp.lastdate), 4);
    }
    putle(bytes + 693, static_cast<uint32_t>(r.count10), 4);
    putle(bytes + 697, static_cast<uint32_t>(r.count25), 4);
    putle(bytes + 701, static_cast<uint32_t>(r.countxx), 4);
    putdouble(bytes + 705, r.grandprofit);
    putle(bytes + 713, static_cast<uint32_t>(r.grandcount), 4);
}

void profitopenfail() {
    sendfmt("\x01H\x01R" "Can't nopen profit2.dat. Aborting.\x01N\r\n");
    char when[26];
    ctimetext(nowsecs(), when);
    char msg[256];
    std::snprintf(msg, sizeof msg, "\x01H\x01R" "Couldn't nopen profit2.dat. %s was on %s\x01N\r\n",
                  cd.callername.c_str(), when);
    putusermsg(door.imsguser, msg);
    pausekey();
}

bool readprofit(int fd, uint8_t bytes[kProfitSize], long& len) {
    len = filelength(fd);
    return len == kProfitSize && fileread(fd, bytes, kProfitSize) == kProfitSize;
}

namespace {

// With keep set, a record that is already there (any file that is not empty) is left
// as it is: the test is made while the file is held, so it cannot go stale.
int makeprofit(bool keep) {
    clearscreen();
    ProfitRecord r = {};
    uint32_t now = nowsecs();
    int16_t year = static_cast<int16_t>(localtimeof(now).year);
    for (TierProfit& tp : r.tiers) {
        for (MonthProfit& m : tp.months) m = {year, 0, 25, 0.0};
        tp.totalprofit = 0.0;
        tp.lastdate = static_cast<int32_t>(now);
        tp.lastuser.set("<No Subscription>");
    }
    unsigned access = FA_RDWR | FA_CREATE;
    if (!keep) access |= FA_TRUNC;
    int fd = nopen("profit2.dat", access);
    if (fd < 0) {
        profitopenfail();
        return -1;
    }
    if (keep && filelength(fd) != 0) {
        fileclose(fd);
        return 0;
    }
    uint8_t bytes[kProfitSize];
    encodeprofit(r, bytes);
    bool ok = filewrite(fd, bytes, sizeof bytes);
    // A short write (a full disk) would leave a file of the wrong length that no sale
    // could use; it goes while still held, so the next start creates it afresh.
    if (!ok) fileremove("profit2.dat");
    fileclose(fd);
    if (!ok) {
        profitopenfail();
        return -1;
    }
    // Only a sysop edits the figures: a caller below sysop level who finds the file
    // missing at start-up gets it created with its defaults, and no editor.
    if (issysop()) profiteditor(1);
    return 1;
}

}  // namespace

int createprofit() { return makeprofit(false); }

int createprofitifmissing() { return makeprofit(true); }
