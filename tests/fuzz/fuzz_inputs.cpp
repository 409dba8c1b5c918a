// libFuzzer target for the files the door reads from outside: the drop file, kivado.cfg
// and option files, and the text-line reader under them. The first byte picks the
// file; the rest is its content. Any end of the door is fine; a crash, a leak or an
// overrun is not.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "bbs/calldata.h"
#include "door/config.h"
#include "fakeplatform.h"
#include "redeem/options.h"

namespace fs = std::filesystem;

namespace {

void writefile(const char* path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                static_cast<std::streamsize>(size));
}

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    scratchdir("fuzz");
    fs::create_directories("node");
    fs::create_directories("ctrl");
    fs::create_directories("data/USER");
    fs::create_directories("data/MSGS");
    std::ofstream("ctrl/NODE.DAB", std::ios::binary) << std::string(60, '\0');
    std::ofstream("data/USER/NAME.DAT", std::ios::binary) << std::string(25, 'x') << "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup();
    fakeinstall();
    if (size == 0) return 0;
    uint8_t which = data[0] % 3;
    data++;
    size--;
    if (which == 0) {
        writefile("node/XTRN.DAT", data, size);
        cd.nodepath.set("node/");
        runs([] { loaddropfile(); });
    } else if (which == 1) {
        writefile("kivado.cfg", data, size);
        runs([] { loadconfig(); });
    } else {
        // An option file, answered with option 1 and then left to time out.
        writefile("10$code.cfg", data, size);
        cd.datadir.set("data\\");
        keys("1\r");
        runs([] { pickoption(1); });
    }
    if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
    cd.nodehandle = -1;
    fakeremove();
    return 0;
}
