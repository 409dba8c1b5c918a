// Tier names, prices and files.
#include "redeem/tiers.h"

#include "door/doorstate.h"
#include "term/display.h"

namespace {
// Tiers 1, 2 and 3 give 0, 1 and 2; any other number falls back to 0, the $10 entry, so a
// three-entry table is never read out of range.
int index(int tier) { return tier == 2 ? 1 : tier == 3 ? 2 : 0; }
}  // namespace

const char* tiercodelist(int tier) {
    static const char* const names[] = {"10$code.dat", "25$code.dat", "XX$code.dat"};
    return names[index(tier)];
}

const char* tierusedlist(int tier) {
    static const char* const names[] = {"10$used.dat", "25$used.dat", "XX$used.dat"};
    return names[index(tier)];
}

const char* tieroptionfile(int tier) {
    static const char* const names[] = {"10$code.cfg", "25$code.cfg", "XX$code.cfg"};
    // Looked up on each call, so a tier's own file counts as soon as it exists.
    return fileexists(names[index(tier)]) ? names[index(tier)] : "kivado.cfg";
}

const char* tierthankyou(int tier) {
    static const char* const names[] = {"thankyou.10", "thankyou.25", "thankyou.xx"};
    return names[index(tier)];
}

double tierprice(int tier) {
    // Two entries only: tier 3 would index position 2, past the end, so it must be handled before
    // the lookup. The same holds for the texts in settiertext.
    static const double prices[] = {10.0, 25.0};
    return tier == 3 ? door.altamount : prices[index(tier)];
}

void settiertext(int tier) {
    static const char* const texts[] = {"$10", "$25"};
    door.tiertext.set(tier == 3 ? door.alttext.c_str() : texts[index(tier)]);
}
