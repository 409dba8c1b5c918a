// checkfiles: the door directory read file by file, in the order that keeps each file's
// hold short and the lists one moment with the log after them; then the rules on what
// was read; then every warning gathered in the order it is shown.
#include "check/checkfiles.h"

#include <algorithm>
#include <initializer_list>

#include "check/checkread.h"
#include "check/doorzone.h"
#include "check/nodedirs.h"
#include "check/readactivity.h"
#include "check/readbbs.h"
#include "check/readconfig.h"
#include "check/readextras.h"
#include "check/readlists.h"
#include "check/readlog.h"
#include "check/readowed.h"
#include "check/readwrites.h"
#include "check/rulesevents.h"
#include "check/rulesexpiry.h"
#include "check/rulesfiles.h"
#include "check/rulesmoney.h"
#include "check/rulesowed.h"
#include "check/rulesreconcile.h"
#include "platform/clock.h"

namespace {

// What the events add to the report: served.txt's callers cleared, the IDs a door
// running now may still serve told apart (node.dab read again, and the lists and logs
// again for the lines' dates), and the callers to serve by hand.
struct Events {
    Warnings nodes;       // node.dab read again
    Warnings inprogress;
    Warnings toserve;
    std::vector<std::string> skipped;
    bool nottold = false;  // node.dab could not be read: no ID without an entry is told
};

// How many of the IDs without an entry are each tier's.
void pertier(const CheckReport& r, long n[3]) {
    for (int t = 0; t < 3; t++) n[t] = 0;
    for (const CheckUnlogged& u : r.unlogged) {
        for (int t = 0; t < 3; t++) n[t] += u.file == r.lists[t].used.name ? 1 : 0;
    }
}

Events settleevents(CheckReport& r, const ListsRead& ok) {
    Events ev;
    r.servedcleared += ruleserved(r.served.ids, r.toserve, r.unlogged);
    if (!r.unlogged.empty() && !r.bbs.ctrldir.empty()) {
        bool first = r.bbs.nodesread;
        FileState again;
        bool now = readrunning(r.bbs, again, ev.nodes, unread(r.bbs.nodes));
        if (unread(again)) r.unreadable[again.name] = again.why;
        if (!first || !now) {
            ev.skipped.push_back(nodesunreadnote());
            ev.nottold = true;
            r.unlogged.clear();
        } else if (!r.bbs.running.empty()) {
            // A line of an ID listed twice tells nothing: its entry may be the other's.
            std::vector<LineDating> datings =
                readlinedatings(r.unlogged, [&](const std::string& id) { return listedtwice(r.lists, ok, id); });
            std::map<std::string, int64_t> logged =
                readentrytimes(r.log.files, datingids(r.unlogged, datings, r.lists), r.zone);
            InProgress p = ruleinprogress(r.unlogged, r.bbs.running, latestwrites(datings, logged));
            r.inprogress = p.items;
            r.unlogged = p.left;
            ev.inprogress = p.warnings;
        }
    }
    ev.toserve = ruletoserve(r.toserve);
    return ev;
}

// The door's zone, from the sysop's --tz, the BBS (the check runs as its event), or
// zolp_log.txt's last entry and the moment it was written (held a moment for that), else
// the checker's own; and the check on it from now on, so that the log's times, today's
// date and the nodes' starts are all the door's.
void finddoorclock(CheckReport& r, const std::string& named) {
    r.zone = finddoorzone(named, readwitness("zolp_log.txt"), runbybbs(), nowsecs());
    if (!usedoorzone(r.zone)) {
        warn(r.log.warnings, "zolp_log.txt", 0,
             "the check cannot run on the door's clock (" + r.zone.words +
                 "): the log's times are read in the checker's own zone");
    }
    if (!r.zone.note.empty()) warn(r.log.warnings, "zolp_log.txt", 0, "the door's clock: " + r.zone.note);
}

// Each file that is there but could not be read whole, with why.
void noteunread(CheckReport& r, const FileState& s) {
    if (unread(s)) r.unreadable[s.name] = s.why;
}

void noteallunread(CheckReport& r) {
    for (const CheckOptionFile& of : r.optionfiles) noteunread(r, of.file);
    for (const FileState* s : {&r.specials.file, &r.hacker.file, &r.testdrive.file, &r.drive.file, &r.profit.file,
                               &r.served.file, &r.owed.file, &r.bbs.nodes, &r.mainini.file, &r.activity.file}) {
        noteunread(r, *s);
    }
    for (const CheckList& cl : r.lists) {
        noteunread(r, cl.codes);
        noteunread(r, cl.used);
    }
    for (const FileState& s : r.log.files) noteunread(r, s);
}

// The sets of IDs, 1.4 MB each, once the rules have had them: the front ends show counts.
void letsetsgo(CheckReport& r) {
    for (CheckList& cl : r.lists) {
        for (IdSet* s : {&cl.unused, &cl.unusedtwice, &cl.usedids, &cl.usedtwice, &cl.inflight}) {
            std::vector<uint64_t>().swap(s->w);
        }
    }
    for (IdSet& s : r.log.judged) std::vector<uint64_t>().swap(s.w);
    for (IdSet& s : r.log.unusedagainids) std::vector<uint64_t>().swap(s.w);
}

// The reconciliation's warnings and notes, for the gathering.
struct Reconciled {
    Warnings unlogged, stray, dups;
    Events events;
};

// The lists held against the log, read again for the lines of the few findings named,
// and the events settled: the findings into r.
Reconciled reconcile(CheckReport& r) {
    Reconciled out;
    ListsRead ok = listsread(r.lists, r.log);
    TwiceIds twice = twiceids(r.lists, r.log, ok);
    // served.txt first: the lines of the IDs it lists are not wanted among those to serve.
    readserved(r.served);
    ListPlaces places = readplaces(r.lists, placeswanted(r.lists, r.log, ok, twice, r.served.ids));
    r.servedcleared = places.unjudgedserved;
    long lines[3];
    Findings<CheckUnlogged> unlogged = ruleunlogged(r.lists, r.log, ok, places, lines);
    r.unlogged = unlogged.items;
    // Who serves each caller who paid and was not served, before served.txt clears any.
    Debts debts = ruledebts(r.log.nooptions, r.owed, r.bbs.byhand, r.log.judged);
    r.toserve = debts.toserve;
    r.settled = debts.settled;
    long before[3], after[3];
    pertier(r, before);
    out.events = settleevents(r, ok);
    // Each line cleared by served.txt or in progress leaves its tier's count, and its
    // warning is never made: the first few of what is left are the ones kept.
    pertier(r, after);
    r.unloggedtotal = 0;
    for (int t = 0; t < 3; t++) {
        lines[t] = out.events.nottold ? 0 : lines[t] - (before[t] - after[t]);
        r.unloggedtotal += lines[t];
    }
    out.unlogged = unloggedwarnings(r.lists, r.unlogged, lines);
    Findings<CheckStrayMark> stray = rulestraymarks(r.lists, ok);
    Findings<CheckDuplicate> dups = ruleduplicates(r.lists, r.log, ok, twice, places);
    rulestock(r.lists, r.log, ok, r.stock);
    r.straymarks = stray.items;
    r.straymarktotal = stray.total;
    r.duplicates = dups.items;
    r.duplicatetotal = dups.total;
    r.soldagaintotal = twice.sold;
    for (const std::vector<std::string>* notes : {&unlogged.skipped, &out.events.skipped, &stray.skipped, &dups.skipped}) {
        r.skipped.insert(r.skipped.end(), notes->begin(), notes->end());
    }
    out.stray = stray.warnings;
    out.dups = dups.warnings;
    return out;
}

// The money: the logs held against profit2.dat, the sales it did not count named from a
// second read of the logs, the IDs sold twice, the wrong IDs that locked their callers
// out, and what a missing activity.log leaves untold. The warnings, in that order.
Warnings settlemoney(CheckReport& r) {
    Warnings w;
    MoneyFacts facts{&r.profit, &r.log, &r.activity, r.bbs.altamount};
    ProfitLog p = ruleprofitlog(comparemonths(facts), facts);
    if (!p.uncounted.empty()) {
        CountedSale last[3];
        countedsales(r.profit, last);
        append(w, nameuncounted(p.uncounted, readmonthsales(r.log.files, p.wanted, last), facts));
    }
    append(w, p.warnings);
    r.uncounted = p.uncounted;
    r.overcounted = p.overcounted;
    r.percentnotes = p.percentnotes;
    Findings<CheckSoldTwice> twice = rulesoldtwice(r.log, r.lists, r.bbs.altamount);
    append(w, twice.warnings);
    r.soldtwice = twice.items;
    r.soldtwicetotal = twice.total;
    r.lockedout = rulelockouts(r.log, r.activity);
    r.untold = ruleuntold(r.activity, r.log, r.hacker.file.present, r.unloggedtotal > 0);
    return w;
}

// Every warning, in the order of the files and the findings.
void gather(CheckReport& r, const Reconciled& rec, const Warnings& expiry, const Warnings& money, long low) {
    for (const CheckOptionFile& of : r.optionfiles) append(r.warnings, of.warnings);
    for (const Warnings* w : {&r.specials.warnings, &r.hacker.warnings, &r.testdrive.warnings, &r.drive.warnings}) {
        append(r.warnings, *w);
    }
    append(r.warnings, ruledriveblock(r.drive, r.testdrive));
    append(r.warnings, r.bbs.warnings);
    for (const CheckList& cl : r.lists) append(r.warnings, cl.warnings);
    const Events& ev = rec.events;
    Warnings changes = nodechangewarnings(r.nodechanges);  // with the callers to serve
    for (const Warnings* w : std::initializer_list<const Warnings*>{
             &r.log.warnings, &r.activity.warnings, &rec.unlogged, &r.served.warnings, &r.owed.warnings, &ev.nodes,
             &ev.inprogress,
             &ev.toserve, &changes, &rec.stray, &rec.dups, &r.mainini.warnings, &expiry, &r.profit.warnings}) {
        append(r.warnings, *w);
    }
    append(r.warnings, ruleprofitlength(r.profit));
    append(r.warnings, money);
    append(r.warnings, rulelowstock(r.lists, r.stock, low));
}

}  // namespace

bool checkfiles(CheckReport& r, const CheckAsked& asked) {
    Warnings scratch;
    FileReading first;
    FileError e;
    if (!openreading(first, "kivado.cfg", scratch, &e)) {
        // Unreadable only for this account, maybe: the door, run by the BBS's user, may
        // read it well.
        r.fatal = e == FileError::NotFound ? "kivado.cfg is missing: this is not a door working directory (the door "
                                             "would not start)"
                                           : "cannot read kivado.cfg: " + readfailure(e, first.error);
        return false;
    }
    closereading(first);
    finddoorclock(r, asked.tz);

    // The readers, each file held only while it is read.
    r.optionfiles = readoptionfiles();
    readspecials(r.specials);
    readblock(r.hacker, "hacker.cfg");
    readblock(r.testdrive, "testdrv.cfg");
    readdrive(r.drive);
    readbbs(r.bbs);  // the nodes running doors, read before the lists; the amount in xtrn.ini
    for (int t = 0; t < 3; t++) {
        r.lists[t].tier = t + 1;
        readtier(r.lists[t]);
    }
    // owed.dat before the logs: the door writes a debt's line after its [NO OPTION]
    // entries, and takes it (PAID) before its [VALIDATED] ones, so each line read has its
    // entries in the logs read next, and a settlement is not missed.
    readowed(r.owed);
    // activity.log's length before the validation logs, its entries after them.
    FileReading activity;
    openactivity(r.activity, activity);
    readlogs(r.log, r.lists, asked.forpage);
    readactivity(r.activity, activity, r.lists, r.log);
    // After the lists: the account changes the BBS never applied, node.dab read again
    // around the node directories (the nodes seen running count for the events too).
    // The events judge by whether the reading before the lists went well: it is kept.
    bool readbefore = r.bbs.nodesread;
    r.nodechanges = checknodedirs(r.bbs);
    r.bbs.nodesread = readbefore;
    Reconciled rec = reconcile(r);

    // After the lists: only the tiers with a code list are offered.
    readmainini(r.mainini, r.bbs.ctrldir);
    Warnings expiry;
    r.expiry = ruleexpiry(ExpiryFacts{&r.optionfiles, r.lists, &r.drive, &r.testdrive, &r.specials, r.bbs.altamount,
                                      &r.mainini},
                          expiry);
    readprofit(r.profit);
    r.displays = readdisplays();
    Warnings money = settlemoney(r);

    gather(r, rec, expiry, money, asked.low);
    noteallunread(r);
    letsetsgo(r);
    return true;
}
