// libFuzzer target for profit2.dat: any file read by readprofit and decoded, shown by
// the report and edited by the editor with typed keys. Checked: only a file of one
// whole record is taken; decoding what encoding gives back gives the same record; the
// editor leaves a file it refused as it was and a file it saved one record long, and
// so does the making of a fresh record followed by the editor in create mode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/doorstate.h"
#include "fuzzkit.h"
#include "sysop/editor.h"
#include "sysop/profitfile.h"
#include "sysop/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    fuzzbegin(how & 1 ? 3 : 0, how & 2 ? 24 : 0);
    fake.epoch += static_cast<int64_t>(in.byte()) * 86400 * 2;
    cd.seclevel = 99;
    door.alttext.set("$15");
    std::string typed = in.upto('\0');
    std::string file = in.rest();
    putfile("profit2.dat", file);
    const bool whole = file.size() == static_cast<size_t>(kProfitSize);

    // The decoding on its own.
    int fd = fileopen("profit2.dat", FA_READ, Share::DenyNone, nullptr);
    fuzzcheck(fd >= 0, "harness: opening profit2.dat");
    uint8_t bytes[kProfitSize] = {};
    long len = -1;
    bool taken = readprofit(fd, bytes, len);
    fileclose(fd);
    fuzzcheck(taken == whole, "only one whole record is taken");
    fuzzcheck(len == static_cast<long>(file.size()), "the length read is the file's");
    if (taken) {
        ProfitRecord r;
        decodeprofit(bytes, r);
        uint8_t once[kProfitSize], twice[kProfitSize];
        encodeprofit(r, once);
        ProfitRecord back;
        decodeprofit(once, back);
        encodeprofit(back, twice);
        fuzzcheck(std::memcmp(once, twice, kProfitSize) == 0, "decode gives back what encode wrote");
    }

    keys(typed + std::string(200, '\r'));
    int result = 0;
    int code;
    if (how & 4) {
        code = runs([&] { result = profitreport(); });
        if (code == -1) fuzzcheck(result == (whole ? 1 : -1), "the report refuses exactly a damaged file");
    } else if (how & 8) {
        // Create mode comes only after createprofit has written a fresh record.
        code = runs([&] { result = createprofit(); });
        if (code == -1) fuzzcheck(result == 1, "a fresh record is made");
        if (code == -1) fuzzcheck(getfile("profit2.dat").size() == static_cast<size_t>(kProfitSize), "made whole");
    } else {
        code = runs([&] { result = profiteditor(0); });
        std::string after = getfile("profit2.dat");
        if (!whole) fuzzcheck(after == file, "a refused file is left as it was");
        if (code == -1 && result == 1) fuzzcheck(after.size() == static_cast<size_t>(kProfitSize), "saved whole");
    }
    fuzzcheck(code == -1 || code == 0, "only the wait's limits end the door");
    fuzzend();
    return 0;
}
