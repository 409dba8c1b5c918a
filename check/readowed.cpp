// readowed: owed.dat read once in pieces, its lines judged as they come. Only the last
// line of each ID is kept: that line says where the debt stands.
#include "check/readowed.h"

#include <cerrno>
#include <cstdint>

#include "check/checkread.h"
#include "check/texts.h"
#include "platform/clock.h"

namespace {

// The longest line the door writes: the fields before the name and a name from the drop
// file fit well within it; more is no line of the door's.
constexpr size_t kOwedLineMax = 160;

bool alldigits(std::string_view s, size_t most) {
    if (s.empty() || s.size() > most) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The next field up to one blank; false when no blank follows.
bool field(std::string_view& rest, std::string_view& out) {
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    out = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
    return true;
}

long number(std::string_view s) {
    long v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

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
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            why = "a control byte in it";
            return false;
        }
    }
    std::string_view rest = line, state, id, tier, text, user, when;
    if (!field(rest, state) || !field(rest, id) || !field(rest, tier) || !field(rest, text) || !field(rest, user) ||
        !field(rest, when)) {
        why = "fewer fields than STATE ID TIER TIERTEXT USERNUM WHEN NAME";
        return false;
    }
    if (state != "OWED" && state != "PAID") {
        why = "its state is neither OWED nor PAID";
        return false;
    }
    if (!alldigits(id, 7)) {
        why = "its ID is not 1 to 7 digits";
        return false;
    }
    if (tier.size() != 1 || tier[0] < '1' || tier[0] > '3') {
        why = "its tier is not 1, 2 or 3";
        return false;
    }
    if (text.empty()) {
        why = "no tier text";
        return false;
    }
    if (!alldigits(user, 9) || !alldigits(when, 10) || number(when) > static_cast<long>(UINT32_MAX)) {
        why = "its user number or time is not a decimal number the door writes";
        return false;
    }
    o.paid = state == "PAID";
    o.id = std::string(id);
    o.tier = tier[0] - '0';
    o.tiertext = std::string(text);
    o.usernum = number(user);
    o.when = number(when);
    o.name = std::string(rest);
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
