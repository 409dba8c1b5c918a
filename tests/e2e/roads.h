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

// The four flag words of terminal modes, as a text that shows which word differs.
std::string flagwords(const termios& t);

}  // namespace e2e
