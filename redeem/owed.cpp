// owed.dat's lines read and written: the append of a debt, the search for a caller's
// debts, the mark that takes one to serve it, and the look into served.txt.
//   - Every write is one write() of whole bytes under a deny-all hold, so another node
//     never reads half a line, and two doors of one caller never both take a debt.
//   - Nothing is said while a file is held: what an open has to say waits until the
//     file is let go (any output may fill the page and wait for a key).
#include "redeem/owed.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bbs/nopen.h"
#include "platform/files.h"
#include "redeem/servedfile.h"

namespace {

// The most a line of owed.dat holds, the line end included: longer lines are no
// debt's (the door writes at most about 70 bytes).
constexpr int kLineMax = 256;

bool digits(const char* s, size_t n, size_t most) {
    if (n == 0 || n > most) return false;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// The next field up to a blank: its start and length; false at the end of the line.
bool field(const char*& p, const char*& start, size_t& n) {
    start = p;
    const char* blank = std::strchr(p, ' ');
    if (!blank) return false;
    n = static_cast<size_t>(blank - p);
    p = blank + 1;
    return true;
}

// Every whole line of the open file, as bytes (not as a text stream, which a Ctrl-Z
// would end: a line appended after one would be lost to the door and still seen by the
// checker), without its CR LF, with its offset; a line longer than any debt's, or the
// last one without its line end, is passed over. False when a read failed.
template <typename Take>
bool eachline(int fd, Take take) {
    char line[kLineMax + 1];
    size_t len = 0;
    bool toolong = false;
    long start = 0, at = 0;
    char buf[4096];
    long n;
    while ((n = fileread(fd, buf, sizeof buf)) > 0) {
        for (long i = 0; i < n; i++, at++) {
            char c = buf[i];
            if (c != '\n') {
                if (len < kLineMax) line[len++] = c;
                else toolong = true;
                continue;
            }
            if (len > 0 && line[len - 1] == '\r') len--;
            line[len] = 0;
            // A NUL inside ends the C string early: such a line is taken by no one.
            if (!toolong && std::strlen(line) == len) take(line, start);
            len = 0;
            toolong = false;
            start = at + 1;
        }
    }
    return n == 0;
}

// served.txt with redeem/servedfile's rules, held deny-write while it is read. False
// when it exists and cannot be read.
bool readserved(ServedList& list) {
    OpenLines said;
    FileError err = FileError::None;
    int fd = openquiet("served.txt", FA_READ, "NOPEN", said, &err);
    if (fd < 0) {
        sendopenlines(said);
        return err == FileError::NotFound;
    }
    ServedReader reader;
    char buf[4096];
    long n;
    bool ok = true;
    while ((n = fileread(fd, buf, sizeof buf)) > 0) servedbytes(reader, buf, static_cast<size_t>(n));
    if (n < 0) ok = false;
    fileclose(fd);
    sendopenlines(said);
    servedend(reader);
    list = std::move(reader.list);
    return ok;
}

}  // namespace

bool parsedebt(const char* line, Debt& d, const char** why) {
    const char* ignored;
    const char*& said = why ? *why : ignored;
    for (const char* c = line; *c; c++) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F) return (said = "a control byte in it"), false;
    }
    int blanks = 0;
    for (const char* c = line; *c && blanks < 6; c++) blanks += *c == ' ';
    if (blanks < 6) return (said = "fewer fields than STATE ID TIER TIERTEXT USERNUM WHEN NAME"), false;
    const char* p = line;
    const char* f;
    size_t n;
    if (!field(p, f, n) || n != 4 || (std::memcmp(f, "OWED", 4) != 0 && std::memcmp(f, "PAID", 4) != 0)) {
        return (said = "its state is neither OWED nor PAID"), false;
    }
    d.owed = std::memcmp(f, "OWED", 4) == 0;
    if (!field(p, f, n) || !digits(f, n, 7)) return (said = "its ID is not 1 to 7 digits"), false;
    d.id.setn(f, n);
    if (!field(p, f, n) || n != 1 || f[0] < '1' || f[0] > '3') return (said = "its tier is not 1, 2 or 3"), false;
    d.tier = f[0] - '0';
    if (!field(p, f, n) || n < 2 || n > decltype(d.tiertext)::capacity || f[0] != '$' || !digits(f + 1, n - 1, 6)) {
        return (said = "its tier text is not a $ and a whole number of dollars"), false;
    }
    d.tiertext.setn(f, n);
    const char* user;
    size_t usern;
    if (!field(p, user, usern) || !digits(user, usern, 5) || std::strtoul(user, nullptr, 10) > 65535 ||
        !field(p, f, n) || !digits(f, n, 10) || std::strtoull(f, nullptr, 10) > 0xffffffffull) {
        return (said = "its user number or time is not a decimal number the door writes"), false;
    }
    d.usernum = static_cast<uint16_t>(std::strtoul(user, nullptr, 10));
    d.when = static_cast<uint32_t>(std::strtoull(f, nullptr, 10));
    // The name is the rest of the line, blanks and all; empty for a drop file that
    // names nobody, whose debt is then that empty name's.
    if (std::strlen(p) > decltype(d.name)::capacity) return (said = "a name longer than 25"), false;
    d.name.set(p);
    if (!d.line.set(line)) return (said = "longer than any line of the door's"), false;
    return true;
}

void debttext(const Debt& d, Text<80>& out) {
    out.fmt("%s %s %d %s %u %lu %s", d.owed ? "OWED" : "PAID", d.id.c_str(), d.tier, d.tiertext.c_str(),
            static_cast<unsigned>(d.usernum), static_cast<unsigned long>(d.when), d.name.c_str());
}

bool appenddebt(const Debt& d) {
    Debt owed = d;
    owed.owed = true;
    Text<80> text;
    debttext(owed, text);
    OpenLines said;
    int fd = openquiet(kOwedFile, FA_RDWR | FA_APPEND | FA_CREATE, "NOPEN", said);
    if (fd < 0) {
        sendopenlines(said);
        return false;
    }
    // A Ctrl-Z a DOS editor left at the end would hide the line from every reader, and
    // a last line without its end would swallow it: the one write starts a fresh line.
    long start = filecuteofmarks(fd, filelength(fd));
    int last = start >= 0 ? filelastbyte(fd, start) : -1;
    char bytes[96];
    int n = std::snprintf(bytes, sizeof bytes, "%s%s\r\n", last == '\n' ? "" : "\r\n", text.c_str());
    bool ok = start >= 0 && last >= 0 && filewrite(fd, bytes, static_cast<size_t>(n));
    // Part of a line would join the next one appended: what went in is cut off again.
    if (!ok && start >= 0) filetruncate(fd, start);
    ok = filecloseok(fd) && ok;
    sendopenlines(said);
    return ok;
}

bool owedto(uint16_t usernum, const char* name, std::vector<Debt>& out) {
    out.clear();
    OpenLines said;
    FileError err = FileError::None;
    int fd = openquiet(kOwedFile, FA_READ, "NOPEN", said, &err);
    if (fd < 0) {
        sendopenlines(said);
        return err == FileError::NotFound;
    }
    // Each ID's last line decides: a debt taken (PAID) and then not served gets a new
    // OWED line after it, and an OWED line followed by PAID is taken.
    std::map<std::string, Debt> last;
    std::vector<std::string> order;
    bool ok = eachline(fd, [&](char* line, long at) {
        Debt d;
        if (!parsedebt(line, d)) return;
        d.at = at;
        auto [it, added] = last.insert_or_assign(d.id.c_str(), d);
        if (added) order.push_back(it->first);
    });
    fileclose(fd);
    sendopenlines(said);
    if (!ok) return false;
    for (const std::string& id : order) {
        const Debt& d = last[id];
        if (d.owed && d.usernum == usernum && std::strcmp(d.name.c_str(), name) == 0) out.push_back(d);
    }
    return true;
}

bool servedbyhand(const char* id, bool& known) {
    ServedList list;
    known = readserved(list);
    for (const ServedId& s : list.ids) {
        if (s.id == id) return true;
    }
    return false;
}

DebtMark markpaid(const Debt& d) {
    OpenLines said;
    int fd = openquiet(kOwedFile, FA_RDWR, "NOPEN", said);
    if (fd < 0) {
        sendopenlines(said);
        return DebtMark::Unopened;
    }
    // The line as it was read, and its line end: anything else there now is no
    // longer this debt (another door took it, or the file changed).
    size_t len = d.line.len();
    char now[kLineMax + 1];
    long got = len < kLineMax && fileseek(fd, d.at) ? fileread(fd, now, len + 1) : -1;
    DebtMark result = DebtMark::Taken;
    bool same = got == static_cast<long>(len + 1) && std::memcmp(now, d.line.c_str(), len) == 0 &&
                (now[len] == '\r' || now[len] == '\n');
    if (same && d.owed) {
        bool written = fileseek(fd, d.at) && filewrite(fd, "PAID", 4);
        // A write cut short would leave a line of neither state: OWED goes back.
        if (!written && fileseek(fd, d.at)) filewrite(fd, "OWED", 4);
        result = written ? DebtMark::Marked : DebtMark::Failed;
    } else if (got < 0) {
        result = DebtMark::Failed;
    }
    // A write that returned is on the file: the close cannot take it back.
    fileclose(fd);
    sendopenlines(said);
    return result;
}
