// checkfiles: kivado.cfg and the tiers' option files, specials.cfg, hacker.cfg,
// testdrv.cfg and testdrv.dat, profit2.dat and the display files, each read with the
// door's own reader under a watch, so the report shows what the door will see and
// warns where the reading rules make the door see something else than the sysop meant.
#include "check/checkfiles.h"

#include <algorithm>
#include <cerrno>

#include "check/bbsconfig.h"
#include "check/bbsfiles.h"
#include "check/checkread.h"
#include "check/reconcile.h"
#include "door/logs.h"
#include "redeem/testdrive.h"
#include "redeem/tiers.h"

namespace {

const char* const kFieldNames[17] = {
    "new level", "days to extend", "credits", "flag set 1 to add", "flag set 2 to add",
    "flag set 3 to add", "flag set 4 to add", "exemptions to add", "restrictions to add",
    "minutes", "flag set 1 to remove", "flag set 2 to remove", "flag set 3 to remove",
    "flag set 4 to remove", "exemptions to remove", "restrictions to remove", "notice user"};

const char* const kMonthWords[12] = {"January", "February", "March", "April", "May", "June", "July",
                                     "August", "September", "October", "November", "December"};

// The number lines of an account-change block (and the notice line of an option block)
// among the pieces of one block read.
void checkblocknumbers(FileReading& f, size_t lines) {
    static const int numbers[] = {0, 1, 2, 9, 16};
    for (int i : numbers) {
        if (static_cast<size_t>(i) < lines && static_cast<size_t>(i) < f.pieces.size()) {
            checknumber(f, f.pieces[static_cast<size_t>(i)], kFieldNames[i]);
        }
    }
}

// The field of a block where the file ran out, or -1 when it did not.
int firstmissing(const FileReading& f) {
    for (size_t i = 0; i < f.pieces.size(); i++) {
        if (f.pieces[i].n == 0) return static_cast<int>(i);
    }
    return -1;
}

// The option descriptions, then the blocks, until the layout or the file ends.
void readoptions(FileReading& f, CheckOptionFile& of) {
    int count = std::max<int>(of.count, 0);
    for (int i = 1; i <= count; i++) {
        clearpieces(f);
        Text<70> description;
        readdescription(f.tf, description, &f.watch);
        if (f.pastend) {
            warn(*f.report, f.name, f.line,
                 fmtstring("the file ends before the description of option %d: the layout needs %d descriptions and "
                           "%d blocks of 17 lines; the options from %d on show the text read last",
                           i, count, count, i));
            return;
        }
        of.options.push_back(CheckOption{description.c_str(), {}, {}});
    }
    // Each block overwrites the one before, as the door reads them up to the chosen one.
    AccountChange a = {};
    Text<9> smsguser;
    for (size_t k = 0; k < of.options.size(); k++) {
        clearpieces(f);
        of.options[k].line = f.line;
        readoptionblock(f.tf, a, smsguser, &f.watch);
        checkblocknumbers(f, 17);
        int missing = firstmissing(f);
        if (missing >= 0) {
            warn(*f.report, f.name, f.line,
                 fmtstring("the file ends in the block of option %d, before its line %d (%s): the layout needs %d "
                           "descriptions and %d blocks of 17 lines; the missing lines keep the values read before",
                           static_cast<int>(k) + 1, missing + 1, kFieldNames[missing], count, count));
        }
        setoptionnumbers(a);
        of.options[k].change = a;
        of.options[k].smsguser = smsguser;
        if (missing >= 0) {
            for (size_t rest = k + 1; rest < of.options.size(); rest++) {
                of.options[rest].change = a;
                of.options[rest].smsguser = smsguser;
            }
            return;
        }
    }
}

void checkoptionfile(CheckReport& r, const char* name, const std::string& usedby) {
    CheckOptionFile of;
    of.name = name;
    of.usedby = usedby;
    FileReading f;
    if (!openpresent(f, name, r, of.present)) {
        r.optionfiles.push_back(of);
        return;
    }
    of.readable = true;
    bool got = readoptionhead(f.tf, of.count, &f.watch);
    if (!got) {
        warn(r, name, f.line, "the file ends before its option count (line 2): no option can be chosen");
    } else if (of.count < 1) {
        const PieceAt& p = f.pieces[1];
        warn(r, name, p.line,
             fmtstring("the option count is %d (\"%s\"): no option can be chosen; a tier that reads this file takes "
                       "no ID (the door refuses it before the mark)",
                       of.count, shown(piecetext(p)).c_str()));
    } else if (of.count > 99) {
        warn(r, name, f.pieces[1].line,
             fmtstring("the option count is %d: options from 100 on cannot be typed (two digits)", of.count));
    }
    if (got) readoptions(f, of);
    of.readable = closereading(f);
    if (!of.readable) of.options.clear();
    r.optionfiles.push_back(of);
}

// kivado.cfg first, then each tier's own option file that exists, with the tiers that
// read each.
void checkoptions(CheckReport& r) {
    static const char* const tiernames[] = {"$10", "$25", "the alternate amount"};
    static const char* const own[] = {"10$code.cfg", "25$code.cfg", "XX$code.cfg"};
    std::string fallback;
    for (int t = 1; t <= 3; t++) {
        if (std::string(tieroptionfile(t)) == "kivado.cfg") fallback += (fallback.empty() ? "" : ", ") + std::string(tiernames[t - 1]);
    }
    checkoptionfile(r, "kivado.cfg", fallback);
    for (int t = 1; t <= 3; t++) {
        if (std::string(tieroptionfile(t)) == own[t - 1]) checkoptionfile(r, own[t - 1], tiernames[t - 1]);
    }
}

// The days of a month in a leap year: the most any year gives it.
int monthdays(int month) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month];
}

// The dates an offer matches, in words, from the door's own match tried on every date
// of a leap year; empty when it matches none.
std::string offerdates(const SpecialOffer& s) {
    int matched = 0;
    for (int m = 0; m < 12; m++) {
        for (int d = 1; d <= monthdays(m); d++) matched += offermatches(s, d, monthabbrev(m)) ? 1 : 0;
    }
    if (matched == 0) return "";
    int day = static_cast<int16_t>(cfgnumber(s.day.c_str()));
    int months = 0, month = -1;
    for (int m = 0; m < 12; m++) {
        if (offermonth(s, monthabbrev(m))) {
            months++;
            month = m;
        }
    }
    if (months == 12) month = -1;
    if (month < 0) return day == 0 ? "every day" : fmtstring("day %d of every month", day);
    if (day == 0) return fmtstring("every day of %s", kMonthWords[month]);
    return fmtstring("%d %s%s", day, kMonthWords[month], month == 1 && day == 29 ? " (leap years only)" : "");
}

void checkoffer(FileReading& f, CheckOffer& o) {
    CheckReport& r = *f.report;
    static const char* const numbers[] = {nullptr, "day", "extra days", "level", "extra credits"};
    for (size_t i = 1; i < f.pieces.size() && i < 5; i++) checknumber(f, f.pieces[i], numbers[i]);
    if (f.pastend) {
        warn(r, f.name, o.line,
             "the last record is cut short by the end of the file: its missing lines keep the values of the "
             "record before");
    }
    bool knownmonth = false;
    for (int m = 0; m < 12; m++) knownmonth = knownmonth || offermonth(o.offer, monthabbrev(m));
    int day = static_cast<int16_t>(cfgnumber(o.offer.day.c_str()));
    int monthline = f.pieces.empty() || f.pieces[0].n == 0 ? o.line : f.pieces[0].line;
    int dayline = f.pieces.size() > 1 && f.pieces[1].n > 0 ? f.pieces[1].line : o.line;
    if (!knownmonth) {
        warn(r, f.name, monthline,
             fmtstring("the month \"%s\" is not one the door knows (Jan to Dec, or All): the offer never runs",
                       shown(o.offer.month.c_str()).c_str()));
    } else if (day < 0 || day > 31) {
        warn(r, f.name, dayline, fmtstring("day %d never comes: the offer never runs", day));
    } else if (o.dates.empty()) {
        warn(r, f.name, dayline, fmtstring("day %d never comes in that month: the offer never runs", day));
    }
}

void checkspecials(CheckReport& r) {
    FileReading f;
    if (!openpresent(f, "specials.cfg", r, r.hasspecials)) return;
    // Each record starts from the one before, as the door reads them into one record.
    SpecialOffer s;
    for (;;) {
        clearpieces(f);
        int line = f.line;
        if (!readoffer(f.tf, s, &f.watch)) break;
        CheckOffer o{line, s, offerdates(s)};
        checkoffer(f, o);
        r.offers.push_back(o);
        if (f.pastend) break;
    }
    r.specialsreadable = closereading(f);
    if (!r.specialsreadable) r.offers.clear();
}

void checkblock(CheckReport& r, CheckBlock& b, const char* name) {
    b.name = name;
    FileReading f;
    if (!openpresent(f, name, r, b.present)) return;
    b.readable = true;
    readaccountblock(f.tf, b.change, &f.watch);
    checkblocknumbers(f, 16);
    int missing = firstmissing(f);
    if (missing >= 0) {
        warn(r, name, f.line,
             fmtstring("the file ends before its 16 lines, at line %d (%s): the missing lines change nothing",
                       missing + 1, kFieldNames[missing]));
    }
    b.change.iextexp = static_cast<int16_t>(cfgnumber(b.change.extexp.c_str()));
    b.readable = closereading(f);
}

void checkdrive(CheckReport& r) {
    CheckDrive& d = r.drive;
    FileReading f;
    if (!openpresent(f, "testdrv.dat", r, d.present)) return;
    d.readable = true;
    f.secret = true;
    f.splitnote = "the code is cut and the rest is read as the next line, so every line after it moves up";
    Text<10> code;
    d.complete = readdrivehead(f.tf, code, d.level, &f.watch);
    d.codelength = code.len();
    if (!d.complete) {
        warn(r, "testdrv.dat", f.line, "the file has no code line or no level line: the door refuses the test drive");
    } else {
        checknumber(f, f.pieces[1], "subscriber level");
        if (d.level <= 0) {
            warn(r, "testdrv.dat", f.pieces[1].line,
                 fmtstring("the subscriber level is %d: every caller of level 0 to 127 counts as a subscriber and "
                           "gets no test drive",
                           d.level));
        }
    }
    f.secret = false;
    f.splitnote = "a caller of that name is never found in the list and can take the test drive again";
    Text<25> name;
    while (d.complete && readdrivename(f.tf, name, &f.watch)) d.names++;
    d.readable = closereading(f);
}

void checkprofit(CheckReport& r) {
    CheckProfit& p = r.profit;
    FileReading f;
    if (!openpresent(f, "profit2.dat", r, p.present)) return;
    p.readable = true;
    uint8_t bytes[kProfitSize];
    errno = 0;
    p.whole = readprofit(f.fd, bytes, p.length);
    if (!p.whole && (p.length < 0 || p.length == kProfitSize)) {
        // Its length could not be told, or its bytes could not be read: nothing about
        // the file itself.
        cannotread(r, "profit2.dat", readfailure(FileError::Other, errno));
        p.readable = false;
    } else if (p.whole) {
        decodeprofit(bytes, p.record);
    } else {
        warn(r, "profit2.dat", 0,
             fmtstring("%ld bytes, not %ld: the door counts no sale in it (and tells the sysop at each sale)", p.length,
                       kProfitSize));
    }
    closereading(f);
}

void checkdisplays(CheckReport& r) {
    static const char* const names[] = {"intro.zol", "benefits.zol", "specials.zol", "kivado.mnu", "sysop.mnu",
                                        "hacker.ent", "hacker.ext", "testdrv.ent", "testdrv.not", "testdrv.ext",
                                        "thankyou.10", "thankyou.25", "thankyou.xx"};
    for (const char* name : names) {
        long size = 0;
        bool present = filefind(name, &size);
        r.displays.push_back(CheckDisplay{name, present, present ? size : 0});
    }
}

}  // namespace

bool checkfiles(CheckReport& r) {
    FileReading first;
    FileError e;
    if (!openreading(first, "kivado.cfg", r, &e)) {
        // Unreadable only for this account, maybe: the door, run by the BBS's user, may
        // read it well.
        r.fatal = e == FileError::NotFound ? "kivado.cfg is missing: this is not a door working directory (the door "
                                             "would not start)"
                                           : "cannot read kivado.cfg: " + readfailure(e, first.error);
        return false;
    }
    closereading(first);
    checkoptions(r);
    checkspecials(r);
    checkblock(r, r.hacker, "hacker.cfg");
    checkblock(r, r.testdrive, "testdrv.cfg");
    checkdrive(r);
    if (r.drive.present && !r.testdrive.present) {
        warn(r, "testdrv.cfg", 0,
             "missing while testdrv.dat offers the test drive: a caller who types the code uses up the drive, and the "
             "door ends without an account change");
    }
    findbbs(r);  // [events] the nodes running doors, read before the lists; the amount in xtrn.ini
    checklists(r);
    checkexpiry(r);  // after the lists: only the tiers with a code list are offered
    checkprofit(r);
    checkdisplays(r);
    return true;
}

void checkstock(CheckReport& r, long low) {
    for (const CheckList& cl : r.lists) {
        if (!cl.readable || cl.count.unused >= low) continue;  // an unreadable list was not counted
        warn(r, cl.codes.c_str(), 0,
             cl.count.unused == 0
                 ? std::string("no unused ID left: every caller who buys an ID of this tier is refused")
                 : fmtstring("%ld unused IDs left, fewer than %ld: import more before they run out",
                             cl.count.unused, low));
    }
}

std::vector<std::string> changewords(const AccountChange& a) {
    std::vector<std::string> w;
    if (!a.newlevel.empty()) w.push_back("new level " + shown(a.newlevel.c_str()));
    int days = static_cast<int16_t>(cfgnumber(a.extexp.c_str()));
    w.push_back(days == 0 ? "no extra days" : fmtstring("expiration %+d days", days));
    if (!a.credits.empty()) w.push_back("credits +" + shown(a.credits.c_str()));
    if (!a.addmin.empty()) w.push_back("minutes +" + shown(a.addmin.c_str()));
    struct Letters {
        const char* what;
        const Text<26>& add;
        const Text<26>& remove;
    };
    const Letters letters[] = {{"flag set 1", a.flag1, a.flag1r}, {"flag set 2", a.flag2, a.flag2r},
                               {"flag set 3", a.flag3, a.flag3r}, {"flag set 4", a.flag4, a.flag4r},
                               {"exemptions", a.exemptions, a.exemptr}, {"restrictions", a.restrictions, a.restrictr}};
    for (const Letters& l : letters) {
        if (!l.add.empty()) w.push_back(std::string(l.what) + " +" + shown(l.add.c_str()));
        if (!l.remove.empty()) w.push_back(std::string(l.what) + " -" + shown(l.remove.c_str()));
    }
    return w;
}
