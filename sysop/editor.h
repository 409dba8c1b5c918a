// The profit statistics editor: every figure of profit2.dat, month by month, then the
// last redemptions, the all-time counts and profits.
#pragma once

#include <cstdint>

// createmode (after createprofit) also adds the month counts to the all-time counts.
// 1 when the record was written, -1 when profit2.dat cannot be opened (reported).
int profiteditor(uint16_t createmode);
