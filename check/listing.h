// The text front end of kivado-check: a CheckReport as a plain listing, file by file,
// then the reconciliation and the warnings with file and line.
#pragma once

#include <cstdio>

#include "check/checkfiles.h"

// Write the listing to out; the number of warnings.
int printreport(const CheckReport& r, FILE* out);
