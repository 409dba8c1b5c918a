// The outcome of an ID entry: for a redeemed ID the option, the logs, the profit
// statistics, the new expiration date, MODUSER.DAT, the thanks and the sysop's notice;
// for any other result the not-valid entry in both logs and the caller told.
#pragma once

void redeemoutcome(int tier);
