// The text front end of kivado-check: a CheckReport and its figures as a plain listing,
// file by file, then the reconciliation and the warnings with file and line.
#pragma once

#include <cstdio>

#include "check/figures.h"
#include "check/report.h"

// Write the listing to out.
void printreport(const CheckReport& r, const Figures& f, FILE* out);

// The words for an account change, one item a field that changes something, e.g.
// "new level 60", "expiration +30 days", "flag set 1 +AB".
std::vector<std::string> changewords(const AccountChange& a);
