// findctrldir, readrunning, xtrnamount, readmainini: the BBS's own files. node.dab,
// xtrn.ini and main.ini are opened deny-none, as the BBS opens node.dab: the checker must
// never make the BBS wait or fail to save its configuration.
#include "check/readbbs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "check/checkread.h"
#include "check/texts.h"
#include "platform/clock.h"
#include "platform/fileinfo.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr long kNodeSize = 15;
constexpr uint8_t kInUse = 3, kHidden = 4, kExternal = 8;

// The directory without the "/" that ends it (the BBS gives SBBSCTRL so), so that the
// paths made from it and shown in the listing read /sbbs/ctrl/xtrn.ini; "/" stays.
std::string withoutslash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

bool holdsnodes(const std::string& dir) {
    char path[1024];
    return !dir.empty() && resolvepath((dir + "/node.dab").c_str(), path, sizeof path) && filefind(path, nullptr);
}

// A whole small file's bytes, opened deny-none as the BBS's own files are: the check
// must never keep the BBS from saving its configuration. False with why when it cannot
// be read, and missing set when it is not there at all. The read stops once it holds
// more than most bytes.
bool readwhole(const std::string& path, std::string& bytes, std::string& why, bool* missing = nullptr,
               long most = LONG_MAX) {
    FileError e = FileError::None;
    int fd = fileopen(path.c_str(), FA_READ, Share::DenyNone, &e);
    if (missing) *missing = fd < 0 && e == FileError::NotFound;
    if (fd < 0) {
        why = readfailure(e, errno);
        return false;
    }
    char buf[4096];
    long n = 0;
    bytes.clear();
    while (static_cast<long>(bytes.size()) <= most && (n = fileread(fd, buf, sizeof buf)) > 0) {
        bytes.append(buf, static_cast<size_t>(n));
    }
    int err = errno;
    fileclose(fd);
    if (n < 0) why = readfailure(FileError::Other, err);
    return n >= 0;
}

unsigned word16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// main.ini is a few kilobytes; a file far larger is no configuration of the BBS's.
constexpr long kMaxIni = 1 << 20;

// A flag set as main.ini writes it: letters, or a number that is the bit mask.
uint32_t flagbits(const std::string& v) {
    if (v.empty()) return 0;
    if (std::isdigit(static_cast<unsigned char>(v[0]))) return static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
    uint32_t bits = 0;
    for (char c : v) {
        if (std::isalpha(static_cast<unsigned char>(c))) bits |= 1u << (std::toupper(static_cast<unsigned char>(c)) - 'A');
    }
    return bits;
}

// A whole number as main.ini holds it; false when the value holds none.
bool number(const std::string& v, long& n, int base = 10) {
    char* end = nullptr;
    n = std::strtol(v.c_str(), &end, base);
    return end != v.c_str();
}

}  // namespace


void findctrldir(CheckBbs& b) {
    b.ctrldir = withoutslash(b.ctrldir);
    if (!b.ctrldir.empty()) {
        if (holdsnodes(b.ctrldir)) return;
        warn(b.warnings, b.ctrldir, 0,
             "given as the BBS's control directory, but it holds no node.dab: a door still running cannot be told "
             "from one that stopped");
        b.ctrldir.clear();
        return;
    }
    if (const char* env = envvalue("SBBSCTRL"); env != nullptr && *env != 0) {
        if (holdsnodes(withoutslash(env))) {
            b.ctrldir = withoutslash(env);
            return;
        }
        warn(b.warnings, env, 0,
             "named by SBBSCTRL as the BBS's control directory, but it holds no node.dab: a door still running "
             "cannot be told from one that stopped");
    }
    char real[1024];
    if (holdsnodes("../../ctrl") && realdirectory("../../ctrl", real, sizeof real)) b.ctrldir = real;
}

std::vector<NodeRunning> runningnodes(const std::string& bytes) {
    std::vector<NodeRunning> running;
    for (long n = 1; n * kNodeSize <= static_cast<long>(bytes.size()) && n <= 255; n++) {
        size_t at = static_cast<size_t>((n - 1) * kNodeSize);
        uint8_t state = static_cast<uint8_t>(bytes[at]);
        uint8_t activity = static_cast<uint8_t>(bytes[at + 2]);
        unsigned program = word16(bytes, at + 9);
        if ((state != kInUse && state != kHidden) || activity != kExternal || program == 0) continue;
        running.push_back(NodeRunning{static_cast<int>(n), static_cast<int>(word16(bytes, at + 3))});
    }
    return running;
}

bool readrunning(CheckBbs& b, FileState& s, Warnings& w, bool told) {
    if (b.ctrldir.empty()) return false;
    char path[1024];
    if (!resolvepath((b.ctrldir + "/node.dab").c_str(), path, sizeof path)) return false;
    std::string bytes, why;
    s.name = path;
    s.present = true;
    b.nodesread = readwhole(path, bytes, why);
    if (!b.nodesread) {
        if (told) {
            s.readable = false;
            s.why = why;
        } else {
            cannotread(w, s, why);
        }
        return false;
    }
    s.readable = true;
    for (const NodeRunning& n : runningnodes(bytes)) {
        // The BBS writes the node's drop file right before it starts the program: the
        // program started after that write. The node directories lie beside ctrl, as a
        // stock install has them.
        CheckRunning run{n.node, n.user, 0, ""};
        std::string nodedir = b.ctrldir + "/../node" + std::to_string(n.node);
        if (filemodified((nodedir + "/XTRN.DAT").c_str(), &run.start) && run.start > 0) {
            char when[26];
            ctimetext(static_cast<uint32_t>(run.start), when);
            when[24] = 0;
            run.since = when;
        } else {
            run.start = 0;
            run.since = "unknown (no XTRN.DAT in " + nodedir + ")";
        }
        bool seen = false;
        for (const CheckRunning& x : b.running) seen = seen || (x.node == run.node && x.start == run.start);
        if (!seen) b.running.push_back(run);
    }
    return true;
}

namespace {

// Whether the words of the command line after the program and its amount hold the option
// word BYHAND, in any case, as the door takes its option words.
bool hasbyhand(const std::string& cmd) {
    size_t at = 0;
    for (int word = 0;; word++) {
        at = cmd.find_first_not_of(" \t", at);
        if (at == std::string::npos) return false;
        size_t end = std::min(cmd.find_first_of(" \t", at), cmd.size());
        if (word >= 2 && lower(cmd.substr(at, end - at)) == "byhand") return true;
        at = end;
    }
}

}  // namespace

int xtrnamount(const std::string& ctrldir, std::string* program, bool* byhand) {
    char path[1024], here[1024];
    std::string bytes, why;
    if (ctrldir.empty() || !resolvepath((ctrldir + "/xtrn.ini").c_str(), path, sizeof path) ||
        !readwhole(path, bytes, why) || !realdirectory(".", here, sizeof here))
        return 0;
    std::string section, cmd, startdir;
    // Judge the program of the section that ends; true when it is this door.
    auto judge = [&](int& amount) {
        if (section.empty() || cmd.empty() || startdir.empty()) return false;
        std::string first = cmd.substr(0, cmd.find_first_of(" \t"));
        if (first.size() < 6 || first.compare(first.size() - 6, 6, "kivado") != 0) return false;
        std::string dir = startdir[0] == '/' ? startdir : ctrldir + "/" + startdir;
        char real[1024];
        if (!realdirectory(dir.c_str(), real, sizeof real) || std::string(real) != here) return false;
        size_t argat = cmd.find_first_not_of(" \t", first.size());
        // The door takes its amount with strtol, kept to 16 bits.
        amount = argat == std::string::npos ? 0 : static_cast<int16_t>(std::strtol(cmd.c_str() + argat, nullptr, 10));
        if (program) *program = section;
        if (byhand) *byhand = hasbyhand(cmd);
        return true;
    };
    int amount = 0;
    size_t at = 0;
    while (at <= bytes.size()) {
        size_t end = std::min(bytes.find('\n', at), bytes.size());
        std::string line = trimmed(bytes.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line[0] == '[') {
            if (judge(amount)) return amount > 0 ? amount : 0;
            std::string name = line.substr(0, line.find(']') + 1);
            section = lower(name).rfind("[prog:", 0) == 0 ? name : "";
            cmd.clear();
            startdir.clear();
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || line[0] == ';') continue;
        std::string key = lower(trimmed(line.substr(0, eq)));
        if (key == "cmd") cmd = trimmed(line.substr(eq + 1));
        if (key == "startup_dir") startdir = trimmed(line.substr(eq + 1));
    }
    if (judge(amount)) return amount > 0 ? amount : 0;
    return 0;
}

void readbbs(CheckBbs& b) {
    findctrldir(b);
    readrunning(b, b.nodes, b.warnings, false);
    if (b.ctrldir.empty()) return;
    std::string program;
    int amount = xtrnamount(b.ctrldir, &program, &b.byhand);
    if (b.byhand) b.byhandfrom = b.ctrldir + "/xtrn.ini " + program;
    if (b.altamount == 0 && amount > 0) {
        b.altamount = amount;
        b.altamountfrom = b.ctrldir + "/xtrn.ini " + program;
    }
}

void parsebbsaccounts(const std::string& text, BbsAccounts& a) {
    std::string section;
    bool seenlevelkey[256][2] = {};  // expireto, misc
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = lower(trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = lower(trimmed(line.substr(0, eq)));
        std::string value = line.substr(eq + 1);
        value = trimmed(value.substr(0, value.find(';')));
        long n = 0;
        if (section == "newuser") {
            if (key == "level" && !a.hasnewlevel && number(value, n)) {
                a.newlevel = static_cast<int>(n);
                a.hasnewlevel = true;
            }
            if (key == "expiration_days" && number(value, n)) a.newdays = static_cast<int>(n);
            for (int k = 0; k < 4; k++) {
                if (key == fmtstring("flags%d", k + 1)) a.newflags[k] = flagbits(value);
            }
        } else if (section == "expired") {
            if (key == "level" && !a.hasexpiredlevel && number(value, n)) {
                a.expiredlevel = static_cast<int>(n);
                a.hasexpiredlevel = true;
            }
            for (int k = 0; k < 4; k++) {
                if (key == fmtstring("flags%d", k + 1)) a.expiredflags[k] = flagbits(value);
            }
        } else if (section.rfind("level:", 0) == 0) {
            long lv = 0;
            if (!number(trimmed(section.substr(6)), lv) || lv < 0 || lv > 255) continue;
            // The first of each key counts, as the BBS's reader finds it first.
            if (key == "expireto" && !seenlevelkey[lv][0] && number(value, n)) {
                a.expireto[lv] = static_cast<int>(n);
                seenlevelkey[lv][0] = true;
            }
            if (key == "misc" && !seenlevelkey[lv][1] && number(value, n, 0)) {
                a.misc[lv] = static_cast<uint32_t>(n);
                seenlevelkey[lv][1] = true;
            }
        }
    }
}

void readmainini(CheckMainIni& m, const std::string& ctrldir) {
    if (ctrldir.empty()) {
        m.unknown = "no BBS control directory found (--ctrl, SBBSCTRL, ../../ctrl)";
        return;
    }
    char path[1024];
    std::string text, why;
    bool missing = false;
    if (!resolvepath((ctrldir + "/main.ini").c_str(), path, sizeof path)) {
        m.unknown = "the path of " + ctrldir + "/main.ini is too long";
        return;
    }
    m.file.name = path;
    if (!readwhole(path, text, why, &missing, kMaxIni) && missing) {
        m.unknown = std::string(path) + " is missing";
        return;
    }
    m.file.present = true;
    if (why.empty() && static_cast<long>(text.size()) > kMaxIni) why = "larger than 1 MB: not the BBS's main.ini";
    if (!why.empty()) {
        cannotread(m.warnings, m.file, why);
        m.unknown = "cannot read " + std::string(path) + ": " + why;
        return;
    }
    m.file.readable = true;
    m.path = path;
    parsebbsaccounts(text, m.accounts);
    if (!m.accounts.hasnewlevel) {
        m.unknown = m.path + " holds no level in [newuser]";
    } else if (!m.accounts.hasexpiredlevel) {
        m.unknown = m.path + " holds no level in [expired]";
    }
}
