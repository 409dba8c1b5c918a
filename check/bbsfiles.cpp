// findctrldir, readrunning, xtrnamount: the BBS's own files, read and never written.
// node.dab and xtrn.ini are opened deny-none, as the BBS opens node.dab: the checker
// must never make the BBS wait or fail to save its configuration.
#include "check/bbsfiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "check/checkread.h"
#include "platform/clock.h"
#include "platform/fileinfo.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// node.dab is read as an array of 15-byte records with no header: node n starts at byte (n - 1) *
// 15. Within a record readrunning uses the state at 0, the activity at 2, and the 16-bit words at
// 3 and 9.
constexpr long kNodeSize = 15;
constexpr uint8_t kInUse = 3, kHidden = 4, kExternal = 8;

// The directory without the "/" that ends it (the BBS gives SBBSCTRL so), so that the
// paths made from it and shown in the listing read /sbbs/ctrl/xtrn.ini; "/" stays.
std::string withoutslash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// The empty check comes first because an empty dir would otherwise turn into "/node.dab", a file
// at the root of the disk.
bool holdsnodes(const std::string& dir) {
    char path[1024];
    return !dir.empty() && resolvepath((dir + "/node.dab").c_str(), path, sizeof path) && filefind(path, nullptr);
}

// A whole small file's bytes, opened deny-none; false when it cannot be read.
bool readwhole(const std::string& path, std::string& bytes, std::string& why) {
    FileError e = FileError::None;
    int fd = fileopen(path.c_str(), FA_READ, Share::DenyNone, &e);
    if (fd < 0) {
        why = readfailure(e, errno);
        return false;
    }
    char buf[4096];
    long n;
    bytes.clear();
    while ((n = fileread(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    // Saved before fileclose, which may change errno, so that the reason given is that of the
    // read.
    int err = errno;
    fileclose(fd);
    if (n < 0) why = readfailure(FileError::Other, err);
    // The loop ends on 0 at the end of the file or below 0 on a failure; after a failure bytes may
    // hold the first part of the file, so callers must go by the result.
    return n == 0;
}

// Low byte first: the bytes 0x2C 0x01 give 300. The casts to unsigned char keep a byte of 0x80 or
// more from being sign-extended. The caller must know that at + 1 is inside b.
unsigned word16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Stripping \r as well lets a file with CRLF line ends read the same as one with plain newlines.
std::string trimmed(const std::string& s) {
    size_t from = s.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t\r\n") - from + 1);
}

}  // namespace

void findctrldir(CheckReport& r) {
    r.ctrldir = withoutslash(r.ctrldir);
    if (!r.ctrldir.empty()) {
        if (holdsnodes(r.ctrldir)) return;
        warn(r, r.ctrldir.c_str(), 0,
             "given as the BBS's control directory, but it holds no node.dab: a door still running cannot be told "
             "from one that stopped");
        r.ctrldir.clear();
        return;
    }
    if (const char* env = envvalue("SBBSCTRL"); env != nullptr && *env != 0) {
        if (holdsnodes(withoutslash(env))) {
            r.ctrldir = withoutslash(env);
            return;
        }
        warn(r, env, 0,
             "named by SBBSCTRL as the BBS's control directory, but it holds no node.dab: a door still running "
             "cannot be told from one that stopped");
    }
    char real[1024];
    if (holdsnodes("../../ctrl") && realdirectory("../../ctrl", real, sizeof real)) r.ctrldir = real;
}

bool readrunning(CheckReport& r) {
    if (r.ctrldir.empty()) return false;
    char path[1024];
    if (!resolvepath((r.ctrldir + "/node.dab").c_str(), path, sizeof path)) return false;
    std::string bytes, why;
    if (!readwhole(path, bytes, why)) {
        // A second reading of the same unreadable file finds its path in r.unreadable and adds no
        // second warning.
        if (r.unreadable.count(path) == 0) cannotread(r, path, why);
        r.nodesread = false;
        return false;
    }
    r.nodesread = true;
    // Only whole records count: 40 bytes give nodes 1 and 2, and the last 10 bytes are left alone.
    // This bound also keeps the fixed offsets below inside bytes, the highest being at + 10.
    for (long n = 1; n * kNodeSize <= static_cast<long>(bytes.size()) && n <= 255; n++) {
        size_t at = static_cast<size_t>((n - 1) * kNodeSize);
        uint8_t state = static_cast<uint8_t>(bytes[at]);
        uint8_t activity = static_cast<uint8_t>(bytes[at + 2]);
        unsigned program = word16(bytes, at + 9);
        if ((state != kInUse && state != kHidden) || activity != kExternal || program == 0) continue;
        // The BBS writes the node's drop file right before it starts the program: the
        // program started after that write. The node directories lie beside ctrl, as a
        // stock install has them.
        CheckRunning run{static_cast<int>(n), static_cast<int>(word16(bytes, at + 3)), 0, ""};
        std::string nodedir = r.ctrldir + "/../node" + std::to_string(n);
        if (filemodified((nodedir + "/XTRN.DAT").c_str(), &run.start) && run.start > 0) {
            char when[26];
            ctimetext(static_cast<uint32_t>(run.start), when);
            // Cuts the text after 24 characters, where the standard ctime layout has its newline.
            when[24] = 0;
            run.since = when;
        } else {
            // 0 stands for an unknown start, so two readings of a node without XTRN.DAT compare
            // equal below and give one entry.
            run.start = 0;
            run.since = "unknown (no XTRN.DAT in " + nodedir + ")";
        }
        bool seen = false;
        // The same node with another start is a different run and gets its own entry, so a node
        // can be in r.running more than once.
        for (const CheckRunning& x : r.running) seen = seen || (x.node == run.node && x.start == run.start);
        if (!seen) r.running.push_back(run);
    }
    return true;
}

int xtrnamount(const std::string& ctrldir, std::string* program) {
    char path[1024], here[1024];
    std::string bytes, why;
    // The working directory is resolved here, once, so that judge can compare it with each
    // startup_dir resolved the same way.
    if (ctrldir.empty() || !resolvepath((ctrldir + "/xtrn.ini").c_str(), path, sizeof path) ||
        !readwhole(path, bytes, why) || !realdirectory(".", here, sizeof here))
        return 0;
    std::string section, cmd, startdir;
    // Judge the program of the section that ends; true when it is this door.
    auto judge = [&](int& amount) {
        // A section can be judged only when it has ended, since cmd and startup_dir may come in
        // either order. An empty section name means the lines were not under a program header.
        if (section.empty() || cmd.empty() || startdir.empty()) return false;
        std::string first = cmd.substr(0, cmd.find_first_of(" \t"));
        // The size test guards the subtraction, which would wrap round for a shorter word.
        // "../bin/kivado 25" passes and leaves 25 as the argument; "kivado.sh 25" does not pass.
        if (first.size() < 6 || first.compare(first.size() - 6, 6, "kivado") != 0) return false;
        std::string dir = startdir[0] == '/' ? startdir : ctrldir + "/" + startdir;
        char real[1024];
        if (!realdirectory(dir.c_str(), real, sizeof real) || std::string(real) != here) return false;
        size_t argat = cmd.find_first_not_of(" \t", first.size());
        // The door takes its amount with strtol, kept to 16 bits.
        amount = argat == std::string::npos ? 0 : static_cast<int16_t>(std::strtol(cmd.c_str() + argat, nullptr, 10));
        if (program) *program = section;
        return true;
    };
    int amount = 0;
    size_t at = 0;
    // The <= with end held to the size handles a last line without a newline: at then becomes size
    // + 1 and the loop stops.
    while (at <= bytes.size()) {
        size_t end = std::min(bytes.find('\n', at), bytes.size());
        std::string line = trimmed(bytes.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line[0] == '[') {
            // A new header ends the section before it. The first match settles the answer even
            // when its amount is unusable: 40000 wraps to -25536 in 16 bits and is returned as 0.
            if (judge(amount)) return amount > 0 ? amount : 0;
            // Without a "]", find gives npos, npos + 1 is 0 and name is empty, so the header does
            // not count as a program section.
            std::string name = line.substr(0, line.find(']') + 1);
            section = lower(name).rfind("[prog:", 0) == 0 ? name : "";
            cmd.clear();
            startdir.clear();
            continue;
        }
        // Only the first "=" splits the line, so a command may contain others.
        size_t eq = line.find('=');
        if (eq == std::string::npos || line[0] == ';') continue;
        std::string key = lower(trimmed(line.substr(0, eq)));
        if (key == "cmd") cmd = trimmed(line.substr(eq + 1));
        if (key == "startup_dir") startdir = trimmed(line.substr(eq + 1));
    }
    // The last section has no header after it to trigger the judging, so it is judged here.
    if (judge(amount)) return amount > 0 ? amount : 0;
    return 0;
}

void findbbs(CheckReport& r) {
    // This must come first: the two readings after it depend on r.ctrldir. Their failures leave
    // r.altamount as it was.
    findctrldir(r);
    readrunning(r);
    if (r.altamount != 0 || r.ctrldir.empty()) return;
    std::string program;
    int amount = xtrnamount(r.ctrldir, &program);
    if (amount > 0) {
        r.altamount = amount;
        r.altamountfrom = r.ctrldir + "/xtrn.ini " + program;
    }
}
