// The roads through the door that the fault tests take, driven from a script: the door
// is answered prompt by prompt until it ends, whatever pauses and reports come between,
// so a row says only which road it takes and what it expects at the end.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "ptyharness.h"

namespace e2e {

// What to answer. Every "[Hit a key] " gets a key; the menu prompt gets the next of
// `menukeys`, then Q; the ID prompt `id`, the confirmation Y, the option prompt 1, the
// test-drive code `drivecode`, the import prompt `importpath`.
struct Script {
    std::vector<std::string> menukeys;
    std::string id = "1000002";
    std::string drivecode = "Go4It";
    std::string importpath;
};

// Answers the door from the script until it ends or stops asking (nothing new for
// `ms`); gives how it ended.
Ending drive(PtyDoor& door, const Script& script, int ms = 5000);

// Jo Caller, user 7 with an expiration date in 2030, on a BBS laid out in bbs: a $25 ID
// (2500001 of the samples) redeemed with option 1, then the BBS gone (SIGHUP) while
// the caller sits at the thank-you pause, so the door's MODUSER.DAT stays in node1,
// never applied.
testing::AssertionResult paidandbbsgone(Bbs& bbs);

// The four flag words of terminal modes, as a text that shows which word differs.
std::string flagwords(const termios& t);

}  // namespace e2e
