// What kivado-check's readers take from the files: plain records of what each holds as the
// door reads it, the lines findings name, whether it was there and read whole (and why
// not), and the warnings of its own lines. Nothing here judges one file against another.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/idset.h"
#include "check/warnings.h"
#include "redeem/moduser.h"
#include "redeem/specials.h"
#include "sysop/profitfile.h"
#include "sysop/stock.h"

// A file as its reading left it.
struct FileState {
    std::string name;       // as the listing names it
    bool present = false;
    bool readable = false;  // read whole
    std::string why;        // why one that is there was not read whole
};

// Whether a file is there but could not be read whole: nothing that needs it is told.
inline bool unread(const FileState& s) { return s.present && !s.readable; }

// ---- The door's configuration ----

struct CheckOption {
    std::string description;  // as read, ^A codes and all
    AccountChange change;     // the block, with its numeric companions set
    Text<9> smsguser;
    int line = 0;             // the block's first line (its level line; the days follow)
};

// kivado.cfg or a tier's own option file.
struct CheckOptionFile {
    FileState file;
    std::string usedby;       // the tiers that read it, e.g. "$10, $25"; empty: none
    bool tiers[3] = {};       // the same, per tier
    int16_t count = 0;
    std::vector<CheckOption> options;
    Warnings warnings;
};

struct CheckOffer {
    int line;                 // the record's first line
    SpecialOffer offer;
    std::string dates;        // the dates it matches, in words; empty: none
    int days = 0, level = 0;  // its numbers as the door reads them
    long credits = 0;
};

struct CheckSpecials {
    FileState file;           // specials.cfg
    std::vector<CheckOffer> offers;
    Warnings warnings;
};

// hacker.cfg or testdrv.cfg: one account-change block.
struct CheckBlock {
    FileState file;
    AccountChange change = {};
    Warnings warnings;
};

// testdrv.dat; the code itself is never kept, only its length.
struct CheckDrive {
    FileState file;
    bool complete = false;    // both the code and the level line
    size_t codelength = 0;
    int16_t level = 0;
    long names = 0;
    Warnings warnings;
};

// ---- The ID lists ----

// A mark that no used-list line may account for: where it is, and the rest of its line.
struct CheckStrayMark {
    std::string file;         // the code list
    int line;
    std::string rest;
};

// A line of a used list: its ID, the list and the line.
struct UsedLine {
    std::string id;
    std::string file;
    int line;
};

// A tier's code list and used list, read as one moment (see readtier).
struct CheckList {
    int tier = 0;
    FileState codes, used;
    StockCount count = {0, 0};
    long usedlines = 0;
    IdSet unused, unusedtwice;  // unused lines of the code list; those seen before in it
    IdSet usedids, usedtwice;   // used-list lines
    IdSet inflight;             // used-list lines appended while the code list was read
    long logbefore = -1;        // zolp_log.txt's length before the code list was read; -1: not known
    long marks = 0;
    std::vector<CheckStrayMark> firstmarks;  // the first kKeptToActOn marks
    Warnings warnings;          // of both lists, in the order they came
};

// ---- The validation logs ----

// One entry of zolp_log.txt, its ^A codes dropped: its kind ("[VALIDATED]",
// "[NO OPTION]", "[NOT VALID]"), the ID, the caller's name and the tier's amount text
// (both without their padding), whether a special offer applied, and the time as the
// door wrote it (ctime text without its line end).
struct LogEntry {
    std::string kind;
    std::string id;
    std::string name;
    std::string tiertext;
    bool special = false;
    std::string when;
};

// How a caller who paid and was not served gets served, as the rules judge it.
enum class DebtHow {
    ByHand,    // no debt recorded (an older door, BYHAND, a stop before the line): serve by hand
    Owed,      // owed.dat's last line of the ID is OWED: the door serves it at the caller's next call
    Taken,     // the last line is PAID with no settlement after it: check and serve
    Untold,    // owed.dat could not be read: which of these cannot be told
};

// A [NO OPTION] entry: the caller paid and was not served.
struct CheckServe {
    std::string id, name, tiertext, when;
    std::string file;         // the log that holds the entry, and its line
    long line = 0;
    // The first [VALIDATED] entry of the same ID and tier after it (the door served the
    // debt at a later call): its time, log and line; file empty when none came.
    std::string settledwhen, settledfile;
    long settledline = 0;
    // Set by the rules: how it is served, and owed.dat's line that tells it (0: none).
    DebtHow how = DebtHow::ByHand;
    long owedline = 0;

    CheckServe() = default;
    CheckServe(std::string i, std::string n, std::string t, std::string w, std::string f, long l)
        : id(std::move(i)), name(std::move(n)), tiertext(std::move(t)), when(std::move(w)), file(std::move(f)), line(l) {}
};

// A [VALIDATED] entry, the first of its ID, whose ID its tier's code list showed unused.
struct CheckResold {
    std::string id, tiertext, when;
    std::string logfile;      // the entry
    long logline;
    std::string codes;        // the code list that shows it unused
};

// The sales of one calendar day of the door's clock, per tier: [VALIDATED] entries, and
// the dollars their amount texts name ("$15" is 15; an entry whose text names no amount
// adds to sold and to unpriced, not to gross).
struct SaleDay {
    int year, month, day;
    long sold[3];
    double gross[3] = {0, 0, 0};
    long unpriced[3] = {0, 0, 0};
    // Of them, the sales of an ID its tier had sold before (a code list restored): the
    // billing service paid for that ID once. Their dollars, as their entries name them.
    long again[3] = {0, 0, 0};
    double againgross[3] = {0, 0, 0};
};

// A [VALIDATED] entry of an ID that its tier had a [VALIDATED] entry for already: sold
// twice, paid once.
struct CheckSoldTwice {
    std::string id, tiertext, when;  // of the second sale
    std::string file;                // the log that holds it, and its line
    long line;
};

// A calendar day as the door's log times name it.
struct LogDay {
    int year = 0, month = 0, day = 0;  // year 0: none
};

struct CheckLog {
    std::vector<FileState> files;  // every validation log there, oldest first
    // The door's calendar day of each one's last write, in the order of files (year 0:
    // not known): a log last written before a day holds no entry of that day or later.
    std::vector<LogDay> written;
    bool haslog = false;      // zolp_log.txt or a rotation of it is there
    bool readable = false;    // and every one of them was read whole
    long validated = 0, nooption = 0, notvalid = 0;
    IdSet judged[3];          // the IDs of the entries each tier can have written
    std::vector<CheckServe> nooptions;  // every [NO OPTION] entry
    // [VALIDATED] entries whose ID the tier's code list showed unused (and not in
    // flight), each ID once a tier, at its first entry: their IDs per tier (a set that
    // costs nothing while none is found), the entries of the kKeptOfAKind lowest IDs of
    // each tier (tier by tier, in the order of the IDs, as the warnings name them), and
    // how many there are in all.
    IdSet unusedagainids[3];
    std::vector<CheckResold> unusedagain;
    long unusedagaintotal = 0;
    // The sales per day, oldest first as the logs are read (every [VALIDATED] entry), and
    // the day of the earliest entry of any kind: the logs tell nothing of the days before.
    std::vector<SaleDay> saledays;
    LogDay firstday;
    // The IDs sold twice: the first few second sales, and how many there are.
    std::vector<CheckSoldTwice> soldtwice;
    long soldtwicetotal = 0;
    // The amount text of the alternate tier's latest sale ("$15"), and its time as a
    // count of calendar seconds (for the order only); empty: none sold.
    std::string lastalt;
    int64_t lastaltat = 0;
    // For the page, when asked: the last entries, oldest first.
    std::vector<LogEntry> last;
    Warnings warnings;
};

// One sale as a validation log holds it, for a finding that names it.
struct LoggedSale {
    std::string id, name, when;
    std::string file;
    long line;
};

// ---- The activity log ----

// An entry of activity.log that no validation log holds: the door could not write
// zolp_log.txt then (a full disk, the file held, or it was stopped while it waited), and
// wrote activity.log before it.
struct CheckActivityOnly {
    LogEntry entry;
    long line;
};

// What activity.log shows after a [NOT VALID] entry of the page's last entries: whether
// its own copy of the entry is there, and whether its caller's lock-out entry ("H") came
// next of that caller's entries (the door writes it only when it locked the caller out).
struct LockoutSign {
    bool twin = false;
    bool lockedout = false;
};

// activity.log, read once up to the length it had before the validation logs were read
// (the door writes an entry there before its zolp_log.txt twin). It may be missing: the
// sysop deletes it with Z, or the door runs with NOLOG.
struct CheckActivity {
    FileState file;
    long judged = 0;          // its [VALIDATED] and [NO OPTION] entries
    // Its [VALIDATED] entries that no validation log holds: the first few, and how many.
    std::vector<CheckActivityOnly> onlyhere;
    long onlyheretotal = 0;
    long nooptionsonlyhere = 0;  // its [NO OPTION] entries no validation log holds
    // Per [NOT VALID] entry of CheckLog::last, in that order (none when the page's last
    // entries were not asked for).
    std::vector<LockoutSign> signs;
    Warnings warnings;
};

// ---- Profit, display files, served.txt ----

struct CheckProfit {
    FileState file;           // profit2.dat
    long length = 0;
    bool whole = false;       // exactly one 717-byte record
    ProfitRecord record = {};
    Warnings warnings;
};

struct CheckDisplay {
    std::string name;
    bool present;
    long size;
};

// A line of owed.dat, the door's record of a caller who paid and was not served: OWED
// until a door takes the debt to serve it (PAID). WHEN is seconds since 1970.
struct OwedLine {
    bool paid = false;
    std::string id;
    int tier = 0;             // 1 to 3
    std::string tiertext, name;
    long usernum = 0;
    int64_t when = 0;
    std::string whentext;     // WHEN as a ctime text on the door's clock, as the logs write times
    long line = 0;
};

// owed.dat: the last line of each ID (a debt is never turned back; a settlement that
// failed appends a new OWED line). Missing when the door never recorded a debt.
struct CheckOwed {
    FileState file;
    std::map<std::string, OwedLine> last;
    long lines = 0;           // the debts it holds, lines it could not take left out
    Warnings warnings;
};

// served.txt: the IDs the sysop has served by hand.
struct CheckServedFile {
    FileState file;
    std::set<std::string> ids;
    Warnings warnings;
};

// ---- The BBS around the door ----

// A node whose record says its user runs an external program.
struct CheckRunning {
    int node;
    int user;                 // the user number on it
    int64_t start;            // its XTRN.DAT's last write, in seconds; 0 when unknown
    std::string since;        // the same as a ctime text, or why it is unknown
};

struct CheckBbs {
    // The control directory (node.dab, xtrn.ini), from --ctrl or found beside the door;
    // empty when none was found.
    std::string ctrldir;
    FileState nodes;          // node.dab, read before the lists
    bool nodesread = false;   // the last read of it (before the lists, or after them) went well
    std::vector<CheckRunning> running;  // the nodes running an external program, in either read
    // The alternate tier's amount in dollars: --amount N, else the door's command line in
    // the BBS's xtrn.ini; 0 when neither tells. altamountfrom says which.
    int altamount = 0;
    std::string altamountfrom;
    // The door's command line in xtrn.ini has the option word BYHAND: it records and
    // serves no debt itself. byhandfrom names the program; empty when not found there.
    bool byhand = false;
    std::string byhandfrom;
    Warnings warnings;        // of the control directory and node.dab
};

// The BBS's account settings that decide what an expiry does, as main.ini holds them.
struct BbsAccounts {
    bool hasnewlevel = false, hasexpiredlevel = false;
    int newlevel = 0;          // [newuser] level
    int newdays = 0;           // [newuser] expiration_days; 0: never expire
    uint32_t newflags[4] = {}; // [newuser] flags1..flags4, bit 0 = A
    int expiredlevel = 0;      // [expired] level
    uint32_t expiredflags[4] = {};  // [expired] flags1..flags4: taken away on expiry
    // Per security level 0..255 ([level:N]): misc bit 0 sends an expired account to
    // level expireto, bit 1 to validation value set expireto.
    uint32_t misc[256] = {};
    int expireto[256] = {};
};

constexpr uint32_t kExpireToLevel = 1u << 0;
constexpr uint32_t kExpireToValues = 1u << 1;

// ctrl/main.ini.
struct CheckMainIni {
    std::string path;         // the file that was read; empty when none was
    // Why its values cannot be had (no control directory, main.ini missing, unreadable
    // or without a level); empty when main.ini told them.
    std::string unknown;
    FileState file;
    BbsAccounts accounts;
    Warnings warnings;
};
