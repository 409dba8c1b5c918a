// The break signal (SIGINT) and the BBS's hang-up signals. The break handler only sets
// flags; SIGHUP and SIGTERM drop the line, so the door ends as on a lost carrier.
#pragma once

#include <csignal>

// Install the door's break handler; SIGPIPE is ignored from here on.
void installbreak(void (*onbreak)());

// While a wait runs, the break also sets *flag (nullptr: no extra flag).
void setbreakflag(volatile std::sig_atomic_t* flag);
