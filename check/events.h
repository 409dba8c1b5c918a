// The events that cost money: a caller who paid and was not served (a [NO OPTION]
// entry), an ID taken without an entry (a door stopped on the redemption), each until
// the sysop lists its ID in served.txt; such an ID told apart from one that a door
// still running may yet serve; and the validation log with the rotations beside it.
#pragma once

#include <string>
#include <vector>

#include "check/checkfiles.h"
#include "check/reconcile.h"

// The file of IDs the sysop has served by hand, in the door's directory: one ID a line,
// anything after the ID (a blank, then a comment) and lines starting with # ignored.
inline constexpr const char* kServedFile = "served.txt";

// The validation logs to read, oldest first: zolp_log.txt-<date> (logrotate's dateext),
// then zolp_log.txt.N from the highest N, then zolp_log.txt; only those that are there.
// Every one found goes into r.logfiles. One that cannot be read as it lies (compressed,
// or a name that is no rotation) is warned of as "cannot read" and makes r.haslog true
// and r.logreadable false, so that nothing that needs the whole log is inferred.
std::vector<std::string> validationlogs(CheckReport& r);

// The first of the logs that could not be read, for the notes of what was left out.
std::string unreadlog(const CheckReport& r);

// An entry as read from a log: a [NO OPTION] one is a caller to serve by hand.
void notelogentry(CheckReport& r, const LogEntry& e, const std::string& file, long line);

// After the IDs taken without an entry are found (r.unlogged, each with its warning):
// served.txt read; the callers to serve and the unlogged IDs that it lists cleared; an
// unlogged ID that a door running now may still serve moved to r.inprogress (its
// warning dropped); a warning for each caller left to serve by hand.
void settleevents(CheckReport& r);
