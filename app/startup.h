// The door's start-up: the command line, the start-up steps, the main loop and the
// shutdown. It sits above every feature and calls them all.
#pragma once

// Switch on the option that word names (DEBUG, NOLOG, NOSYSOP, HACKER; any case).
void parseoption(const char* word);

// The door's entry point; returns only through doorexit.
[[noreturn]] void doormain(int argc, char** argv);
