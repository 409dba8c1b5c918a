// Special offers from specials.cfg: calendar-bound extra days, a new level or extra
// credits on top of the option the caller chose.
#pragma once

#include "bbs/fixedtext.h"
#include "redeem/options.h"

// One record; a field that the end of the file cuts off keeps the value it had in
// the record before.
struct SpecialOffer {
    Text<4> month;
    Text<4> day;
    Text<4> extradays;
    Text<4> level;
    Text<10> scredits;
};

// The next record: false when the file ended before any of its lines.
bool readoffer(TextFile& tf, SpecialOffer& s, LineWatch* watch = nullptr);

// Whether the record runs on the given day of the month (1 to 31) in the month of the
// given abbreviation ("Jan" ... "Dec"): the day is the record's or 0 for every day, the
// month its abbreviation in any case or All.
bool offerday(const SpecialOffer& s, int today);
bool offermonth(const SpecialOffer& s, const char* thismonth);
bool offermatches(const SpecialOffer& s, int today, const char* thismonth);

// Apply the first offer that matches today's date to the account change; true when
// one did. Sets door.specialdays (0 when none applied).
bool applyspecial();
