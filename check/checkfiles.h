// kivado-check's run over a door directory: its readers in the order that keeps each
// file's hold short, its rules on what they read, and their warnings gathered into one
// CheckReport (report.h).
#pragma once

#include <string>

#include "check/report.h"

// How the check is asked for.
struct CheckAsked {
    long low = -1;            // warn of a tier with fewer unused IDs; -1: none asked for
    bool forpage = false;     // keep what only the page shows (the last log entries)
    std::string tz;           // the door's zone as the sysop named it (checked by parsezone); empty: none
};

// Check the door files of the working directory. False when the check cannot run
// (kivado.cfg cannot be read: the door would not start either); r.fatal says why. The
// report keeps no set of IDs: they go once the rules have had them.
bool checkfiles(CheckReport& r, const CheckAsked& asked);
