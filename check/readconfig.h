// The readers of the door's configuration, each through the door's own reader under a
// watch, so the facts are what the door will see: kivado.cfg and the tiers' option
// files, specials.cfg, hacker.cfg and testdrv.cfg, and testdrv.dat.
#pragma once

#include <vector>

#include "check/facts.h"

// kivado.cfg first, then each tier's own option file that exists, with the tiers that
// read each.
std::vector<CheckOptionFile> readoptionfiles();

// specials.cfg: each record as the door reads them into one record, with the dates it
// matches.
void readspecials(CheckSpecials& s);

// hacker.cfg or testdrv.cfg: one account-change block of 16 lines.
void readblock(CheckBlock& b, const char* name);

// testdrv.dat: the code's length (never the code), the subscriber level, the names.
void readdrive(CheckDrive& d);
