// Special offers from specials.cfg: calendar-bound extra days, a new level or extra
// credits on top of the option the caller chose.
#pragma once

// Apply the first offer that matches today's date to the account change; true when
// one did. Sets door.specialdays (0 when none applied).
bool applyspecial();
