// ruleexpiry: each offered redemption judged against the caller who never expired, a new
// user, by main.ini's new-user, expired-account and security-level values: after the
// days end, or at once, is the caller who paid below where that caller stands?
#include "check/rulesexpiry.h"

#include <string>

#include "check/texts.h"
#include "redeem/options.h"

namespace {

// The letters of a flag set, e.g. "AB".
std::string flagletters(uint32_t bits) {
    std::string s;
    for (int i = 0; i < 26; i++) {
        if (bits & (1u << i)) s += static_cast<char>('A' + i);
    }
    return s;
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

std::string tiername(int altamount, int t) {
    if (t == 0) return "$10";
    if (t == 1) return "$25";
    return altamount > 0 ? fmtstring("$%d", altamount) : std::string("alternate");
}

std::vector<Offered> offeredfiles(const ExpiryFacts& f) {
    std::vector<Offered> out;
    for (const CheckOptionFile& of : *f.optionfiles) {
        if (!of.file.readable) continue;
        std::vector<std::string> names;
        for (int t = 0; t < 3; t++) {
            if (f.lists[t].codes.present && of.tiers[t]) names.push_back(tiername(f.altamount, t));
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
    return Redemption{what, o.file->file.name, opt.line, false, days, days != 0, opt.change.newlevel.c_str(),
                      "the option's level line"};
}

// The option with the offer applied, as the door applies it: the offer's days added to
// the option's, its level (when not 0) in place of the option's.
Redemption withoffer(const Redemption& alone, const CheckOffer& o) {
    Redemption x = alone;
    int extra = o.days;
    int level = o.level;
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
void record(CheckExpiry& e, Warnings& w, const BbsAccounts& a, const Redemption& x, const std::string& more = "") {
    Verdict v = judge(a, x);
    if (!v.worse.empty()) {
        // An option past the end of its file has no line of its own: the file as a whole.
        int line = x.offer || !v.daysmatter || x.line == 0 ? x.line : x.line + 1;
        std::string text = v.worse + more;
        e.worse.push_back(CheckRegret{x.file, line, text});
        warn(w, x.file, line, text);
    } else if (!v.untold.empty()) {
        e.untold.push_back(CheckRegret{x.file, x.line, v.untold});
    }
}

// Every redemption the door offers: the options of the offered tiers, the test drive
// when new users may take it, and each offer that makes an option worse than it is alone.
void judgeall(const ExpiryFacts& f, const BbsAccounts* a, CheckExpiry& e, Warnings& w) {
    std::vector<Redemption> options;
    for (const Offered& o : offeredfiles(f)) {
        for (size_t i = 0; i < o.file->options.size(); i++) options.push_back(optionredemption(o, i));
    }
    for (const Redemption& x : options) {
        if (!givesanything(x)) continue;
        e.judged++;
        if (a) record(e, w, *a, x);
    }
    const CheckDrive& d = *f.drive;
    if (d.file.readable && d.complete && f.testdrive->file.readable) {
        // The test drive counts its days from now even when they are 0.
        Redemption x{"the test drive (testdrv.cfg)", "testdrv.cfg", 1, false, f.testdrive->change.iextexp, true,
                     f.testdrive->change.newlevel.c_str(), "testdrv.cfg's level line"};
        // A caller at or above testdrv.dat's level counts as a subscriber and gets none.
        bool newusersget = a == nullptr || static_cast<int8_t>(a->newlevel) < d.level;
        if (newusersget) {
            e.judged++;
            if (a) record(e, w, *a, x);
        }
    }
    if (!f.specials->file.readable) return;
    for (const CheckOffer& o : f.specials->offers) {
        if (o.dates.empty()) continue;  // it never runs
        if (o.days == 0 && o.level == 0) continue;
        if (options.empty()) continue;
        e.judged++;
        if (!a) continue;
        // Of the options the offer makes worse than they are alone, the first is named.
        std::vector<Redemption> made;
        for (const Redemption& x : options) {
            if (judge(*a, x).worse.empty() && !judge(*a, withoffer(x, o)).worse.empty()) made.push_back(withoffer(x, o));
        }
        if (made.empty()) continue;
        int others = static_cast<int>(made.size()) - 1;
        std::string more = others == 0 ? "" : fmtstring("; so it does with %d more options", others);
        record(e, w, *a, made[0], more);
    }
}

}  // namespace

CheckExpiry ruleexpiry(const ExpiryFacts& f, Warnings& warnings) {
    CheckExpiry e;
    const CheckMainIni& m = *f.mainini;
    e.mainini = m.path;
    e.unknown = m.unknown;
    bool known = m.unknown.empty();
    if (known) {
        e.newlevel = m.accounts.newlevel;
        e.newdays = m.accounts.newdays;
        e.expiredlevel = m.accounts.expiredlevel;
    }
    judgeall(f, known ? &m.accounts : nullptr, e, warnings);
    return e;
}
