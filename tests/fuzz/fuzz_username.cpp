// libFuzzer target for the user-name lookups on any USER/NAME.DAT and name length:
// username of any number gives a name of at most 25 characters without fill bytes, and
// usernumber of a name gives 0 or the number of a whole record whose name, looked up
// again, is that name (as the lookup trims it) when the record holds no fill byte.
// Only the name lengths start-up can find (25, 30, or none read) are tried.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bbs/users.h"
#include "fuzzkit.h"

namespace {

bool sameblind(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    fuzzbegin(how & 1 ? 3 : 0, 0);
    // The name lengths start-up finds (0: a call that never read the file).
    static const uint8_t lens[3] = {0, 25, 30};
    cd.namefieldlen = lens[(how >> 1) % 3];
    uint16_t user = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    std::string name = in.upto('\0');
    const std::string file = in.rest();
    putfile("data/USER/NAME.DAT", file);
    int code = runs([&] {
        std::string got = username(user);
        fuzzcheck(got.size() <= 25, "a name has at most 25 characters");
        fuzzcheck(got.find('\x03') == std::string::npos, "no fill byte in a name");
        uint16_t k = usernumber(name.c_str());
        size_t reclen = (cd.namefieldlen ? cd.namefieldlen : 25) + 2u;
        size_t records = file.size() / reclen;
        fuzzcheck(k <= records, "a number found is a whole record's");
        if (k != 0 && reclen == 27) {
            // A 25-byte name without fill or NUL bytes is read whole by both: username
            // gives it as it is, and usernumber compared it up to a tab, without the
            // blanks and control bytes at its end.
            std::string record = file.substr((k - 1) * reclen, 25);
            if (record.find('\x03') == std::string::npos && record.find('\0') == std::string::npos) {
                fuzzcheck(username(k) == record, "username gives the record's name");
                record = record.substr(0, record.find('\t'));
                while (!record.empty() && static_cast<unsigned char>(record.back()) <= 0x20) record.pop_back();
                fuzzcheck(sameblind(record, name), "the record found holds the name");
            }
        }
    });
    fuzzcheck(code == -1, "a lookup never ends the door");
    fuzzend();
    return 0;
}
