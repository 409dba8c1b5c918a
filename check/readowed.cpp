// readowed: owed.dat read once in pieces, its lines judged as they come. Only the last
// line of each ID is kept: that line says where the debt stands.
#include "check/readowed.h"

#include <cerrno>
#include <cstdint>

#include "check/checkread.h"
#include "check/texts.h"
#include "redeem/owed.h"
#include "platform/clock.h"

namespace {

// The longest line the door writes: the fields before the name and a name from the drop
// file fit well within it; more is no line of the door's.
constexpr size_t kOwedLineMax = 160;

// The reading's state: the line so far (its first bytes only) and the warnings' kind.
struct OwedReading {
    CheckOwed& o;
    std::string line;
    bool cut = false;
    long number = 0;
};

void badline(OwedReading& g, const std::string& why) {
    warnkind(g.o.warnings, std::string(kOwedFile) + ": lines it cannot take", kOwedFile, static_cast<int>(g.number),
             "not a debt as the door writes it (" + why +
                 "): left out, so its caller is told from the logs alone (serve by hand)");
}

// A whole line (ended is false for the last one without its line end).
void takeline(OwedReading& g, bool ended) {
    g.number++;
    if (!ended) {
        badline(g, "cut short: no line end");
        return;
    }
    if (!g.line.empty() && g.line.back() == '\r') g.line.pop_back();
    if (g.cut) {
        badline(g, "longer than any line of the door's");
        return;
    }
    OwedLine l;
    std::string why;
    if (!parseowedline(g.line, l, why)) {
        badline(g, why);
        return;
    }
    l.line = g.number;
    char text[26];
    ctimetext(static_cast<uint32_t>(l.when), text);
    text[24] = 0;  // without its line end, as the logs' times
    l.whentext = text;
    g.o.lines++;
    g.o.last[l.id] = l;
}

void takebytes(OwedReading& g, const char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '\n') {
            takeline(g, true);
            g.line.clear();
            g.cut = false;
        } else if (g.line.size() < kOwedLineMax) {
            g.line += p[i];
        } else {
            g.cut = true;
        }
    }
}

}  // namespace

bool parseowedline(std::string_view line, OwedLine& o, std::string& why) {
    // The door's own reading of a line, so that a debt the checker calls owed is one the
    // door serves. A NUL inside is a control byte, which the door's text never holds.
    if (line.find('\0') != std::string_view::npos) {
        why = "a control byte in it";
        return false;
    }
    Debt d;
    const char* said = "";
    if (!parsedebt(std::string(line).c_str(), d, &said)) {
        why = said;
        return false;
    }
    o.paid = !d.owed;
    o.id = d.id.c_str();
    o.tier = d.tier;
    o.tiertext = d.tiertext.c_str();
    o.usernum = d.usernum;
    o.when = d.when;
    o.name = d.name.c_str();
    return true;
}

void readowed(CheckOwed& o) {
    o.file.name = kOwedFile;
    FileReading f;
    if (!openpresent(f, o.file, o.warnings)) return;
    OwedReading g{o, {}, false, 0};
    char buf[16384];
    long n;
    while ((n = fileread(f.fd, buf, sizeof buf)) > 0) takebytes(g, buf, static_cast<size_t>(n));
    if (n < 0) {
        f.tf.failed = true;
        f.tf.error = errno;
    }
    if (!g.line.empty() || g.cut) takeline(g, false);
    // Read in part, it tells nothing: a debt's later line may be in the part not read.
    if (!closereading(f)) {
        o.last.clear();
        o.lines = 0;
    }
}
