// redeemoutcome.
//   - accepted: pickoption, the new expiration date and MODUSER.DAT in place, then the
//     validated entry in both logs, one locked read-modify-write of profit2.dat, the
//     dates, thanks; no option chosen, or no MODUSER.DAT: the "[NO OPTION]" entry and
//     the sysop's short message; the first redemption that takes access away (an
//     expiration date where there was none, a lower level) tells the sysop, once.
//   - not valid: the not-valid entry in both logs, the message, and with HACKER the
//     lock-out; a list that could not be used is no judgement on the ID.
// A redeemed ID is never lost to a statistics file or the validation log: when either
// cannot be written the sysop is told and the caller still has the account change.
#include "redeem/outcome.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "bbs/nopen.h"
#include "term/doorexit.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "platform/clock.h"
#include "redeem/hacker.h"
#include "redeem/identry.h"
#include "redeem/moduser.h"
#include "redeem/options.h"
#include "redeem/owed.h"
#include "redeem/specials.h"
#include "redeem/tiers.h"
#include "sysop/profitfile.h"
#include "term/display.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

// The caller's name cut or padded with blanks to exactly 20 characters.
void paddedname(char out[21]) {
    std::snprintf(out, 21, "%-20.20s", cd.callername.c_str());
}

// Count the sale in the tier's block of profit2.dat, held exclusively from the read to
// the write, at the price the ID sold for. A file of the wrong length is left alone and
// reported.
void countsale(int tier, uint32_t now, double price) {
    // Nothing is said while the file is held: any output may fill the page and wait.
    OpenLines said;
    int fd = openquiet("profit2.dat", FA_RDWR, "NOPEN", said);
    if (fd < 0) {
        sendopenlines(said);
        profitopenfail();
        return;
    }
    long len;
    uint8_t bytes[kProfitSize];
    if (!readprofit(fd, bytes, len)) {
        fileclose(fd);
        sendopenlines(said);
        sendfmt("\x01H\x01RThe profit file profit2.dat is damaged (%ld bytes, %ld expected); this sale"
                " is not counted.\x01N\r\n",
                len, kProfitSize);
        char when[26];
        ctimetext(now, when);
        char msg[256];
        std::snprintf(msg, sizeof msg,
                      "\x01H\x01RDamaged profit2.dat (%ld bytes): a sale to %s was not counted on %s\x01N\r\n",
                      len, cd.callername.c_str(), when);
        putusermsg(door.imsguser, msg);
        pausekey();
        return;
    }
    ProfitRecord r;
    decodeprofit(bytes, r);
    // The month and the year of the sale come from one moment, so a sale just after
    // midnight on New Year's Eve does not put December's figures into the new year.
    LocalTime lt = localtimeof(now);
    int month = lt.month - 1;
    int16_t year = static_cast<int16_t>(lt.year);
    if (r.tiers[0].months[month].year != year) {  // a new year: start this month afresh
        for (TierProfit& tp : r.tiers) {
            tp.months[month].year = year;
            tp.months[month].redeemed = 0;
            tp.months[month].profit = 0.0;
        }
    }
    TierProfit& tp = r.tiers[tier - 1];
    MonthProfit& m = tp.months[month];
    int32_t& count = tier == 1 ? r.count10 : tier == 2 ? r.count25 : r.countxx;
    count++;
    m.redeemed++;
    double share = (1.0 - static_cast<uint16_t>(m.percent) / 100.0) * price;
    m.profit += share;
    tp.totalprofit += share;
    tp.lastdate = static_cast<int32_t>(now);
    tp.lastuser.set(cd.callername.c_str());
    r.grandprofit = r.tiers[0].totalprofit + r.tiers[1].totalprofit + r.tiers[2].totalprofit;
    r.grandcount = r.count10 + r.count25 + r.countxx;
    encodeprofit(r, bytes);
    bool written = fileseek(fd, 0) && filewrite(fd, bytes, sizeof bytes);
    fileclose(fd);
    sendopenlines(said);
    if (!written) sendfmt("\x01H\x01RCan't write profit2.dat; this sale is not counted.\x01N\r\n");
}

// The new expiration date, set in cd.expiredate without a word on the screen: days on
// from the caller's date, or from now when that is none or past (the result says
// which, for the debug line that showexpiration shows). A sum of 0 days leaves the date
// as it is: it is what a sysop sells when nothing may end, and "now" would have the
// BBS's next daily run expire an account that had no expiration date.
bool newexpiration(uint32_t now) {
    int16_t days = static_cast<int16_t>(change.iextexp + door.specialdays);
    if (days == 0) return false;
    uint32_t base = cd.expiredate;
    bool fromnow = base == 0 || base < now;
    if (fromnow) base = now;
    // In 32-bit unsigned arithmetic: a negative sum moves the date back, and no day
    // count can overflow.
    cd.expiredate = base + static_cast<uint32_t>(static_cast<int32_t>(days)) * 86400u;
    return fromnow;
}

// The file whose presence says the sysop has been told that a redemption takes access
// away: the notice below comes once per door directory, not at every sale.
const char* const kAccessNoteFile = "accnote.flg";

// What a redemption takes away that the door can tell from what it read: an expiration
// date where the account had none (when it passes, the BBS drops the account to its
// expired level), or a new level below the caller's (the BBS applies any level under
// 90). Empty when it takes nothing.
using LostText = Text<600>;

void accesslost(uint32_t olddate, LostText& what) {
    what.clear();
    char date[9];
    if (olddate == 0 && cd.expiredate != 0) {
        what.fmt("an expiration date, %s, where the account had none: when it passes, the BBS drops the account to "
                 "SCFG: System -> Expired Account Values -> Level (0 as the BBS comes) and clears the expired "
                 "flags. Set that level to your callers' level, or sell options of 0 days",
                 shortdate(cd.expiredate, date));
    }
    long level = change.newlevel.empty() ? -1 : cfgnumber(change.newlevel.c_str());
    if (level >= 0 && level < 90 && level < cd.seclevel) {
        // A special offer's level replaced the option's when the two differ.
        bool offers = level != change.inewlevel;
        char text[200];
        std::snprintf(text, sizeof text, "%slevel %ld, below the level %u the caller had: the BBS applies it when "
                      "the door ends (%s)", what.empty() ? "" : "; and ", level, static_cast<unsigned>(cd.seclevel),
                      offers ? "the special offer's level in specials.cfg; 0 there keeps the option's"
                             : "the option's level line; an empty one keeps the caller's level");
        what.append(text);
    }
}

// Tell the sysop, once, that a redemption took access away: the first copy of the door
// that creates the marker file sends the notice, so two nodes at once send one. A
// marker that cannot be made is said in the notice, which then comes again.
void noticeaccesslost(int tier, uint32_t olddate) {
    LostText what;
    accesslost(olddate, what);
    if (what.empty()) return;
    NewFile made = filecreatenew(kAccessNoteFile);
    if (made == NewFile::Exists) return;
    char once[200];
    if (made == NewFile::Created) {
        std::snprintf(once, sizeof once, "Told once: delete %s in the door's directory to be told again.",
                      kAccessNoteFile);
    } else {
        std::snprintf(once, sizeof once, "(%s cannot be created: %s; this notice comes again at the next such "
                      "redemption.)", kAccessNoteFile, std::strerror(errno));
    }
    char msg[1024];
    std::snprintf(msg, sizeof msg,
                  "\x01Y\x01HKivado: \x01N\x01G%s option %d of %s gave \x01H\x01" "C%s\x01N\x01G %s. %s\x01N\r\n",
                  door.tiertext.c_str(), door.option, tieroptionfile(tier), cd.callername.c_str(), what.c_str(), once);
    putusermsg(door.imsguser, msg);
}

// The caller's old and new expiration dates as the screen and the activity log read them.
struct DateLines {
    char old[128];
    char now[128];
};

DateLines datelines(uint32_t olddate) {
    DateLines d;
    char date[9];
    std::snprintf(d.old, sizeof d.old, "\x01N\x01GYour old expiration date was %s\n", shortdate(olddate, date));
    std::snprintf(d.now, sizeof d.now,
                  "\x01N\x01GYour \x01H\x01RNEW\x01N\x01G expiration date is \x01H\x01R%s\x01N\x01G\n",
                  shortdate(cd.expiredate, date));
    return d;
}

// The two dates on the screen; the debug line with the moment they count from.
void showexpiration(const DateLines& d, bool fromnow, uint32_t now) {
    sendfmt("\n%s", d.old);
    if (fromnow && door.debug) {
        char when[26];
        ctimetext(now, when);
        sendfmt("Today's date and time: %s\n", when);
    }
    sendfmt("%s", d.now);
}

// The entry both logs get for an ID taken: tag is "[VALIDATED]", or "[NO OPTION]" for an
// ID taken and not served (no option chosen, or no account change put in place).
void redeemedentry(char (&entry)[512], const char* tag, const char* name, bool special, const char* when) {
    std::snprintf(entry, sizeof entry,
                  "\x01R\x01H$\x01G\x01N \x01H\x01I\x01" "C%s\x01N\x01G ID %s \x01H\x01Y%s\x01N\x01G "
                  "\x01H\x01R%s\x01N\x01G %s\x01M\x01H%s\x01N\x01G",
                  tag, door.subid.c_str(), name, door.tiertext.c_str(),
                  special ? "\x01H\x01I\x01RS\x01N\x01G " : "  ", when);
}

// The entry in both logs; with dates, activity.log gets the entry and the "@" date
// lines in one hold, so that on a busy board no other node's entry comes between a
// caller's entry and the dates that belong to it. The bytes are those of the separate
// entries: "@ ", the old date, "@ " and the new date, each after the log's "^AN^AG".
void logredeemed(const char* tag, const char* name, bool special, const char* when, const DateLines* dates) {
    char entry[512];
    redeemedentry(entry, tag, name, special, when);
    if (dates) {
        char block[512 + 300];
        std::snprintf(block, sizeof block, "%s\x01N\x01G@ \x01N\x01G%s\x01N\x01G@ %s", entry, dates->old,
                      dates->now);
        logactivity(block);
    } else {
        logactivity(entry);
    }
    logvalidation(entry);  // a failure is reported there; the caller still gets the change
}

// The debt of the ID taken and not served (door.subid, door.tiertext) in owed.dat, with
// the moment of its [NO OPTION] entry, so that the door serves the caller at the next
// call. Not with BYHAND, where the sysop serves by hand. True when owed.dat has it.
bool recordowed(int tier, uint32_t now) {
    if (door.byhand) return false;
    Debt d;
    d.id.set(door.subid.c_str());
    d.tier = tier;
    d.tiertext.set(door.tiertext.c_str());
    d.usernum = cd.callernum;
    d.when = now;
    d.name.set(cd.callername.c_str());
    return appenddebt(d);
}

// Who serves a caller who paid and was not served, for the sysop's notice: the door at
// the next call when owed.dat has the debt, else the sysop.
const char* whoserves(bool owed) {
    return owed           ? "the door serves it at the caller's next call"
           : door.byhand ? "serve by hand"
                         : "owed.dat could not be written: serve by hand";
}

// The ID is marked but no option was chosen (the line went, the caller left, the time
// ran out, or the option file failed): the ID stays used, owed.dat gets the debt and
// the sysop is told.
void nooption(int tier, const char* name) {
    uint32_t now = nowsecs();
    char when[26];
    ctimetext(now, when);
    settiertext(tier);
    logredeemed("[NO OPTION]", name, false, when, nullptr);
    bool owed = recordowed(tier, now);
    char msg[384];
    std::snprintf(msg, sizeof msg,
                  "\x01Y\x01HKivado: \x01N\x01" "C\x01H%s \x01N\x01Gleft before choosing an option for "
                  "\x01H\x01R%s\x01N\x01G ZOLP ID %s: %s!!\x01N\r\n",
                  cd.callername.c_str(), door.tiertext.c_str(), door.subid.c_str(), whoserves(owed));
    putusermsg(door.imsguser, msg);
}

// The sysop's one notice of an account change that could not be put in place: the ID
// taken, where the change was to go, and who serves it.
void noticeunplaced(bool owedagain) {
    char path[256];
    moduserpath(path);
    const char* who = whoserves(owedagain);
    char msg[640];
    std::snprintf(msg, sizeof msg,
                  "\x01Y\x01HKivado: \x01N\x01" "C\x01H%s\x01N\x01G's \x01H\x01R%s\x01N\x01G ZOLP ID %s was taken, "
                  "but the account change could not be written to %s: %s!!\x01N\r\n",
                  cd.callername.c_str(), door.tiertext.c_str(), door.subid.c_str(), path, who);
    putusermsg(door.imsguser, msg);
}

// The option picked, served: the account change, then every record of the sale, for
// the paid road and for a debt settled at a later call alike. door.subid and
// door.tiertext name the ID; price is what it sold for.
// The account change goes into place before anything records the sale: a door killed
// at any moment leaves either a caller who is served, or an ID in the used list with no
// entry yet, which the checker lists to be checked and served. Never an entry that
// says served over an account that is not changed. What the caller sees comes in the
// same order as ever; only the writing of MODUSER.DAT moved ahead of its report.
void serveoption(int tier, const char* name, double price) {
    sendstr("\n\x01N\x01" "CYour ID has been accepted and your access has been adjusted!\x01N\x01G\n");
    bool special = fileexists("specials.cfg") && applyspecial();
    uint32_t now = nowsecs();
    uint32_t olddate = cd.expiredate;
    bool fromnow = newexpiration(now);
    bool placed = putmoduser();
    DateLines dates = datelines(olddate);
    char when[26];
    ctimetext(now, when);
    // A change that could not be put in place leaves the caller unserved: the entry says
    // the ID was taken without being served, owed.dat gets the debt again and no sale is
    // counted, as for an ID taken without an option; the error line and the sysop's
    // notice follow below.
    logredeemed(placed ? "[VALIDATED]" : "[NO OPTION]", name, special, when, &dates);
    bool owedagain = !placed && recordowed(tier, now);
    if (placed) countsale(tier, now, price);
    showexpiration(dates, fromnow, now);
    sendfmt("\n\x01H\x01RThanks for supporting \x01H\x01Y%s\x01N\x01G!!\n", cd.bbsname.c_str());
    if (placed) {
        reportmoduser(true);
    } else {
        sayunplaced();
    }
    pausekey();
    if (fileexists(tierthankyou(tier))) {
        char file[16];
        std::snprintf(file, sizeof file, "%s", tierthankyou(tier));
        clearscreen();
        printfile(file);
        pausekey();
    }
    if (!placed) {
        noticeunplaced(owedagain);
        return;
    }
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "\x01Y\x01HKivado: \x01N\x01" "C\x01H%s \x01N\x01Ghas entered valid \x01H\x01R%s\x01N\x01G ZOLP ID!!\x01N\r\n",
                  cd.callername.c_str(), door.tiertext.c_str());
    putusermsg(door.imsguser, msg);
    noticeaccesslost(tier, olddate);
}

// The paid road after the mark: the caller's pick, then the service; no pick is an ID
// taken without an option.
void accepted(int tier, const char* name) {
    if (!pickoption(tier)) {
        nooption(tier, name);
        return;
    }
    settiertext(tier);
    serveoption(tier, name, tierprice(tier));
}

// The one screen of a debt: the ID, its tier and date, how many more wait for later
// calls, and the caller's key: true to choose now, false (Q) to leave it for the next
// call.
bool showdebt(const Debt& d, size_t more) {
    clearscreen();
    char date[9];
    sendfmt("\n\x01H\x01YOn %s your %s Subscription ID %s was accepted.\x01N\x01G\n", shortdate(d.when, date),
            d.tiertext.c_str(), d.id.c_str());
    sendstr("\x01H\x01RYou were not served; choose your subscription now.\x01N\x01G\n");
    if (more == 1) sendstr("\x01N\x01GOne more ID of yours is served at your next call.\n");
    if (more > 1) sendfmt("\x01N\x01G%zu more IDs of yours are served at your next calls, one a call.\n", more);
    sendstr("\n\x01N\x01GHit \x01H\x01RQ\x01N\x01G to choose at your next call, any other key to choose now: ");
    uint8_t key = waitkey(WK_UPPER);
    sendstr("\n");
    return key != 'Q';
}

// Why a debt picked was not served after all, to the caller, with the pause.
void notsettled(const Debt& d, const char* why) {
    sendfmt("\n\x01H\x01RID %s %s.\x01N\x01G\n", d.id.c_str(), why);
    pausekey();
}

// The caller's debts that the sysop has not served by hand (served.txt); false when
// served.txt cannot be read, and nothing is served on a guess.
bool stillowed(std::vector<Debt>& debts) {
    std::vector<Debt> open;
    for (const Debt& d : debts) {
        bool known = false;
        bool served = servedbyhand(d.id.c_str(), known);
        if (!known) return false;
        if (!served) open.push_back(d);
    }
    debts = std::move(open);
    return true;
}

void notvalid(const char* name) {
    uint32_t now = nowsecs();
    char when[26];
    ctimetext(now, when);
    char padded[8];
    std::snprintf(padded, sizeof padded, "%-7s", door.subid.c_str());
    door.subid.set(padded);
    char entry[512];
    std::snprintf(entry, sizeof entry,
                  "\x01R\x01H&\x01G\x01N \x01N\x01" "C[NOT VALID]\x01N\x01G ID %s \x01H\x01Y%s\x01N\x01G "
                  "\x01H\x01R%s\x01N\x01G   \x01M\x01H%s\x01N\x01G",
                  door.subid.c_str(), name, door.tiertext.c_str(), when);
    logactivity(entry);
    if (!logvalidation(entry)) doorexit(0);  // the judgement must be on record
    // An empty entry, padded, is seven blanks: nothing was guessed.
    bool lockout = door.hacker && std::strcmp(door.subid.c_str(), "       ") != 0 && !issysop();
    // A guesser who hangs up at the pause is locked out all the same: an end asked for
    // from here waits until the lock-out has written its change and its records.
    if (lockout) holdends();
    sendstr("\n\x01H\x01RYou entered an invalid Subscription ID!\n");
    pausekey();
    if (lockout) hackerlockout();
}

}  // namespace

void settledebt() {
    if (door.byhand || door.adjusted) return;
    std::vector<Debt> debts;
    if (!owedto(cd.callernum, cd.callername.c_str(), debts) || !stillowed(debts) || debts.empty()) return;
    const Debt d = debts.front();
    // An option file that cannot serve is reported; the debt waits for a call when it can.
    if (!optionsready(d.tier) || !showdebt(d, debts.size() - 1)) return;
    char name[21];
    paddedname(name);
    // A hang-up at the options leaves the debt as it is: nothing is written before the pick.
    if (!pickoption(d.tier)) return;
    // From the mark on, the service finishes its files whatever the line does.
    holdends();
    std::vector<Debt> again = {d};
    if (!stillowed(again) || again.empty()) {
        releaseends();
        notsettled(d, again.empty() ? "has been served by the sysop" : "cannot be checked now; it waits for your next call");
        return;
    }
    DebtMark mark = markpaid(d);
    if (mark != DebtMark::Marked) {
        releaseends();
        notsettled(d, mark == DebtMark::Taken ? "was served on another node"
                                              : "cannot be marked in owed.dat; it waits for your next call");
        return;
    }
    door.adjusted = true;  // one account change a call: MODUSER.DAT holds one
    door.subid.set(d.id.c_str());
    door.tiertext.set(d.tiertext.c_str());
    serveoption(d.tier, name, static_cast<double>(std::strtol(d.tiertext.c_str() + 1, nullptr, 10)));
    releaseends();  // an end held since the mark is taken now
}

void redeemoutcome(int tier) {
    char name[21];
    paddedname(name);
    if (door.idresult == ID_REDEEMED) {
        accepted(tier, name);
        releaseends();  // an end held since the mark is taken now
    } else if (door.idresult == ID_NOTFOUND) {
        notvalid(name);
    }
    // A list that could not be used (reported by the entry) says nothing about the ID:
    // it is neither judged not valid nor held against the caller.
}
