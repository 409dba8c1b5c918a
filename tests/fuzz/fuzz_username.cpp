// libFuzzer target for the user-name lookups on any USER/NAME.DAT and name length:
// username of any number gives a name of at most 25 characters without fill bytes, and
// usernumber of a name gives 0 or the number of a whole record whose name, looked up
// again, is that name (as the lookup trims it) when the record holds no fill byte.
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
    static const uint8_t lens[4] = {0, 25, 30, 0};
    cd.namefieldlen = (how >> 1) % 4 == 3 ? in.byte() : lens[(how >> 1) % 4];
    uint16_t user = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    std::string name = in.upto('\0');
    putfile("data/USER/NAME.DAT", in.rest());
    int code = runs([&] {
        std::string got = username(user);
        fuzzcheck(got.size() <= 25, "a name has at most 25 characters");
        fuzzcheck(got.find('\x03') == std::string::npos, "no fill byte in a name");
        uint16_t k = usernumber(name.c_str());
        size_t reclen = (cd.namefieldlen ? cd.namefieldlen : 25) + 2u;
        size_t records = getfile("data/USER/NAME.DAT").size() / reclen;
        fuzzcheck(k <= records, "a number found is a whole record's");
        if (k != 0) {
            std::string found = username(k);
            // A record without fill bytes, read whole by both: the name compared is the
            // record up to a tab, without the blanks and control bytes at its end.
            bool plain = cd.namefieldlen <= 25 && found.size() == (cd.namefieldlen ? cd.namefieldlen : 25u);
            found = found.substr(0, found.find('\t'));
            while (!found.empty() && static_cast<unsigned char>(found.back()) <= 0x20) found.pop_back();
            if (plain) fuzzcheck(sameblind(found, name), "the record found holds the name");
        }
    });
    fuzzcheck(code == -1, "a lookup never ends the door");
    fuzzend();
    return 0;
}
