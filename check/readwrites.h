// The reads that date a used-list line without a log entry, for telling a redemption a
// door may still finish from one no running door can: the list's last write, the ID on
// a later line of the same list, and when that ID's entry was logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/doorzone.h"
#include "check/facts.h"

// What dates one line: its list's last write (known when the file system tells), and
// the ID on the first later line that can tell, one neither without an entry itself nor
// listed twice: appended after this one, and logged after its own append.
struct LineDating {
    bool known = false;
    int64_t mtime = 0;
    std::string next;   // empty: no later line tells
};

// The datings of the lines (all of them lines without an entry), each list read again
// without a hold (doors only append to it); twice tells an ID listed twice.
std::vector<LineDating> readlinedatings(const std::vector<UsedLine>& lines,
                                        const std::function<bool(const std::string& id)>& twice);

// The latest time, in seconds since 1970, of the [VALIDATED] and [NO OPTION] entries of
// each wanted ID whose amount fits the tier wanted with it, in the logs the check read
// whole; the entries' times are the door's local times, read in its zone.
std::map<std::string, int64_t> readentrytimes(const std::vector<FileState>& logs,
                                              const std::map<std::string, int>& wanted, const DoorZone& zone);
