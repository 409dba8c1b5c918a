// readoptionfiles, readspecials, readblock, readdrive: the door's configuration read
// with the door's own readers under a watch, each line warned of where the reading
// rules make the door see something else than the sysop meant.
#include "check/readconfig.h"

#include <algorithm>

#include "check/checkread.h"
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
            warn(*f.warnings, f.name, f.line,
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
            warn(*f.warnings, f.name, f.line,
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

CheckOptionFile readoptionfile(const char* name, const std::string& usedby) {
    CheckOptionFile of;
    of.file.name = name;
    of.usedby = usedby;
    FileReading f;
    if (!openpresent(f, of.file, of.warnings)) return of;
    Warnings& w = of.warnings;
    bool got = readoptionhead(f.tf, of.count, &f.watch);
    if (!got) {
        warn(w, name, f.line, "the file ends before its option count (line 2): no option can be chosen");
    } else if (of.count < 1) {
        const PieceAt& p = f.pieces[1];
        warn(w, name, p.line,
             fmtstring("the option count is %d (\"%s\"): no option can be chosen; a tier that reads this file takes "
                       "no ID (the door refuses it before the mark)",
                       of.count, shown(piecetext(p)).c_str()));
    } else if (of.count > 99) {
        warn(w, name, f.pieces[1].line,
             fmtstring("the option count is %d: options from 100 on cannot be typed (two digits)", of.count));
    }
    if (got) readoptions(f, of);
    if (!closereading(f)) of.options.clear();
    return of;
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
    Warnings& r = *f.warnings;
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

}  // namespace

std::vector<CheckOptionFile> readoptionfiles() {
    static const char* const tiernames[] = {"$10", "$25", "the alternate amount"};
    static const char* const own[] = {"10$code.cfg", "25$code.cfg", "XX$code.cfg"};
    std::vector<CheckOptionFile> files;
    std::string fallback;
    bool bykivado[3] = {};
    for (int t = 1; t <= 3; t++) {
        bykivado[t - 1] = std::string(tieroptionfile(t)) == "kivado.cfg";
        if (bykivado[t - 1]) fallback += (fallback.empty() ? "" : ", ") + std::string(tiernames[t - 1]);
    }
    files.push_back(readoptionfile("kivado.cfg", fallback));
    std::copy(bykivado, bykivado + 3, files.back().tiers);
    for (int t = 1; t <= 3; t++) {
        if (std::string(tieroptionfile(t)) != own[t - 1]) continue;
        files.push_back(readoptionfile(own[t - 1], tiernames[t - 1]));
        files.back().tiers[t - 1] = true;
    }
    return files;
}

void readspecials(CheckSpecials& sp) {
    sp.file.name = "specials.cfg";
    FileReading f;
    if (!openpresent(f, sp.file, sp.warnings)) return;
    // Each record starts from the one before, as the door reads them into one record.
    SpecialOffer s;
    for (;;) {
        clearpieces(f);
        int line = f.line;
        if (!readoffer(f.tf, s, &f.watch)) break;
        CheckOffer o{line, s, offerdates(s), static_cast<int16_t>(cfgnumber(s.extradays.c_str())),
                     static_cast<int16_t>(cfgnumber(s.level.c_str())), static_cast<int32_t>(cfgnumber(s.scredits.c_str()))};
        checkoffer(f, o);
        sp.offers.push_back(o);
        if (f.pastend) break;
    }
    if (!closereading(f)) sp.offers.clear();
}

void readblock(CheckBlock& b, const char* name) {
    b.file.name = name;
    FileReading f;
    if (!openpresent(f, b.file, b.warnings)) return;
    readaccountblock(f.tf, b.change, &f.watch);
    checkblocknumbers(f, 16);
    int missing = firstmissing(f);
    if (missing >= 0) {
        warn(b.warnings, name, f.line,
             fmtstring("the file ends before its 16 lines, at line %d (%s): the missing lines change nothing",
                       missing + 1, kFieldNames[missing]));
    }
    b.change.iextexp = static_cast<int16_t>(cfgnumber(b.change.extexp.c_str()));
    closereading(f);
}

void readdrive(CheckDrive& d) {
    d.file.name = "testdrv.dat";
    FileReading f;
    if (!openpresent(f, d.file, d.warnings)) return;
    f.secret = true;
    f.splitnote = "the code is cut and the rest is read as the next line, so every line after it moves up";
    Text<10> code;
    d.complete = readdrivehead(f.tf, code, d.level, &f.watch);
    d.codelength = code.len();
    if (!d.complete) {
        warn(d.warnings, "testdrv.dat", f.line,
             "the file has no code line or no level line: the door refuses the test drive");
    } else {
        checknumber(f, f.pieces[1], "subscriber level");
        if (d.level <= 0) {
            warn(d.warnings, "testdrv.dat", f.pieces[1].line,
                 fmtstring("the subscriber level is %d: every caller of level 0 to 127 counts as a subscriber and "
                           "gets no test drive",
                           d.level));
        }
    }
    f.secret = false;
    f.splitnote = "a caller of that name is never found in the list and can take the test drive again";
    Text<25> name;
    while (d.complete && readdrivename(f.tf, name, &f.watch)) d.names++;
    closereading(f);
}
