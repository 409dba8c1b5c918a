// ID entry: ask for a subscription ID, have it confirmed, find it in the tier's code
// list, mark it used in place and append it to the tier's used list.
#pragma once

#include <cstdint>

enum : int16_t {
    ID_FILEERROR = -1,  // a list could not be opened (reported)
    ID_NOTFOUND = 0,    // not in the list as an unused ID
    ID_REDEEMED = 1,    // found, marked used, appended to the used list; adjusted is on
    ID_ABANDONED = 2,   // nothing typed, or not confirmed
};

int16_t identry(int tier);
