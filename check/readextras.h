// The readers of the door's other files: profit2.dat, the display files, and served.txt,
// the sysop's own list of the IDs served by hand.
#pragma once

#include <vector>

#include "check/facts.h"

// The file of IDs the sysop has served by hand, in the door's directory: one ID a line,
// anything after the ID (a blank, then a note) and lines starting with # ignored.
inline constexpr const char* kServedFile = "served.txt";

// profit2.dat: its length, and its record when it is exactly one.
void readprofit(CheckProfit& p);

// Which display files are there, and their sizes.
std::vector<CheckDisplay> readdisplays();

// served.txt: the IDs it lists, and a warning with its line for each line that lists
// none as such (see redeem/servedfile.h); no ID when it cannot be read whole.
void readserved(CheckServedFile& s);
