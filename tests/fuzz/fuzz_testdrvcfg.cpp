// libFuzzer target for testdrv.cfg: the test drive's account change from any file. It
// leaves a whole MODUSER.DAT of 17 lines and the call marked adjusted.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "door/doorstate.h"
#include "fuzzkit.h"
#include "redeem/moduser.h"
#include "redeem/testdrive.h"
#include "term/doorexit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    fuzzbegin();
    change = AccountChange{};
    door.debug = how & 1;
    cd.expiredate = (how & 2) ? 0 : static_cast<uint32_t>(fake.epoch + 86400 * (how >> 2));
    std::filesystem::remove("node/MODUSER.DAT");
    putfile("testdrv.cfg", in.rest());
    keys(std::string(400, 'x'));  // for the pauses a ^AP in a debug line brings
    holdends();
    int code = runs([] { applytestdrive(); });
    fuzzcheck(code == -1, "the drive is applied and the door goes on");
    fuzzcheck(door.adjusted, "the call is marked adjusted");
    fuzzcheck(!cd.holdingends, "the ends are released");
    checkmoduser();
    fuzzend();
    return 0;
}
