// Opening files that other nodes share, with the retries that wait out another
// process holding them, and the millisecond wait used between the retries.
#pragma once

#include <cstdint>

#include "bbs/fixedtext.h"
#include "platform/files.h"
#include "term/display.h"

// Open path with access (FA_ bits). Deny-write for plain read-only, deny-all otherwise.
// Returns a descriptor, or -1 (err, when given, says why).
int nopen(const char* path, unsigned access, FileError* err = nullptr);

// The retries alone, without a word on the screen (the file checker's open too):
// deny-write for plain read-only, deny-all otherwise; while another process holds the
// file, the first ten retries at once, then 50 ms apart, 51 attempts at most. failures
// is how often the file was refused.
int openwaiting(const char* path, unsigned access, int& failures, FileError* err);

// The open that nopen and ntopen share: deny-write for plain read-only, deny-all
// otherwise; while another process holds the file, the first ten retries at once, then
// 50 ms apart, 51 attempts at most. who names the opener in its collision and
// access-denied lines ("NOPEN", "NTOPEN"). A failed open says its lines at once; an
// open that got the file keeps them with the descriptor and says them once the file is
// let go (fileclose, or holdacrosswaits for a file held while the caller chooses), since
// any output may fill the page and pause for a key while the file is held. A file that
// may be held across waits from its open on (an option file) says them at once.
int openshared(const char* path, unsigned access, const char* who, FileError* err);

// What openshared says after its retries (the collision line, or the access-denied
// line), kept to be said later; as long as a line sendfmt sends. The display's opener,
// which the program's top hands down, keeps them in the same record.
using OpenLines = DisplayLines;
// openshared, with its lines kept in `lines` instead of sent: for an opener that sends
// them (sendstr) once it has let the file go again, since any output may fill the page
// and pause for a key while the file is held.
int openquiet(const char* path, unsigned access, const char* who, OpenLines& lines, FileError* err = nullptr);
// Send what openquiet kept, if anything.
void sendopenlines(const OpenLines& lines);

// Why the last shared open that failed did (Denied: another process held the file to
// the end), and that reason as words for the sysop: "held by another node", "not found".
FileError lastopenerror();
const char* openerrortext(FileError e);

// Wait ms milliseconds in 55 ms ticks; a break ends the wait early.
void waitms(uint16_t ms);
