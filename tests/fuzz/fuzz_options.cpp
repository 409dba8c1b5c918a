// libFuzzer target for the option files: kivado.cfg read at start-up, and a tier's
// option file (10$code.cfg, or kivado.cfg for a tier without one) checked and picked
// from with typed keys. The first byte picks the file and the shape of the call, the
// next bytes up to a NUL are the keys; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "door/config.h"
#include "door/doorstate.h"
#include "fuzzkit.h"
#include "redeem/moduser.h"
#include "redeem/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    fuzzbegin(how & 0x10 ? 0 : 3, how & 0x20 ? 5 : 24);
    change = AccountChange{};
    door.debug = how & 0x40;
    door.imsguser = 1;
    std::string typed = in.upto('\0');
    std::string file = in.rest();
    std::filesystem::remove("10$code.cfg");
    std::filesystem::remove("kivado.cfg");
    int what = how % 4;
    if (what == 0) {
        putfile("kivado.cfg", file);
        fuzzcheck(runs([] { loadconfig(); }) == -1, "a readable kivado.cfg lets the door go on");
    } else {
        // Tier 1's own file, or kivado.cfg standing in for it.
        putfile(what == 3 ? "kivado.cfg" : "10$code.cfg", file);
        keys(typed);
        bool ready = false, picked = false;
        int code = runs([&] {
            ready = optionsready(1);
            if (what != 1) picked = pickoption(1);
        });
        fuzzcheck(code == -1 || code == 0, "the option file ends the door only with exit code 0");
        if (picked) {
            fuzzcheck(ready, "a file picked from was ready");
            fuzzcheck(door.imsguser != 0, "notices never go to user 0");
        }
    }
    fuzzend();
    return 0;
}
