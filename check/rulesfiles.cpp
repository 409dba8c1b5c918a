// ruledriveblock, ruleprofitlength, rulelowstock.
#include "check/rulesfiles.h"

#include <string>

#include "check/texts.h"

Warnings ruledriveblock(const CheckDrive& drive, const CheckBlock& testdrive) {
    Warnings w;
    if (drive.file.present && !testdrive.file.present) {
        warn(w, "testdrv.cfg", 0,
             "missing while testdrv.dat offers the test drive: a caller who types the code uses up the drive, and the "
             "door ends without an account change");
    }
    return w;
}

Warnings ruleprofitlength(const CheckProfit& profit) {
    Warnings w;
    if (profit.file.readable && !profit.whole) {
        warn(w, "profit2.dat", 0,
             fmtstring("%ld bytes, not %ld: the door counts no sale in it (and tells the sysop at each sale)",
                       profit.length, kProfitSize));
    }
    return w;
}

Warnings rulelowstock(const CheckList lists[3], const CheckStock stock[3], long low) {
    Warnings w;
    for (int t = 0; t < 3 && low >= 0; t++) {
        const CheckList& cl = lists[t];
        long left = stock[t].stock();
        if (!cl.codes.readable || left >= low) continue;  // an unreadable list was not counted
        warn(w, cl.codes.name, 0,
             left == 0 ? std::string("no unused ID left: every caller who buys an ID of this tier is refused")
                       : fmtstring("%ld unused IDs left, fewer than %ld: import more before they run out", left, low));
    }
    return w;
}
