// The door's start-up: the command line, the start-up steps, the main loop and the
// shutdown. It sits above every feature and calls them all.
#pragma once

// Switch on the option that word names (DEBUG, NOLOG, NOSYSOP, HACKER; any case).
void parseoption(const char* word);

// Hand the key wait its hot-key actions: Ctrl-P sends a node message, Ctrl-U lists
// the nodes with this one. The door does so first of all; the tests do it for a call.
void registerhotkeys();

// The door's entry point; returns only through doorexit.
[[noreturn]] void doormain(int argc, char** argv);
