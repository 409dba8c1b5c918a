// libFuzzer target for testdrv.dat: entertestdrive on any list, caller name, level and
// typed code. A granted drive appends the caller's name on a line of its own (Ctrl-Z
// bytes that end the list are cut and a last line without its line end gets one
// first); anything else leaves the list as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/doorstate.h"
#include "fuzzkit.h"
#include "redeem/testdrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t level = in.byte();
    fuzzbegin(in.byte() & 1 ? 3 : 0);
    cd.seclevel = level;
    // A caller's name as the drop file gives it: one line, no NUL.
    std::string name = in.upto('\0').substr(0, 25);
    for (char& c : name) {
        if (c == '\n' || c == '\r' || c == '\x1a') c = '_';
    }
    cd.callername.set(name.c_str());
    std::string typed = in.upto('\0');
    std::string before = in.rest();
    putfile("testdrv.dat", before);
    keys(typed);
    int result = 0;
    int code = runs([&] { result = entertestdrive(); });
    std::string after = getfile("testdrv.dat");
    if (code == -1 && result == 1) {
        std::string kept = before;
        while (!kept.empty() && kept.back() == '\x1a') kept.pop_back();
        std::string sep = kept.empty() || kept.back() == '\n' ? "" : "\r\n";
        fuzzcheck(after == kept + sep + cd.callername.c_str() + "\r\n", "the name appended on its own line");
    } else {
        fuzzcheck(result == 0, "0 when no drive is granted");
        fuzzcheck(after == before, "the list is left as it was");
    }
    fuzzend();
    return 0;
}
