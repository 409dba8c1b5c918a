// Opening files that other nodes share, with the retries that wait out another
// process holding them, and the millisecond wait used between the retries.
#pragma once

#include <cstdint>

#include "platform/files.h"

// Open path with access (FA_ bits). Deny-write for plain read-only, deny-all otherwise.
// Returns a descriptor, or -1 (err, when given, says why).
int nopen(const char* path, unsigned access, FileError* err = nullptr);

// Wait ms milliseconds in 55 ms ticks; a break ends the wait early.
void waitms(uint16_t ms);
