// libFuzzer target for the import of an ID list into a tier's code list. Afterwards
// the code list holds its old bytes less any Ctrl-Z that ended them, a line end when
// its last line was open, and then every ID of the import file that the list did not
// hold already (as ID entry would find it) as its digits and CR LF, in order; the
// screen tells how many IDs went in, how many lines were skipped and how many IDs the
// list held. When writes to the list fail, a leading part of that, and the import says
// 0. A list with a Ctrl-Z before its end gets nothing, and the import says so.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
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
    long already = 0;
};

// The IDs ID entry finds in a list: the text of each piece a text stream gives, a
// piece being up to 23 bytes or an LF (a CR before an LF dropped), its text up to its
// LF or its first NUL. The list here has no Ctrl-Z.
std::set<std::string> findable(const std::string& list) {
    std::set<std::string> ids;
    std::string piece;
    auto take = [&] {
        ids.insert(piece.substr(0, piece.find('\0')));
        piece.clear();
    };
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == '\r' && i + 1 < list.size() && list[i + 1] == '\n') continue;
        if (list[i] == '\n') {
            take();
            continue;
        }
        piece += list[i];
        if (piece.size() == 23) take();
    }
    if (!piece.empty()) take();
    return ids;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The import file read as a text stream: up to its first Ctrl-Z, in lines ended by
// LF (a CR is a blank wherever it stands). A line whose text, blanks cut at both ends,
// is 6 or 7 digits is an ID; a line of blanks only is passed over; any other line is
// skipped and counted, and so is the last one when the stream ends inside it.
Model imported(const std::string& base, const std::string& f) {
    Model m;
    bool open = !base.empty() && base.back() != '\n';
    // The open last line gets its line end before anything goes in, and is then found.
    if (open) m.appended = "\r\n";
    std::set<std::string> known = findable(base + m.appended);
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
        if (!known.insert(text).second) {
            m.already++;
            continue;
        }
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
    std::filesystem::remove("10$used.dat");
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
    if (base.find('\x1A') != std::string::npos) {
        fuzzcheck(result == 0 && after == base, "a list with a Ctrl-Z inside gets nothing");
        fuzzcheck(!plain || takeout().find(" has a Ctrl-Z at line ") != std::string::npos, "and the sysop is told");
    } else if (result == 1) {
        fuzzcheck(after == want, "the list is its old bytes and the imported IDs");
        std::string told = "\r\n" + std::to_string(m.added) + (m.added == 1 ? " ID" : " IDs") + " added, " +
                           std::to_string(m.skipped) + (m.skipped == 1 ? " line" : " lines") + " skipped" +
                           (m.already ? ", " + std::to_string(m.already) + " already in the list" : "") + ".\r\n";
        fuzzcheck(!plain || takeout().find(told) != std::string::npos, "the counts are shown");
    } else {
        fuzzcheck(failat != 0 && failwrites.refused > 0, "0 only after a failed write");
        fuzzcheck(want.compare(0, after.size(), after) == 0 && after.size() >= base.size(),
                  "a failed import leaves a leading part of the whole");
    }
    fuzzend();
    return 0;
}
