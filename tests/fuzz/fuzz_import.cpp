// libFuzzer target for the import of an ID list into a tier's code list. Afterwards
// the code list holds its old bytes less any Ctrl-Z that ended them, a line end when
// its last line was open, and then every ID of the import file as its digits and CR
// LF, in order; the screen tells how many IDs went in and how many lines were skipped.
// When writes to the list fail, a leading part of that, and the import says 0.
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

struct Model {
    std::string appended;  // after the old bytes less their Ctrl-Z
    long added = 0;
    long skipped = 0;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The import file read as a text stream: up to its first Ctrl-Z, in lines ended by
// LF (a CR is a blank wherever it stands). A line whose text, blanks cut at both ends,
// is 6 or 7 digits is an ID; a line of blanks only is passed over; any other line is
// skipped and counted, and so is the last one when the stream ends inside it.
Model imported(const std::string& base, const std::string& f) {
    Model m;
    bool open = !base.empty() && base.back() != '\n';
    std::string stream = f.substr(0, f.find('\x1A'));
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t lf = stream.find('\n', pos);
        bool whole = lf != std::string::npos;
        std::string line = stream.substr(pos, whole ? lf - pos : std::string::npos);
        pos = whole ? lf + 1 : stream.size();
        size_t a = 0, b = line.size();
        while (a < b && blank(line[a])) a++;
        while (b > a && blank(line[b - 1])) b--;
        std::string text = line.substr(a, b - a);
        if (text.empty()) continue;
        bool digits = text.size() >= 6 && text.size() <= 7;
        for (char c : text) digits = digits && c >= '0' && c <= '9';
        if (!whole || !digits) {
            m.skipped++;
            continue;
        }
        if (open) m.appended += "\r\n";
        open = false;
        m.appended += text + "\r\n";
        m.added++;
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    bool plain = !(how & 1);
    fuzzbegin(plain ? 0 : 3);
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
    // A key for every pause: one per line shown in debug mode, and the last one.
    keys("sid00001.zol\r" + std::string(from.size() + 2, ' '));
    int result = -1;
    int code = runs([&] { result = importids(1); });
    std::string after = getfile("10$code.dat");
    std::string base = old;
    while (!base.empty() && base.back() == '\x1A') base.pop_back();
    Model m = imported(base, from);
    std::string want = base + m.appended;
    fuzzcheck(code == -1, "the import never ends the door");
    if (result == 1) {
        fuzzcheck(after == want, "the list is its old bytes and the imported IDs");
        std::string told = "\r\n" + std::to_string(m.added) + (m.added == 1 ? " ID" : " IDs") + " added, " +
                           std::to_string(m.skipped) + (m.skipped == 1 ? " line" : " lines") + " skipped.\r\n";
        fuzzcheck(!plain || takeout().find(told) != std::string::npos, "the counts are shown");
    } else {
        fuzzcheck(failat != 0 && failwrites.refused > 0, "0 only after a failed write");
        fuzzcheck(want.compare(0, after.size(), after) == 0 && after.size() >= base.size(),
                  "a failed import leaves a leading part of the whole");
    }
    fuzzend();
    return 0;
}
