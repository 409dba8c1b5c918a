// The outcome of an ID entry: for a redeemed ID the option, the logs, the profit
// statistics, the new expiration date, MODUSER.DAT, the thanks and the sysop's notice;
// for any other result the not-valid entry in both logs and the caller told; and a debt
// of an earlier call (owed.dat) settled.
#pragma once

void redeemoutcome(int tier);

// At the start of a call, before the first menu (not with BYHAND): the caller's first
// debt in owed.dat (same user number and name, not in served.txt) is told on one
// screen, and served like a redemption once the caller picks an option; the debt is
// marked PAID before the account change goes into place, so it is served once.
void settledebt();
