// The reader of activity.log for kivado-check: its "$" entries ([VALIDATED], [NO OPTION])
// that no validation log holds, and what follows a wrong ID of the page's last entries
// (the lock-out's "H" entry, or the caller's next entry). Doors only append to it, so it
// is held only while its length is taken.
#pragma once

#include "check/checkread.h"
#include "check/facts.h"

// activity.log's name as the door writes it.
inline constexpr const char* kActivityLog = "activity.log";

// Open activity.log and take its length, before the validation logs are read: the door
// writes an entry there just before its twin in zolp_log.txt, so every entry up to that
// length has its twin in the validation logs read after, unless the door could not write
// it. The hold goes at once. False when it is missing or cannot be opened (a.file says
// which, with its "cannot read" warning).
bool openactivity(CheckActivity& a, FileReading& f);

// Read the open activity.log (see openactivity; opened here when that could not keep it
// open without a hold) up to that length, after the validation logs. An entry of a tier
// whose lists are there that no validation log holds is put among the log's judged IDs:
// a [VALIDATED] one is a sale served, as the door writes it once the account change is in
// place (notesale, and a.onlyhere; whether profit2.dat counted it is the money rules'
// to tell); a [NO OPTION] one is a caller to serve (log.nooptions, named by activity.log
// and its line). For each [NOT VALID] entry of log.last, a.signs tells what followed it.
void readactivity(CheckActivity& a, FileReading& f, const CheckList lists[3], CheckLog& log);

// The caller's name as a log entry keeps it: cut to 20 characters, the blanks after it
// dropped.
std::string loggedname(const std::string& name);
