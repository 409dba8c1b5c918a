// The reader of owed.dat, the door's record of the callers who paid and were not served:
// each line parsed as the door writes it, the last line of each ID kept, and a warning
// with its line for each line that is no debt as written (garbled, cut short, binary).
#pragma once

#include <string>
#include <string_view>

#include "check/facts.h"
#include "redeem/owed.h"  // kOwedFile, and the door's reading of a line

// One line without its line end: "OWED 2500034 2 $25 7 1821110400 Ann Archer". False,
// with why in words, for a line that is no debt as the door writes it.
bool parseowedline(std::string_view line, OwedLine& o, std::string& why);

// owed.dat, held deny-write for one read as the other door files; missing is normal (an
// older door, or no debt yet).
void readowed(CheckOwed& o);
