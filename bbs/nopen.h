// Opening files that other nodes share, with the retries that wait out another
// process holding them, and the millisecond wait used between the retries.
#pragma once

#include <cstdint>

#include "platform/files.h"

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
// access-denied lines ("NOPEN", "NTOPEN").
int openshared(const char* path, unsigned access, const char* who, FileError* err);

// Wait ms milliseconds in 55 ms ticks; a break ends the wait early.
void waitms(uint16_t ms);
