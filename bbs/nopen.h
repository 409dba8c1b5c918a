// Opening files that other nodes share, with the retries that wait out another
// process holding them, and the millisecond wait used between the retries.
#pragma once

#include <cstdint>

#include "platform/files.h"

// Open path with access (FA_ bits). Deny-write for plain read-only, deny-all otherwise.
// Returns a descriptor, or -1 (err, when given, says why).
int nopen(const char* path, unsigned access, FileError* err = nullptr);

// The attempts that nopen and ntopen share: the first ten at once, then 50 ms apart,
// at most 51 while the open is refused because another process holds the file.
// *failures gets the number of refused attempts.
int openretrying(const char* path, unsigned access, Share share, FileError* err, int* failures);

// Wait ms milliseconds in 55 ms ticks; a break ends the wait early.
void waitms(uint16_t ms);
