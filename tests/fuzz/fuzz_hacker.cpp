// libFuzzer target for hacker.cfg: the lock-out on any file. It always ends the door
// with exit code -9 and leaves a whole MODUSER.DAT of 17 lines.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "door/doorstate.h"
#include "fuzzkit.h"
#include "redeem/hacker.h"
#include "redeem/moduser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    fuzzbegin();
    change = AccountChange{};
    door.debug = how & 1;
    cd.expiredate = (how & 2) ? 0 : static_cast<uint32_t>(fake.epoch + 86400 * (how >> 2));
    std::filesystem::remove("node/MODUSER.DAT");
    putfile("hacker.cfg", in.rest());
    keys(std::string(400, 'x'));  // for the pauses a ^AP in a debug line brings
    int code = runs([] { hackerlockout(); });
    fuzzcheck(code == -9, "the lock-out ends the door with -9");
    checkmoduser();
    fuzzend();
    return 0;
}
