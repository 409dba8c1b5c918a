// libFuzzer target for the import of an ID list into a tier's code list. Afterwards
// the code list holds its old bytes and then every line of the import file that the
// import takes, as written by the text stream (LF as CR LF, up to a NUL, no line left
// without its end), in order;
// when writes to the list fail, a leading part of that, and the import says 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "door/doorstate.h"
#include "fuzzkit.h"
#include "sysop/stock.h"
#include "testfiles.h"

namespace {

// What the import appends after the list `old`: the file read in lines of at most 23
// bytes (longer ones in pieces), a CR dropped before an LF, a Ctrl-Z or the end ending
// it; a piece is taken when it ends in an LF or filled its 23 bytes short of that end,
// and copied up to its first NUL when that is 7 bytes or more, or when it is the rest
// of a longer line. No line loses its end: an LF that a NUL cut off is written all the
// same, a list without its last line end gets one before the first piece, and a long
// line that the file ends inside gets one after its last piece.
std::string imported(const std::string& old, const std::string& f) {
    const size_t room = 23;
    std::string out;
    bool open = !old.empty() && old.back() != '\n';
    bool inside = false;
    size_t pos = 0;
    bool ended = false;
    auto put = [&out](const std::string& text) {
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
    };
    while (!ended) {
        std::string line;
        while (line.size() < room) {
            if (pos == f.size() || f[pos] == '\x1A') {
                ended = true;
                break;
            }
            char c = f[pos++];
            if (c == '\r' && pos == f.size()) ended = true;
            if (c == '\r' && pos < f.size() && f[pos] == '\n') continue;
            line += c;
            if (c == '\n' || ended) break;
        }
        if (line.empty()) break;
        if (line.back() != '\n' && ended) break;
        std::string text = line.substr(0, std::strlen(line.c_str()));
        if (text.size() < 7 && !inside) continue;
        if (open) put("\n");
        open = false;
        bool lf = line.back() == '\n';
        put(text);
        if (lf && text.size() < line.size()) put("\n");
        inside = !lf;
    }
    if (inside) put("\n");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    fuzzbegin(how & 1 ? 3 : 0);
    door.debug = how & 2;
    std::string old = in.upto('\0');
    std::string from = in.rest();
    std::filesystem::remove("10$code.dat");
    if (how & 4) putfile("10$code.dat", old);
    else old.clear();
    putfile("sid00001.zol", from);
    // Writes to the list fail from the Nth on, as on a full disk (0: they never fail).
    int failat = (how >> 3) & 7;
    if (failat) failwritesto("10$code.dat", failat - 1);
    keys("sid00001.zol\r" + std::string(2000, ' '));
    int result = -1;
    int code = runs([&] { result = importids(1); });
    std::string after = getfile("10$code.dat");
    std::string want = old + imported(old, from);
    fuzzcheck(code == -1, "the import never ends the door");
    if (result == 1) {
        fuzzcheck(after == want, "the list is its old bytes and the imported lines");
    } else {
        fuzzcheck(failat != 0 && failwrites.refused > 0, "0 only after a failed write");
        fuzzcheck(want.compare(0, after.size(), after) == 0 && after.size() >= old.size(),
                  "a failed import leaves a leading part of the whole");
    }
    fuzzend();
    return 0;
}
