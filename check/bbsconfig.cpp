// checkexpiry: the BBS's main.ini (new-user values, expired-account values, each
// security level's expiry) and every redemption the door offers judged against the
// caller who never expired, a new user: after the option's days end, or at once, is the
// caller who paid below where that caller stands?
#include "check/bbsconfig.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "check/checkread.h"
#include "platform/files.h"
#include "redeem/options.h"
#include "redeem/tiers.h"

namespace {

// main.ini is a few kilobytes; a file far larger is no configuration of the BBS's.
constexpr long kMaxIni = 1 << 20;

std::string trimmed(const std::string& s) {
    size_t from = s.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t\r\n") - from + 1);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A flag set as main.ini writes it: letters, or a number that is the bit mask.
uint32_t flagbits(const std::string& v) {
    if (v.empty()) return 0;
    if (std::isdigit(static_cast<unsigned char>(v[0]))) return static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
    uint32_t bits = 0;
    for (char c : v) {
        if (std::isalpha(static_cast<unsigned char>(c))) bits |= 1u << (std::toupper(static_cast<unsigned char>(c)) - 'A');
    }
    return bits;
}

// The letters of a flag set, e.g. "AB".
std::string flagletters(uint32_t bits) {
    std::string s;
    for (int i = 0; i < 26; i++) {
        if (bits & (1u << i)) s += static_cast<char>('A' + i);
    }
    return s;
}

// A whole number as main.ini holds it; false when the value holds none.
bool number(const std::string& v, long& n, int base = 10) {
    char* end = nullptr;
    n = std::strtol(v.c_str(), &end, base);
    return end != v.c_str();
}

// The file's bytes, opened deny-none as the BBS's own files are: the check must never
// keep the BBS from saving its configuration. False with why when it cannot be read,
// and missing set when it is not there at all.
bool readini(const std::string& path, std::string& text, std::string& why, bool& missing) {
    FileError e = FileError::None;
    int fd = fileopen(path.c_str(), FA_READ, Share::DenyNone, &e);
    missing = fd < 0 && e == FileError::NotFound;
    if (fd < 0) {
        why = readfailure(e, errno);
        return false;
    }
    char buf[4096];
    long n;
    text.clear();
    while ((n = fileread(fd, buf, sizeof buf)) > 0 && static_cast<long>(text.size()) <= kMaxIni) {
        text.append(buf, static_cast<size_t>(n));
    }
    int err = errno;
    fileclose(fd);
    if (n < 0) {
        why = readfailure(FileError::Other, err);
        return false;
    }
    if (static_cast<long>(text.size()) > kMaxIni) {
        why = "larger than 1 MB: not the BBS's main.ini";
        return false;
    }
    return true;
}

// One redemption as the BBS will see it: the days to add and the level it sets.
struct Redemption {
    std::string what;        // "$10 option 1", "the test drive (testdrv.cfg)"
    std::string file;
    int line;                // its level line; the days line follows, but for an offer
    bool offer;              // line is the offer's record
    int days;                // the days to add, a signed 16-bit sum
    bool dated;              // an account without an expiration date gets one
    std::string leveltext;   // the new level as written; empty: none
    std::string levelwhere;  // where that level is set, for the advice
};

// The level the BBS applies from a level line: -1 for none (an empty line, or a level
// of 90 or more, which the BBS ignores).
int appliedlevel(const std::string& text) {
    if (text.empty()) return -1;
    long v = cfgnumber(text.c_str());
    return v >= 0 && v < 90 ? static_cast<int>(v) : -1;
}

std::string levelwords(const std::string& text) {
    if (text.empty()) return "no level";
    long v = static_cast<int16_t>(cfgnumber(text.c_str()));
    if (v >= 90) return fmtstring("level %ld, which the BBS ignores", v);
    return fmtstring("level %ld", v);
}

std::string joined(const std::vector<std::string>& items, const char* sep) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : sep) + i;
    return s;
}

struct Verdict {
    std::string worse;        // empty: no worse off
    bool daysmatter = false;  // the warning is about the days (else the level at once)
    std::string untold;       // empty: it could be told
    std::vector<std::string> happens, advice;  // the parts of the warning
};

// The flags a new user has that the expired values take away: "flag set 1 B" and the
// SCFG names of the values that do it.
void lostflags(const BbsAccounts& a, std::vector<std::string>& lost, std::vector<std::string>& values) {
    for (int k = 0; k < 4; k++) {
        uint32_t gone = a.expiredflags[k] & a.newflags[k];
        if (gone == 0) continue;
        lost.push_back(fmtstring("flag set %d %s", k + 1, flagletters(gone).c_str()));
        values.push_back(fmtstring("Flag Set #%d to Remove", k + 1));
    }
}

// When the days end, the BBS takes the account from the level it then has to that
// level's Expire To level, or else to the expired level, and takes the expired flags.
void whendaysend(const BbsAccounts& a, const Redemption& x, int level, bool atonce, Verdict& v) {
    int then = level >= 0 ? level : a.newlevel;
    then = then < 0 ? 0 : then > 255 ? 255 : then;
    if (a.misc[then] & kExpireToValues) {
        v.untold = fmtstring("cannot tell whether a caller drops a level when the days end: %s gives %d days and %s, "
                             "and level %d expires to validation value set %d (SCFG: System -> Security Level Values "
                             "-> Level %d -> Expire To), which this check does not follow",
                             x.what.c_str(), x.days, levelwords(x.leveltext).c_str(), then, a.expireto[then], then);
        return;
    }
    bool tolevel = (a.misc[then] & kExpireToLevel) != 0;
    int end = tolevel ? a.expireto[then] : a.expiredlevel;
    std::vector<std::string> lost, values;
    lostflags(a, lost, values);
    bool drops = end < a.newlevel && !(atonce && end == level);
    if (!drops && lost.empty()) return;
    std::string what;
    if (drops) what = fmtstring("%s level %d", atonce ? "and to" : "drops to", end);
    if (!lost.empty()) {
        what += std::string(drops ? " and loses " : atonce ? "and loses " : "loses ") + joined(lost, " and ");
    }
    // Days of 0 or fewer give a date of today or before: the next daily run takes it.
    v.happens.push_back(what + (x.days > 0 ? " when those days end" : " at the BBS's next daily run"));
    v.daysmatter = true;
    if (drops && tolevel) {
        v.advice.push_back(fmtstring("SCFG: System -> Security Level Values -> Level %d -> Expire To", then));
    }
    if (drops && !tolevel) values.insert(values.begin(), "Level");
    if (!values.empty()) v.advice.push_back("SCFG: System -> Expired Account Values -> " + joined(values, ", "));
}

// The caller who never expired (a new user) after the redemption: at once, and when
// its days end. New users who expire anyway lose nothing by days paid.
Verdict judge(const BbsAccounts& a, const Redemption& x) {
    Verdict v;
    int level = appliedlevel(x.leveltext);
    bool atonce = level >= 0 && level < a.newlevel;
    if (atonce) {
        v.happens.push_back(fmtstring("drops to level %d at once", level));
        v.advice.push_back(fmtstring("%s: %d or more, or none, keeps the level", x.levelwhere.c_str(), a.newlevel));
    }
    if (x.dated && a.newdays == 0) whendaysend(a, x, level, atonce, v);
    if (!v.happens.empty()) {
        v.worse = fmtstring("%s gives %d days and %s: a caller who never expired (new users: level %d) ",
                            x.what.c_str(), x.days, levelwords(x.leveltext).c_str(), a.newlevel) +
                  joined(v.happens, ", ") + " (" + joined(v.advice, "; ") + ")";
    }
    return v;
}

// The offered options: each option file that an offered tier (one with a code list)
// reads, with the names of those tiers.
struct Offered {
    const CheckOptionFile* file;
    std::string tiers;  // "$10", "$10 and $25"
};

std::string tiername(const CheckReport& r, int t) {
    if (t == 0) return "$10";
    if (t == 1) return "$25";
    return r.altamount > 0 ? fmtstring("$%d", r.altamount) : std::string("alternate");
}

std::vector<Offered> offeredfiles(const CheckReport& r) {
    std::vector<Offered> out;
    for (const CheckOptionFile& of : r.optionfiles) {
        if (!of.readable) continue;
        std::vector<std::string> names;
        for (int t = 0; t < 3; t++) {
            if (r.lists[t].present && of.name == tieroptionfile(t + 1)) names.push_back(tiername(r, t));
        }
        if (names.empty()) continue;
        std::string tiers = names.back();
        if (names.size() > 1) {
            names.pop_back();
            tiers = joined(names, ", ") + " and " + tiers;
        }
        out.push_back(Offered{&of, tiers});
    }
    return out;
}

Redemption optionredemption(const Offered& o, size_t i) {
    const CheckOption& opt = o.file->options[i];
    std::string what = fmtstring("%s option %d", o.tiers.c_str(), static_cast<int>(i) + 1);
    int16_t days = opt.change.iextexp;
    // The door gives a date only for days to add; 0 leaves the account's date as it is.
    return Redemption{what, o.file->name, opt.line, false, days, days != 0, opt.change.newlevel.c_str(),
                      "the option's level line"};
}

// The option with the offer applied, as the door applies it: the offer's days added to
// the option's, its level (when not 0) in place of the option's.
Redemption withoffer(const Redemption& alone, const CheckOffer& o) {
    Redemption x = alone;
    int extra = static_cast<int16_t>(cfgnumber(o.offer.extradays.c_str()));
    int level = static_cast<int16_t>(cfgnumber(o.offer.level.c_str()));
    x.days = static_cast<int16_t>(alone.days + extra);
    x.dated = x.days != 0;
    if (level != 0) {
        x.leveltext = fmtstring("%d", level);
        x.levelwhere = "the offer's level line (0 keeps the option's)";
    }
    std::string gives = fmtstring("%+d extra days", extra) + (level != 0 ? fmtstring(", level %d", level) : "");
    x.what = "the offer of " + o.dates + " (" + gives + ") with " + alone.what;
    x.file = "specials.cfg";
    x.line = o.line;
    x.offer = true;
    return x;
}

bool givesanything(const Redemption& x) { return x.dated || !x.leveltext.empty(); }

// Judge one and record it: a warning for a caller worse off, a note when it cannot be told.
void record(CheckReport& r, const BbsAccounts& a, const Redemption& x, const std::string& more = "") {
    Verdict v = judge(a, x);
    if (!v.worse.empty()) {
        // An option past the end of its file has no line of its own: the file as a whole.
        int line = x.offer || !v.daysmatter || x.line == 0 ? x.line : x.line + 1;
        std::string text = v.worse + more;
        r.expiry.worse.push_back(CheckRegret{x.file, line, text});
        warn(r, x.file.c_str(), line, text);
    } else if (!v.untold.empty()) {
        r.expiry.untold.push_back(CheckRegret{x.file, x.line, v.untold});
    }
}

// Every redemption the door offers: the options of the offered tiers, the test drive
// when new users may take it, and each offer that makes an option worse than it is alone.
void judgeall(CheckReport& r, const BbsAccounts* a) {
    std::vector<Redemption> options;
    for (const Offered& o : offeredfiles(r)) {
        for (size_t i = 0; i < o.file->options.size(); i++) options.push_back(optionredemption(o, i));
    }
    for (const Redemption& x : options) {
        if (!givesanything(x)) continue;
        r.expiry.judged++;
        if (a) record(r, *a, x);
    }
    const CheckDrive& d = r.drive;
    if (d.readable && d.complete && r.testdrive.readable) {
        // The test drive counts its days from now even when they are 0.
        Redemption x{"the test drive (testdrv.cfg)", "testdrv.cfg", 1, false, r.testdrive.change.iextexp, true,
                     r.testdrive.change.newlevel.c_str(), "testdrv.cfg's level line"};
        // A caller at or above testdrv.dat's level counts as a subscriber and gets none.
        bool newusersget = a == nullptr || static_cast<int8_t>(a->newlevel) < d.level;
        if (newusersget) {
            r.expiry.judged++;
            if (a) record(r, *a, x);
        }
    }
    if (!r.specialsreadable) return;
    for (const CheckOffer& o : r.offers) {
        if (o.dates.empty()) continue;  // it never runs
        int extra = static_cast<int16_t>(cfgnumber(o.offer.extradays.c_str()));
        int level = static_cast<int16_t>(cfgnumber(o.offer.level.c_str()));
        if (extra == 0 && level == 0) continue;
        if (options.empty()) continue;
        r.expiry.judged++;
        if (!a) continue;
        // Of the options the offer makes worse than they are alone, the first is named.
        std::vector<Redemption> made;
        for (const Redemption& x : options) {
            if (judge(*a, x).worse.empty() && !judge(*a, withoffer(x, o)).worse.empty()) made.push_back(withoffer(x, o));
        }
        if (made.empty()) continue;
        int others = static_cast<int>(made.size()) - 1;
        std::string more = others == 0 ? "" : fmtstring("; so it does with %d more options", others);
        record(r, *a, made[0], more);
    }
}

}  // namespace

void parsebbsaccounts(const std::string& text, BbsAccounts& a) {
    std::string section;
    bool seenlevelkey[256][2] = {};  // expireto, misc
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = lower(trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = lower(trimmed(line.substr(0, eq)));
        std::string value = line.substr(eq + 1);
        value = trimmed(value.substr(0, value.find(';')));
        long n = 0;
        if (section == "newuser") {
            if (key == "level" && !a.hasnewlevel && number(value, n)) {
                a.newlevel = static_cast<int>(n);
                a.hasnewlevel = true;
            }
            if (key == "expiration_days" && number(value, n)) a.newdays = static_cast<int>(n);
            for (int k = 0; k < 4; k++) {
                if (key == fmtstring("flags%d", k + 1)) a.newflags[k] = flagbits(value);
            }
        } else if (section == "expired") {
            if (key == "level" && !a.hasexpiredlevel && number(value, n)) {
                a.expiredlevel = static_cast<int>(n);
                a.hasexpiredlevel = true;
            }
            for (int k = 0; k < 4; k++) {
                if (key == fmtstring("flags%d", k + 1)) a.expiredflags[k] = flagbits(value);
            }
        } else if (section.rfind("level:", 0) == 0) {
            long lv = 0;
            if (!number(trimmed(section.substr(6)), lv) || lv < 0 || lv > 255) continue;
            // The first of each key counts, as the BBS's reader finds it first.
            if (key == "expireto" && !seenlevelkey[lv][0] && number(value, n)) {
                a.expireto[lv] = static_cast<int>(n);
                seenlevelkey[lv][0] = true;
            }
            if (key == "misc" && !seenlevelkey[lv][1] && number(value, n, 0)) {
                a.misc[lv] = static_cast<uint32_t>(n);
                seenlevelkey[lv][1] = true;
            }
        }
    }
}

void checkexpiry(CheckReport& r) {
    CheckExpiry& e = r.expiry;
    BbsAccounts a;
    bool known = false;
    if (r.ctrldir.empty()) {
        e.unknown = "no BBS control directory found (--ctrl, SBBSCTRL, ../../ctrl)";
    } else {
        char path[1024];
        std::string text, why;
        bool missing = false;
        if (!resolvepath((r.ctrldir + "/main.ini").c_str(), path, sizeof path)) {
            e.unknown = "the path of " + r.ctrldir + "/main.ini is too long";
        } else if (!readini(path, text, why, missing) && missing) {
            e.unknown = std::string(path) + " is missing";
        } else if (!why.empty()) {
            cannotread(r, path, why);
            e.unknown = "cannot read " + std::string(path) + ": " + why;
        } else {
            e.mainini = path;
            parsebbsaccounts(text, a);
            if (!a.hasnewlevel) {
                e.unknown = e.mainini + " holds no level in [newuser]";
            } else if (!a.hasexpiredlevel) {
                e.unknown = e.mainini + " holds no level in [expired]";
            } else {
                known = true;
                e.newlevel = a.newlevel;
                e.newdays = a.newdays;
                e.expiredlevel = a.expiredlevel;
            }
        }
    }
    judgeall(r, known ? &a : nullptr);
}
