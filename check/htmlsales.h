// The page's sales parts, below its headline: one chart of the last 12 months with the
// tiers stacked beside the year before, the month entries as they stand, and the
// all-time totals of profit2.dat.
#pragma once

#include <string>

#include "check/figures.h"
#include "check/report.h"

// The three parts; nothing when profit2.dat gives no figures (the headline says why).
void salessections(std::string& out, const CheckReport& r, const Figures& f, const LocalTime& now);
