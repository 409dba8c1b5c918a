// The reader of the validation logs (zolp_log.txt and its rotations), each entry parsed
// as it streams into counts, the IDs each tier can have judged, the [NO OPTION] entries,
// and [VALIDATED] entries of IDs the code lists show unused; for the page, more.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/checkread.h"
#include "check/facts.h"
#include "check/gzread.h"
#include "check/rotations.h"

// One entry from its line; false for a line that is no entry.
bool parseentry(const std::string& line, LogEntry& e);
// The same on the bytes of one line (its line end may be there or not); scratch holds the
// line without its codes, kept from call to call so that no entry allocates.
bool parseentry(const char* line, size_t n, LogEntry& e, std::string& scratch);

// The [NO OPTION] entries of the [VALIDATED] entry's ID and tier that before says came
// before it and that nothing settled yet, settled by it (file and line are the entry's):
// the door served the debt at a later call.
void settledebts(std::vector<CheckServe>& nooptions, const LogEntry& validated, const std::string& file, long line,
                 const std::function<bool(const CheckServe&)>& before);

// Whether an entry of the given amount text can be the tier's (1 to 3): $10 and $25 are
// the first two tiers', and the alternate amount may be either of them or anything else.
bool entryfits(const std::string& tiertext, int tier);

// Each entry of an open validation log (opened with openlog), in
// order, with the line it is on: read in large blocks, lines of any length, up to the end
// of the file or a Ctrl-Z, as the door's text stream reads it. The same LogEntry is
// filled again for each entry. A read that fails marks f.tf failed, so that closereading
// says "cannot read".
void eachlogentry(FileReading& f, const std::function<void(const LogEntry&, long line)>& take);

// The validation logs in the door's directory (the working directory) by the names
// logrotate gives zolp_log.txt's rotations (check/rotations.h), into log.files with the
// day of each one's last write: first each name that looks like a rotation but is none,
// or is a second copy of one, with its "cannot read" warning; then the logs, oldest
// first, a rotation compressed by another program than gzip among them with its "cannot
// read" warning, which names the compressor and what to do. The places in log.files of
// the logs to read are returned.
std::vector<size_t> validationlogs(CheckLog& log);

// A validation log open for eachlogentry: plain, or gzip'd and read through its reader.
struct OpenLog {
    FileReading f;
    GzipReader gz;
};
// Open the log s names as openpresent does (s tells whether it is there), and let go of
// its hold at once: doors only append to a log, so the bytes up to its length now are
// read without one. A name ending in .gz is read through the gzip reader. False when it
// cannot be opened (a "cannot read" warning in w when it is there).
bool openlog(OpenLog& o, FileState& s, Warnings& w);

// The first of the logs that could not be read (zolp_log.txt when none), for the notes
// of what was left out.
std::string unreadlog(const CheckLog& log);

// How many of the last entries the page shows.
constexpr size_t kLastEntries = 20;

// Read every validation log into log, after the lists (their snapshot decides which
// [VALIDATED] entries are of IDs shown unused); the sales of each day and the first day
// the logs hold always, and with forpage the last entries too.
void readlogs(CheckLog& log, const CheckList lists[3], bool forpage);

// A [VALIDATED] entry's sale, added to its day (the entry's ctime text read as a
// calendar day; a tier told by its amount text: "$10", "$25", anything else the
// alternate amount). An entry of another kind, or whose time cannot be read, adds none.
void addsale(std::vector<SaleDay>& days, const LogEntry& e);
// The calendar day of a log time text ("Mon Jan  3 07:41:12 2027"); year 0 when it is none.
LogDay entryday(const std::string& when);
// The dollars an entry's amount text names: "$10" 10, "$15" 15; -1 for a text that names none.
double entryamount(const std::string& tiertext);
