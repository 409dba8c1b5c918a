// The profit report: a screen per month of profit2.dat's figures, paged, then the
// all-time totals.
#pragma once

// 1 after the report, -1 when profit2.dat cannot be opened or is damaged (reported).
int profitreport();
