// libFuzzer target for the drop file: any XTRN.DAT, read by loaddropfile. The door may
// refuse it (exit code 1); when it takes it, NODE.DAB is open, the name length is one
// of the two the BBS writes and every external program has a name.
#include <cstddef>
#include <cstdint>

#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbegin();
    FuzzBytes in{data, size};
    // NODE.DAB and USER/NAME.DAT as start-up expects them, the name field 25 or 30 long.
    uint8_t shape = in.byte();
    putfile("ctrl/NODE.DAB", std::string(15 * (shape & 7), '\0'));
    putfile("data/USER/NAME.DAT", std::string((shape & 8) ? 30 : 25, 'x') + "\r\n");
    putfile("node/XTRN.DAT", in.rest());
    int code = runs([] { loaddropfile(); });
    // 1 for a file refused; 0 when a report waited for a key until the time ran out.
    fuzzcheck(code == -1 || code == 1 || code == 0, "the drop file ends the door with 1 (or 0 at a limit)");
    if (code == -1) {
        fuzzcheck(cd.nodehandle >= 0, "NODE.DAB is open after a taken drop file");
        fuzzcheck(cd.namefieldlen == 25 || cd.namefieldlen == 30, "name length 25 or 30");
        fuzzcheck((cd.progcount == 0) == (cd.prognames == nullptr), "program table and count agree");
        for (unsigned k = 0; k < cd.progcount; k++) fuzzcheck(cd.prognames[k] != nullptr, "program names");
        fuzzcheck(cd.termflags == 0 || cd.termflags == 1 || cd.termflags == 3, "terminal flags");
    }
    fuzzend();
    return 0;
}
