// The door's start-up: the command line, the start-up steps, the main loop and the
// shutdown. It sits above every feature and calls them all.
#pragma once

// Switch on the option that word names (DEBUG, NOLOG, NOSYSOP, HACKER; any case).
void parseoption(const char* word);

// Hand the terminal layer what it needs from the BBS layer above it: the key wait its
// hot-key actions (Ctrl-P sends a node message, Ctrl-U lists the nodes with this one),
// and the display its shared open. The door does so first of all; the tests do it for
// a call.
void registerhandlers();

// The door's entry point; returns only through doorexit.
[[noreturn]] void doormain(int argc, char** argv);
