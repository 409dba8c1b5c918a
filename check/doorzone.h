// The door's clock for kivado-check: the zone the door writes its log times in, found
// from the sysop's word, the BBS, the log's end or the checker's own zone; and those
// times turned into seconds since 1970, and now into the door's date.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

// Whether text names a zone the process can run on: a zone of the time-zone database
// ("Europe/Berlin", ":Asia/Tokyo", the absolute path of a zone file) or a POSIX TZ text
// ("CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30", "JST-9"). False with why, one sentence
// for the sysop, for anything else: the C library would take an unknown name for UTC
// without a word.
bool parsezone(const std::string& text, std::string& why);

// What a validation log tells of the door's offset: its last entry's time and the
// moment the file was last written.
struct LogWitness {
    std::string file;       // the log's name, for the words
    bool read = false;      // false: it could not be read, and why says so
    std::string why;
    std::string when;       // the last entry's ctime text without its line end; empty: none
    bool trailing = false;  // something other than the door's closing codes follows it
    int64_t mtime = 0;      // the file's last write, seconds since 1970
};

// The witness from the end of a log (zolp_log.txt), read while it is held against a
// door's append (deny-write, waiting out a door as the door's readers do), so that the
// time of the last write belongs to the bytes read. Only the last 4 KB are read.
LogWitness readwitness(const char* file);

// The door's offset from UTC measured from a witness: the entry's text read as if it
// were UTC, less the moment the file was written. The door takes the time and appends
// the entry at once, so the difference is the offset less a few seconds: it counts
// only when it lies within two minutes of a whole quarter-hour between -14 and +14
// hours. Anything else (an entry edited in, a file copied or restored later) is unknown.
struct Measured {
    bool known = false;
    long offset = 0;     // seconds east of UTC
    int64_t moment = 0;  // when the entry was written, seconds since 1970
    std::string why;     // when unknown: why, a clause naming the log
};
Measured measureoffset(const LogWitness& w);

enum class ZoneFrom {
    Named,    // the sysop named it
    Bbs,      // the checker runs under the BBS (SBBSNODE set): its zone is the door's
    Log,      // measured from the log
    Assumed,  // nothing told: the checker's own zone
};

// The door's zone as found: a TZ value the process can run on (a fixed offset
// measured is one too, such as "<+0900>-09:00").
struct DoorZone {
    ZoneFrom from = ZoneFrom::Assumed;
    bool unset = true;     // run with TZ unset: the system's zone
    std::string tz;        // otherwise the TZ value
    bool fixed = false;    // a fixed offset: no change of clocks is followed
    long offset = 0;       // seconds east of UTC now (the fixed offset, or the zone's)
    std::string words;     // for the listing: the offset and how it was found
    std::string note;      // the log disagrees with the zone taken; empty when it does not
};

// Whether the checker runs under the BBS, as its timed event: SBBSNODE is set.
bool runbybbs();

// The door writes its log times as local calendar texts ("Mon Jan  3 07:41:12 2027") in
// the BBS's zone, while file times are seconds since 1970: comparing the two needs the
// door's zone, which a check run from cron or a sysop's shell may not share.
// The door's zone from the sources in order: named (already passed by parsezone; empty
// for none), then under the BBS the checker's own zone, then the log's witness, else
// the checker's own zone. The checker's own zone is the process's zone at the call:
// call this before usedoorzone. now (seconds since 1970) dates "now" in the words.
DoorZone finddoorzone(const std::string& named, const LogWitness& log, bool underbbs, int64_t now);

// The door's zone as the process's own from now on, so that every local time
// kivado-check reads or shows (the log's texts, today's date, a node's start) is the
// door's. False when the environment cannot be changed.
bool usedoorzone(const DoorZone& z);

// A time text of the door's logs ("Mon Jan  3 07:41:12 2027", no line end) as seconds
// since 1970 in the door's zone; in the hour a change of clocks repeats, the later
// moment. False for a text that is no such time, or names a time the zone skips.
// Runs the process on the door's zone (usedoorzone) when it is not yet.
bool logsecs(const DoorZone& z, const std::string& when, int64_t& secs);

// The moment now (seconds since 1970) as the door's local calendar: its date is the
// door's "today". Runs the process on the door's zone when it is not yet.
LocalTime doornow(const DoorZone& z, int64_t now);

// An offset in seconds east of UTC as the listing says it: "UTC+01:00", "UTC-03:30".
std::string offsettext(long offset);
