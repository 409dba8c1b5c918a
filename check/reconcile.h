// The ID lists against the validation log: each tier's code list counted as the door
// counts it, its used list, and zolp_log.txt, so that an ID that was taken but never
// judged in the log, a mark without its used-list line, and an ID that could be
// redeemed twice are found.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/checkfiles.h"
#include "check/checkread.h"

// Fill r.lists, r.haslog and the entry counts, r.unlogged, r.straymarks and
// r.duplicates, with a warning for each finding.
void checklists(CheckReport& r);

// One entry of zolp_log.txt, its ^A codes dropped: its kind ("[VALIDATED]",
// "[NO OPTION]", "[NOT VALID]"), the ID, the caller's name and the tier's amount text
// (both without their padding), whether a special offer applied, and the time as the
// door wrote it (ctime text without its line end). False for a line that is no entry.
struct LogEntry {
    std::string kind;
    std::string id;
    std::string name;
    std::string tiertext;
    bool special = false;
    std::string when;
};
bool parseentry(const std::string& line, LogEntry& e);
// The same on the bytes of one line (its line end may be there or not); scratch holds the
// line without its codes, kept from call to call so that no entry allocates.
bool parseentry(const char* line, size_t n, LogEntry& e, std::string& scratch);

// Each entry of an open zolp_log.txt (opened with openpresent or openreading), in
// order, with the line it is on: read in large blocks, lines of any length, up to the
// end of the file or a Ctrl-Z, as the door's text stream reads it. The same LogEntry
// is filled again for each entry. A read that fails marks f.tf failed, so that
// closereading says "cannot read".
void eachlogentry(FileReading& f, const std::function<void(const LogEntry&, long line)>& take);

struct FileReading;
// Each entry of an open validation log, in order, with the line it starts on. Lines of
// any length: a piece without its line end is joined to the next.
void eachlogentry(FileReading& f, const std::function<void(const LogEntry&, long line)>& take);

// The last n entries of zolp_log.txt, oldest first, read as checklists reads them; none
// when the log is missing or cannot be opened (checklists warns of that). Each entry,
// in order, also goes to each when it is given: the whole log is never kept.
std::vector<LogEntry> lastentries(size_t n, const std::function<void(const LogEntry&)>& each = nullptr);
