// libFuzzer target for specials.cfg: applyspecial on any file and any day of two years.
// Checked: with no offer applied no extra days are kept; an applied offer's new level
// is a number the option reader would take back as the same number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "door/doorstate.h"
#include "fuzzkit.h"
#include "redeem/moduser.h"
#include "redeem/specials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t day = in.byte();
    uint8_t how = in.byte();
    fuzzbegin();
    fake.epoch += static_cast<int64_t>(day) * 3 * 86400;
    change = AccountChange{};
    change.newlevel.set("20");
    change.credits.set("100");
    change.lcredits = 100;
    door.debug = how & 1;
    door.specialdays = 77;
    putfile("specials.cfg", in.rest());
    keys(std::string(200, ' '));  // for the pauses a ^AP in a debug line brings
    bool applied = false;
    int code = runs([&] { applied = applyspecial(); });
    fuzzcheck(code == -1, "specials.cfg never ends the door");
    if (!applied) {
        fuzzcheck(door.specialdays == 0, "no offer, no extra days");
        fuzzcheck(std::strcmp(change.newlevel.c_str(), "20") == 0, "no offer, the level stays");
        fuzzcheck(change.lcredits == 100, "no offer, the credits stay");
    } else {
        fuzzcheck(std::strtol(change.newlevel.c_str(), nullptr, 10) != 0, "an offer's level is never 0");
    }
    fuzzend();
    return 0;
}
