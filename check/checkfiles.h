// kivado-check: a door working directory read file by file with the door's own readers,
// gathered in one CheckReport: what the door will see in each file, the findings of the
// reconciliation of the ID lists with the validation log, and every warning. A front
// end (the text listing, a web page) shows the report; nothing here prints.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "redeem/moduser.h"
#include "redeem/specials.h"
#include "sysop/profitfile.h"
#include "sysop/stock.h"

struct CheckWarning {
    std::string file;
    int line;  // 0: the file as a whole
    std::string text;
};

struct CheckOption {
    std::string description;  // as read, ^A codes and all
    AccountChange change;     // the block, with its numeric companions set
    Text<9> smsguser;
    int line = 0;             // the block's first line (its level line; the days follow)
};

struct CheckOptionFile {
    std::string name;
    bool present = false;
    bool readable = false;
    std::string usedby;       // the tiers that read it, e.g. "$10, $25"; empty: none
    int16_t count = 0;
    std::vector<CheckOption> options;
};

struct CheckOffer {
    int line;                 // the record's first line
    SpecialOffer offer;
    std::string dates;        // the dates it matches, in words
};

// hacker.cfg or testdrv.cfg: one account-change block.
struct CheckBlock {
    std::string name;
    bool present = false;
    bool readable = false;
    AccountChange change = {};
};

// testdrv.dat; the code itself is never kept, only its length.
struct CheckDrive {
    bool present = false;
    bool readable = false;
    bool complete = false;    // both the code and the level line
    size_t codelength = 0;
    int16_t level = 0;
    long names = 0;
};

struct CheckList {
    int tier;
    std::string codes, used;  // the file names
    bool present = false, usedpresent = false;
    bool readable = false, usedreadable = false;  // read whole
    StockCount count = {0, 0};
    long usedlines = 0;
};

struct CheckProfit {
    bool present = false;
    bool readable = false;
    long length = 0;
    bool whole = false;       // exactly one 717-byte record
    ProfitRecord record = {};
};

struct CheckDisplay {
    std::string name;
    bool present;
    long size;
};

// Reconciliation findings; each is a warning too.
struct CheckUnlogged {        // marked and in the used list, but no validation entry
    std::string id;
    std::string file;         // the used list
    int line;
};
struct CheckStrayMark {       // a mark that no used-list line accounts for
    std::string file;         // the code list
    int line;
    std::string rest;         // what is left of the line after the mark
};
struct CheckDuplicate {
    std::string id;
    std::string where;        // "10$code.dat line 3, 25$code.dat line 7"
};
struct CheckServe {           // a [NO OPTION] entry: the caller paid and was not served
    std::string id, name, tiertext, when;
    std::string file;         // the log that holds the entry, and its line
    long line;
};
struct CheckInProgress {      // taken and not yet recorded while a door still runs
    std::string id;
    std::string file;         // the used list, and its line
    long line;
    int node;                 // the node whose door may still serve it; 0: any of several
    std::string since;        // when that door (the earliest of them) started, as far as
                              // the BBS's files tell; empty when they do not tell
};
struct CheckRunning {         // a node whose record says its user runs an external program
    int node;
    int user;                 // the user number on it
    int64_t start;            // its XTRN.DAT's last write, in seconds; 0 when unknown
    std::string since;        // the same as a ctime text, or why it is unknown
};
struct CheckServedFile {      // served.txt: the IDs the sysop has served by hand
    bool present = false;
    bool readable = false;
    long ids = 0;             // the IDs listed
    long cleared = 0;         // the findings they cleared
};
struct CheckResold {          // validated in the log, yet unused again in its code list
    std::string id, tiertext, when;
    std::string logfile;      // the entry
    long logline;
    std::string codes;        // the code list's unused line
    long codeline;
};

// A redemption after which a caller ends worse off than one who never paid, or one of
// which that cannot be told; the worse ones are warnings too.
struct CheckRegret {
    std::string file;
    int line;
    std::string text;
};

// What the BBS does to an account whose days end (its ctrl/main.ini) and every offered
// redemption judged against it: the figure at the top of the listing and of the page.
struct CheckExpiry {
    std::string mainini;      // the file that was read; empty when none was
    // Why nothing can be told (no control directory, main.ini missing, unreadable or
    // without a level); empty when main.ini told it.
    std::string unknown;
    int newlevel = 0;         // [newuser] level: the caller who never expired
    int newdays = 0;          // [newuser] expiration_days; 0: new users never expire
    int expiredlevel = 0;     // [expired] level
    long judged = 0;          // the redemptions that give days or a level
    std::vector<CheckRegret> worse;   // each also among the warnings
    std::vector<CheckRegret> untold;  // cannot tell: a level that expires to a validation set
};

// A kind of warning that came more often than the listing keeps: the first few are in
// warnings, the rest are only counted here.
struct CheckCapped {
    std::string kind;         // e.g. "10$code.dat: lines no caller can type"
    long total;               // all of them, the kept ones included
};

struct CheckReport {
    std::string dir;
    std::string fatal;        // why the check cannot run; empty when it ran
    std::vector<CheckOptionFile> optionfiles;  // kivado.cfg first
    bool hasspecials = false;
    bool specialsreadable = false;
    std::vector<CheckOffer> offers;
    CheckBlock hacker, testdrive;
    CheckDrive drive;
    CheckList lists[3];
    bool haslog = false;      // zolp_log.txt or a rotation of it is there
    bool logreadable = false; // and every one of them was read whole
    std::vector<std::string> logfiles;  // the validation logs that are there, oldest first
    long validated = 0, nooption = 0, notvalid = 0;
    CheckProfit profit;
    std::vector<CheckDisplay> displays;
    std::vector<CheckUnlogged> unlogged;
    std::vector<CheckStrayMark> straymarks;
    std::vector<CheckDuplicate> duplicates;
    // The reconciliations left undone, each with the file it could not read: e.g.
    // "marks without a used-list line in 10$code.dat: not looked for, as 10$used.dat
    // could not be read".
    std::vector<std::string> skipped;
    // The files that are there but could not be read whole, and why (strerror text, or
    // another node holding them); each has its "cannot read" warning.
    std::map<std::string, std::string> unreadable;
    std::vector<CheckServe> toserve;
    std::vector<CheckInProgress> inprogress;
    std::vector<CheckResold> resold;
    // The BBS around the door: its control directory (node.dab, xtrn.ini), from --ctrl
    // or found beside the door; empty when none was found.
    std::string ctrldir;
    bool nodesread = false;   // node.dab was found there and read
    std::vector<CheckRunning> running;  // the nodes running an external program
    CheckServedFile served;
    // The alternate tier's amount in dollars: --amount N, else the door's command line in
    // the BBS's xtrn.ini; 0 when neither tells. altamountfrom says which.
    int altamount = 0;
    std::string altamountfrom;
    CheckExpiry expiry;
    std::vector<CheckWarning> warnings;
    // Warnings counted but not kept (see CheckCapped): the exit code counts them too.
    long warningsnotkept = 0;
    std::vector<CheckCapped> capped;
    // Each finding list keeps its first few; these count them all.
    long unloggedtotal = 0, straymarktotal = 0, duplicatetotal = 0, resoldtotal = 0;
};

// Check the door files of the working directory. False when the check cannot run
// (kivado.cfg cannot be read: the door would not start either); r.fatal says why.
bool checkfiles(CheckReport& r);

// A warning for each tier whose code list is there but holds fewer than low unused IDs
// (none left, or running out), so the sysop imports more before callers are refused.
void checkstock(CheckReport& r, long low);

// The words for an account change, one item a field that changes something, e.g.
// "new level 60", "expiration +30 days", "flag set 1 +AB".
std::vector<std::string> changewords(const AccountChange& a);
