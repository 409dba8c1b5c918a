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

// Ends the door (exit code 0) when the tier's option file cannot serve: checked before
// the mark, so an ID is never taken without an option to give for it. From the mark on
// the door's ends are held (see holdends); redeemoutcome releases them.
int16_t identry(int tier);

// The mark written over a redeemed ID's line. A line shorter than the mark gets as much
// of it as fits before its line end.
inline constexpr char kUsedMark[] = "*USED* ";
// Whether a code-list line (without its line end) is marked used: exactly the mark, or
// a non-empty leading part of it that filled a shorter line.
bool ismarked(const char* line);
