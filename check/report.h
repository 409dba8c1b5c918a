// kivado-check's report of a door directory: what the readers found in each file, what
// the rules found in those facts, and every warning in the order the listing and the
// page show them. A front end shows the report and its figures (figures.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "check/doorzone.h"
#include "check/facts.h"
#include "check/findings.h"
#include "check/nodedirs.h"

struct CheckReport {
    std::string dir;
    std::string fatal;        // why the check cannot run; empty when it ran

    // What the readers found.
    std::vector<CheckOptionFile> optionfiles;  // kivado.cfg first
    CheckSpecials specials;
    CheckBlock hacker, testdrive;
    CheckDrive drive;
    CheckList lists[3];
    CheckLog log;
    CheckProfit profit;
    std::vector<CheckDisplay> displays;
    CheckServedFile served;
    CheckOwed owed;
    CheckBbs bbs;
    CheckMainIni mainini;
    CheckActivity activity;
    // The door's clock: the zone its log times are in, and how it was found. The check
    // runs on it, so that every local time it reads or shows is the door's.
    DoorZone zone;

    // What the rules found. Each finding list keeps its first few; the totals count them all.
    std::vector<CheckUnlogged> unlogged;
    std::vector<CheckStrayMark> straymarks;
    std::vector<CheckDuplicate> duplicates;   // listed twice or sold again, each ID once
    long unloggedtotal = 0, straymarktotal = 0, duplicatetotal = 0;
    long soldagaintotal = 0;                   // of duplicatetotal, the IDs sold and unused again
    CheckStock stock[3];                       // each tier's code list against what was sold
    std::vector<CheckServe> toserve;           // callers who paid and were not served, one per ID
    std::vector<CheckSettled> settled;         // those the door served at a later call
    std::vector<CheckInProgress> inprogress;
    // The node directories: each account change the BBS never applied (a caller to check
    // and serve), each node that could not be looked into, or why none was.
    std::vector<NodeFinding> nodechanges;
    long servedcleared = 0;                    // the findings served.txt cleared
    CheckExpiry expiry;
    // The money (the logs held against profit2.dat month by month, see comparemonths):
    // the sales served and not counted, the counts the logs lack, the months whose
    // percentage changed after their sales; the IDs sold twice.
    std::vector<CheckUncounted> uncounted;
    std::vector<CheckOvercounted> overcounted;
    std::vector<CheckPercentNote> percentnotes;
    std::vector<CheckSoldTwice> soldtwice;
    long soldtwicetotal = 0;
    // Per entry of log.last: whether it is a wrong ID whose caller the door locked out.
    std::vector<bool> lockedout;
    // What a missing or unreadable file leaves untold, where it matters (activity.log).
    std::vector<std::string> untold;
    // The reconciliations left undone, each with the file it could not read: e.g.
    // "marks without a used-list line in 10$code.dat: not looked for, as 10$used.dat
    // could not be read".
    std::vector<std::string> skipped;

    // Every warning, in the order they are shown.
    Warnings warnings;
    // The files that are there but could not be read whole, and why (strerror text, or
    // another node holding them); each has its "cannot read" warning.
    std::map<std::string, std::string> unreadable;
};
