// The page's sales parts, below its headline: one chart of the last 12 months in dollars
// with the tiers stacked beside the year before, from the log, then the month entries as
// they stand and the all-time totals of profit2.dat.
#pragma once

#include <string>
#include <vector>

#include "check/figures.h"
#include "check/report.h"

// The three parts: the chart from the logs, the month entries and the totals only when
// profit2.dat gives figures (the headline says why when it does not).
void salessections(std::string& out, const CheckReport& r, const Figures& f, const LocalTime& now);

// The chart's scale up to max dollars: whole dollars from 0, one step apart, the step 1,
// 2 or 5 times a power of ten, at most four steps, the last at or above max; {0} for none.
std::vector<long> charticks(double max);
