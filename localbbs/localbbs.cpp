// localbbs: lays out a small fake multi-node BBS on disk (node directories, drop file,
// node records, user names, message directory) and starts the door in it the way the BBS
// would, then reports the door's exit code and the account-change file it left behind.
//
// The tree looks like Synchronet on Linux: XTRN.DAT with LF line ends, its directory lines
// absolute and ending in "/", seven more lines after the ones the door reads, the BBS's
// files under their lower-case names (ctrl/node.dab, data/user/name.dat, data/msgs) and
// SBBSNODE absolute. --dos lays out the form of a DOS install instead: CR LF line ends,
// directories relative to the node directory with backslashes, upper-case names.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// Exit code for the tool's own failures (bad command line, files it cannot lay out,
// a door it cannot start).
constexpr int failcode = 2;

// Width of a name field in NAME.DAT, and the byte that fills the rest of the field.
constexpr std::size_t namefield = 25;
constexpr unsigned char namefill = 0x03;

// Size of one node record in NODE.DAB.
constexpr std::size_t noderecsize = 15;

// Node states and the one activity the tool uses.
constexpr unsigned nodewaiting = 0;
constexpr unsigned nodeinuse = 3;
constexpr unsigned actmainmenu = 0;
constexpr unsigned actexternal = 8;

// External program names written into the drop file; the door is program 1.
const std::vector<std::string> prognames = {"Kivado", "Trade Wars", "Usurper"};

struct Options {
    std::string root;
    std::string absroot;  // the root made absolute, ending in "/"
    std::string door;
    std::string samples;
    std::string name = "Demo Caller";
    unsigned long level = 50;
    unsigned long user = 1;
    unsigned long node = 1;
    unsigned long nodes = 4;
    unsigned long long seconds = 3600;
    std::string term = "Y";
    unsigned long rows = 24;
    std::uint32_t expire = 0;
    bool expiregiven = false;
    unsigned long port = 0;
    bool dos = false;
    bool lower = false;
    bool layoutonly = false;
    std::vector<std::string> doorargs;
};

// Names of the BBS's own files and directories: lower case on Linux (the drop file's name
// follows the program's own setting, upper case unless it asks for lower case), upper
// case on a DOS install unless the sysop chose otherwise.
struct BbsNames {
    std::string nodedab;
    std::string xtrndat;
    std::string userdir;
    std::string namedat;
    std::string msgsdir;
};

// ---------------------------------------------------------------- messages

void printusage()
{
    std::fputs(
        "usage: localbbs [options] [-- door-arguments...]\n"
        "  --root DIR      BBS root to lay out (required)\n"
        "  --door PATH     door executable to start\n"
        "  --samples DIR   copy every regular file from DIR into the door directory\n"
        "  --name TEXT     caller name (default \"Demo Caller\")\n"
        "  --level N       security level (default 50)\n"
        "  --user N        user number (default 1)\n"
        "  --node N        node number (default 1)\n"
        "  --nodes N       node count (default 4)\n"
        "  --seconds N     seconds left (default 3600; more than 65535 for a\n"
        "                  time-exempt caller, not with --dos)\n"
        "  --term FLAGS    Y = ANSI colour, M = ANSI mono, N = no ANSI (default Y)\n"
        "  --rows N        screen rows (default 24)\n"
        "  --expire DATE   YYYY-MM-DD or seconds since 1970, 0 = none (default +30 days)\n"
        "  --port N        comm port, 0 = local (default 0)\n"
        "  --dos           lay out a DOS install: CR LF line ends, relative directories\n"
        "                  with backslashes, upper-case names, SBBSNODE ../nodeN/\n"
        "  --lower         the drop file as xtrn.dat; with --dos, every name in lower case\n"
        "  --layout-only   lay out the BBS and exit without starting the door\n",
        stderr);
}

// Reports one of the tool's own failures; callers then end with failcode.
void complain(const std::string &text)
{
    std::fprintf(stderr, "localbbs: %s\n", text.c_str());
}

// ---------------------------------------------------------------- small text helpers

char lowerchar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercase(std::string text)
{
    for (char &c : text)
        c = lowerchar(c);
    return text;
}

bool sameblind(const std::string &a, const std::string &b)
{
    return lowercase(a) == lowercase(b);
}

// Parses a plain decimal number within [low, high]; no sign, no blanks, no other bytes.
bool parsenumber(const std::string &text, unsigned long long low, unsigned long long high,
                 unsigned long long &out)
{
    if (text.empty() || text.size() > 20)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (~0ULL - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (value < low || value > high)
        return false;
    out = value;
    return true;
}

// Local midnight of the given calendar day as seconds since 1970, or -1 when the day
// does not exist (mktime would silently roll 2024-02-30 over into March).
long long localmidnight(int year, int month, int day)
{
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_isdst = -1;
    std::time_t secs = std::mktime(&when);
    if (secs == static_cast<std::time_t>(-1))
        return -1;
    if (when.tm_year != year - 1900 || when.tm_mon != month - 1 || when.tm_mday != day)
        return -1;
    return static_cast<long long>(secs);
}

// Expiration dates are unsigned 32-bit second counts in the drop file.
bool fitsexpire(long long secs)
{
    return secs >= 0 && secs <= 0xFFFFFFFFLL;
}

// --expire takes YYYY-MM-DD (local midnight) or a plain number of seconds.
bool parseexpire(const std::string &text, std::uint32_t &out)
{
    if (text.find('-') == std::string::npos) {
        unsigned long long secs = 0;
        if (!parsenumber(text, 0, 0xFFFFFFFFULL, secs))
            return false;
        out = static_cast<std::uint32_t>(secs);
        return true;
    }
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    unsigned long long year = 0, month = 0, day = 0;
    if (!parsenumber(text.substr(0, 4), 1970, 2106, year) ||
        !parsenumber(text.substr(5, 2), 1, 12, month) ||
        !parsenumber(text.substr(8, 2), 1, 31, day))
        return false;
    long long secs = localmidnight(static_cast<int>(year), static_cast<int>(month),
                                   static_cast<int>(day));
    if (!fitsexpire(secs))
        return false;
    out = static_cast<std::uint32_t>(secs);
    return true;
}

// The default expiration: local midnight thirty days from today.
std::uint32_t defaultexpire()
{
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    today.tm_mday += 30;
    today.tm_hour = 0;
    today.tm_min = 0;
    today.tm_sec = 0;
    today.tm_isdst = -1;
    std::time_t secs = std::mktime(&today);
    if (!fitsexpire(static_cast<long long>(secs)))
        return 0;
    return static_cast<std::uint32_t>(secs);
}

std::string localdate(std::uint32_t secs)
{
    std::time_t when = static_cast<std::time_t>(secs);
    std::tm parts{};
    if (localtime_r(&when, &parts) == nullptr)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::string hexlower(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return text;
}

// Text that goes on one drop-file line: the door reads at most 79 bytes of a line
// including its LF, so anything longer or holding control bytes is refused.
bool linetextok(const std::string &text)
{
    if (text.size() > 78)
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// ---------------------------------------------------------------- command line

// Returns true when `arg` is option `opt`, taking the value either from "--opt=value"
// or from the next argument.
bool takevalue(int argc, char **argv, int &i, const char *opt, std::string &value,
               bool &bad)
{
    std::string arg = argv[i];
    std::string name = opt;
    if (arg == name) {
        if (i + 1 >= argc) {
            complain("option " + name + " needs a value");
            bad = true;
            return true;
        }
        value = argv[++i];
        return true;
    }
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool numberoption(const std::string &opt, const std::string &value,
                  unsigned long long low, unsigned long long high, unsigned long &out)
{
    unsigned long long parsed = 0;
    if (!parsenumber(value, low, high, parsed)) {
        complain("bad number for " + opt + ": \"" + value + "\" (expected " +
                 std::to_string(low) + ".." + std::to_string(high) + ")");
        return false;
    }
    out = static_cast<unsigned long>(parsed);
    return true;
}

// Handles one option that takes a value. Returns false on a bad value; sets `matched`
// when the argument was one of these options.
bool valueoption(int argc, char **argv, int &i, Options &opts, bool &matched)
{
    std::string value;
    bool bad = false;
    matched = true;
    if (takevalue(argc, argv, i, "--root", value, bad)) {
        if (!bad && value.empty())
            complain("--root needs a directory");
        if (!bad && !value.empty())
            opts.root = value;
        return !bad && !value.empty();
    }
    if (takevalue(argc, argv, i, "--door", value, bad)) {
        if (!bad && value.empty())
            complain("--door needs a path");
        opts.door = value;
        return !bad && !value.empty();
    }
    if (takevalue(argc, argv, i, "--samples", value, bad)) {
        if (!bad && value.empty())
            complain("--samples needs a directory");
        opts.samples = value;
        return !bad && !value.empty();
    }
    if (takevalue(argc, argv, i, "--name", value, bad)) {
        if (!bad && !linetextok(value)) {
            complain("--name must be at most 78 printable characters");
            return false;
        }
        opts.name = value;
        return !bad;
    }
    if (takevalue(argc, argv, i, "--term", value, bad)) {
        if (!bad && (value.size() != 1 || !linetextok(value))) {
            complain("--term takes one character: Y, M or N");
            return false;
        }
        opts.term = value;
        return !bad;
    }
    if (takevalue(argc, argv, i, "--expire", value, bad)) {
        if (!bad && !parseexpire(value, opts.expire)) {
            complain("bad date for --expire: \"" + value +
                     "\" (expected YYYY-MM-DD or seconds since 1970)");
            return false;
        }
        opts.expiregiven = true;
        return !bad;
    }
    if (takevalue(argc, argv, i, "--level", value, bad))
        return !bad && numberoption("--level", value, 0, 255, opts.level);
    if (takevalue(argc, argv, i, "--user", value, bad))
        return !bad && numberoption("--user", value, 1, 65535, opts.user);
    if (takevalue(argc, argv, i, "--node", value, bad))
        return !bad && numberoption("--node", value, 1, 255, opts.node);
    if (takevalue(argc, argv, i, "--nodes", value, bad))
        return !bad && numberoption("--nodes", value, 1, 255, opts.nodes);
    if (takevalue(argc, argv, i, "--seconds", value, bad)) {
        unsigned long long parsed = 0;
        if (!bad && !parsenumber(value, 0, 0xFFFFFFFFULL, parsed)) {
            complain("bad number for --seconds: \"" + value + "\" (expected 0..4294967295)");
            return false;
        }
        opts.seconds = parsed;
        return !bad;
    }
    if (takevalue(argc, argv, i, "--rows", value, bad))
        return !bad && numberoption("--rows", value, 1, 255, opts.rows);
    if (takevalue(argc, argv, i, "--port", value, bad))
        return !bad && numberoption("--port", value, 0, 255, opts.port);
    matched = false;
    return true;
}

// Parses the whole command line into `opts`; false means exit with failcode.
bool parseargs(int argc, char **argv, Options &opts)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            for (int k = i + 1; k < argc; ++k)
                opts.doorargs.push_back(argv[k]);
            break;
        }
        if (arg == "--dos") {
            opts.dos = true;
            continue;
        }
        if (arg == "--lower") {
            opts.lower = true;
            continue;
        }
        if (arg == "--layout-only") {
            opts.layoutonly = true;
            continue;
        }
        bool matched = false;
        if (!valueoption(argc, argv, i, opts, matched))
            return false;
        if (!matched) {
            bool isoption = arg.compare(0, 2, "--") == 0;
            complain((isoption ? "unknown option: " : "unexpected argument: ") + arg);
            return false;
        }
    }
    if (opts.root.empty()) {
        complain("--root is required");
        return false;
    }
    if (opts.door.empty() && !opts.layoutonly) {
        complain("give --door PATH, or --layout-only");
        return false;
    }
    if (opts.node > opts.nodes) {
        complain("--node " + std::to_string(opts.node) + " is beyond --nodes " +
                 std::to_string(opts.nodes));
        return false;
    }
    // A DOS BBS keeps the seconds left in 16 bits.
    if (opts.dos && opts.seconds > 65535) {
        complain("--seconds " + std::to_string(opts.seconds) + " is beyond 65535, the most --dos has");
        return false;
    }
    // The BBS names its directories absolute, ending in "/".
    std::error_code ec;
    opts.absroot = fs::absolute(opts.root, ec).lexically_normal().string();
    if (ec) {
        complain("cannot make " + opts.root + " absolute: " + ec.message());
        return false;
    }
    if (opts.absroot.empty() || opts.absroot.back() != '/')
        opts.absroot += '/';
    if (!opts.expiregiven)
        opts.expire = defaultexpire();
    return true;
}

BbsNames bbsnames(const Options &opts)
{
    if (opts.dos && !opts.lower)
        return {"NODE.DAB", "XTRN.DAT", "USER", "NAME.DAT", "MSGS"};
    return {"node.dab", opts.lower ? "xtrn.dat" : "XTRN.DAT", "user", "name.dat", "msgs"};
}

// ---------------------------------------------------------------- binary records

void put8(std::vector<unsigned char> &buf, std::size_t at, unsigned value)
{
    buf[at] = static_cast<unsigned char>(value & 0xFF);
}

void put16le(std::vector<unsigned char> &buf, std::size_t at, unsigned value)
{
    buf[at] = static_cast<unsigned char>(value & 0xFF);
    buf[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put32le(std::vector<unsigned char> &buf, std::size_t at, std::uint32_t value)
{
    for (std::size_t k = 0; k < 4; ++k)
        buf[at + k] = static_cast<unsigned char>((value >> (8 * k)) & 0xFF);
}

// Fills the 15-byte node record of node `node` (1-based) inside `dab`.
// Offsets: 0 state, 1 error count, 2 activity, 3 user number, 5 bps, 7 flags,
// 9 activity argument, 11 extra data.
void putnoderecord(std::vector<unsigned char> &dab, unsigned long node, unsigned state,
                   unsigned activity, unsigned usernum, unsigned actarg)
{
    std::size_t base = (node - 1) * noderecsize;
    put8(dab, base + 0, state);
    put8(dab, base + 1, 0);
    put8(dab, base + 2, activity);
    put16le(dab, base + 3, usernum);
    put16le(dab, base + 5, 0);
    put16le(dab, base + 7, 0);
    put16le(dab, base + 9, actarg);
    put32le(dab, base + 11, 0);
}

// The second caller online: on node 2, or node 1 when the demo caller is on node 2.
unsigned long othernode(const Options &opts)
{
    return opts.node == 2 ? 1 : 2;
}

// The second caller's user number: 2, or 3 when the demo caller is user 2.
unsigned long otheruser(const Options &opts)
{
    return opts.user == 2 ? 3 : 2;
}

// NODE.DAB: the caller's node runs external program 1 (the door), one other node has a
// caller at the main menu, every other node waits for a call.
std::vector<unsigned char> buildnodedab(const Options &opts)
{
    std::vector<unsigned char> dab(opts.nodes * noderecsize, 0);
    for (unsigned long n = 1; n <= opts.nodes; ++n)
        putnoderecord(dab, n, nodewaiting, 0, 0, 0);
    putnoderecord(dab, opts.node, nodeinuse, actexternal,
                  static_cast<unsigned>(opts.user), 1);
    if (opts.nodes >= 2)
        putnoderecord(dab, othernode(opts), nodeinuse, actmainmenu,
                      static_cast<unsigned>(otheruser(opts)), 0);
    return dab;
}

// Names for the records that are neither the demo caller nor the second caller.
std::string fillername(unsigned long usernum)
{
    if (usernum == 1)
        return "Demo Sysop";
    return "Demo User " + std::to_string(usernum);
}

// NAME.DAT: one record per user number from 1, each a 25-byte name field padded with
// ETX bytes, then CR LF. At least users 1 to 3, and up to the caller's number.
std::vector<unsigned char> buildnamedat(const Options &opts)
{
    unsigned long count = opts.user > 3 ? opts.user : 3;
    const std::size_t recsize = namefield + 2;
    std::vector<unsigned char> dat(count * recsize, namefill);
    for (unsigned long k = 1; k <= count; ++k) {
        std::string name = fillername(k);
        if (k == opts.user)
            name = opts.name;
        else if (k == otheruser(opts))
            name = "Another Caller";
        std::size_t base = (k - 1) * recsize;
        for (std::size_t c = 0; c < name.size() && c < namefield; ++c)
            dat[base + c] = static_cast<unsigned char>(name[c]);
        dat[base + namefield] = '\r';
        dat[base + namefield + 1] = '\n';
    }
    return dat;
}

// ---------------------------------------------------------------- drop file

std::string todaymmddyy()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%m/%d/%y", &parts);
    return text;
}

// Where the drop file says the BBS's directories are, each ending in its separator.
struct DropDirs {
    std::string ctrl;
    std::string data;
    std::string exec;
    std::string text;
    std::string temp;
};

// XTRN.DAT, one value per line. Lines the door reads past still get values of the width
// the door reads them with, so the later lines land where it expects them. On Linux the
// BBS ends each line with LF and writes seven more lines after the last one the door
// reads; a DOS BBS ends the lines with CR LF and stops there.
std::string buildxtrndat(const Options &opts, const DropDirs &dirs)
{
    std::vector<std::string> lines = {
        opts.name,                       // 1 caller name
        "Kivado Demo BBS",               // 2 BBS name
        "Demo Sysop",                    // 3 sysop name
        "Demo Guru",                     // 4 chat name
        dirs.ctrl,                       // 5 control directory
        dirs.data,                       // 6 data directory
        std::to_string(opts.nodes),      // 7 node count
        std::to_string(opts.node),       // 8 this node
        std::to_string(opts.seconds),    // 9 seconds left
        opts.term,                       // 10 terminal: Y, M or N
        std::to_string(opts.rows),       // 11 screen rows
        "0",                             // 12 32-bit number, read past
        std::to_string(opts.level),      // 13 security level
        "0",                             // 14 read past
        todaymmddyy(),                   // 15 8-character field
        "M",                             // 16 one-character field
        std::to_string(opts.user),       // 17 user number
        "555-555-0100",                  // 18 12-character field
        std::to_string(opts.port),       // 19 comm port, 0 = local
        "0",                             // 20 16-bit number
        "0",                             // 21 hexadecimal number
        "0",                             // 22 32-bit number
        "N",                             // 23 Y/N flag
        "N",                             // 24 Y/N flag
        "Demo Caller",                   // 25..30 six 40-character texts
        "1 Demo Street",
        "Demo Town",
        "00000",
        "Local demo",
        "Linux",
        "0",                             // 31 line-status address (none)
        std::to_string(prognames.size()) // 32 program-name count N
    };
    for (const std::string &prog : prognames)
        lines.push_back(prog);           // 33..32+N program names
    lines.push_back("Local");            // 33+N..36+N four 26-character texts
    lines.push_back("Linux");
    lines.push_back("localbbs");
    lines.push_back("Demo");
    lines.push_back(hexlower(opts.expire)); // 37+N expiration date, hexadecimal
    lines.push_back("Demo Caller");      // 38+N, 39+N two 30-character texts
    lines.push_back("Kivado Demo BBS");
    lines.push_back("127.0.0.1");        // 40+N 10-character text
    lines.push_back("localhost");        // 41+N, 42+N two 26-character texts
    lines.push_back("Local");
    lines.push_back("0");                // 43+N yield flags: no idle calls
    lines.push_back("Demo Caller");      // 44+N 25-character text
    if (!opts.dos) {
        lines.push_back("0");            // connection rate (DCE), 0 = local
        lines.push_back(dirs.exec);      // the BBS's exec, text and temp directories
        lines.push_back(dirs.text);
        lines.push_back(dirs.temp);
        lines.push_back("KIVADO");       // system ID
        lines.push_back("0");            // node settings, hexadecimal
        lines.push_back("-1");           // socket: none, a local call
    }
    const char *end = opts.dos ? "\r\n" : "\n";
    std::string text;
    for (const std::string &line : lines)
        text += line + end;
    return text;
}

// ---------------------------------------------------------------- files and directories

bool writefile(const fs::path &path, const void *data, std::size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        complain("cannot write " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    const char *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            complain("cannot write " + path.string() + ": " + std::strerror(errno));
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        complain("cannot write " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// Entries of `dir` whose names match `name` without regard to case.
std::vector<fs::path> findblind(const fs::path &dir, const std::string &name)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (sameblind(it->path().filename().string(), name))
            found.push_back(it->path());
    return found;
}

// Removes regular files in `dir` whose names differ from `name` only in case. The door
// matches names case-blind and prefers an exact match, so a stale upper-case copy left by
// an earlier run would hide the lower-case file this run writes, and the other way round.
void removecasevariants(const fs::path &dir, const std::string &name)
{
    for (const fs::path &p : findblind(dir, name)) {
        std::error_code ec;
        if (p.filename().string() != name && fs::is_regular_file(fs::symlink_status(p, ec)))
            fs::remove(p, ec);
    }
}

// Writes `dir`/`name`, first removing any copies of it under another case.
bool writebbsfile(const fs::path &dir, const std::string &name, const void *data,
                  std::size_t size)
{
    removecasevariants(dir, name);
    return writefile(dir / name, data, size);
}

// Makes sure `parent`/`name` is a directory. A directory of the same name in another case
// (left by a run with or without --lower) is renamed rather than kept beside the new one.
bool ensuredir(const fs::path &parent, const std::string &name, fs::path &out)
{
    out = parent / name;
    std::error_code ec;
    if (fs::is_directory(out, ec))
        return true;
    for (const fs::path &p : findblind(parent, name)) {
        if (fs::is_directory(p, ec)) {
            fs::rename(p, out, ec);
            if (!ec)
                return true;
        }
    }
    fs::create_directories(out, ec);
    if (ec || !fs::is_directory(out, ec)) {
        complain("cannot create directory " + out.string());
        return false;
    }
    return true;
}

// Removes MODUSER.DAT (any case) from the node directory, so that what the report shows
// afterwards was written by this run of the door.
void removemoduser(const fs::path &nodedir)
{
    for (const fs::path &p : findblind(nodedir, "MODUSER.DAT")) {
        std::error_code ec;
        fs::remove(p, ec);
    }
}

// Copies every regular file of `from` into the door directory, replacing what is there.
bool copysamples(const fs::path &from, const fs::path &doordir)
{
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        complain("--samples: not a directory: " + from.string());
        return false;
    }
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::string name = it->path().filename().string();
        removecasevariants(doordir, name);
        std::error_code cec;
        fs::copy_file(it->path(), doordir / name, fs::copy_options::overwrite_existing, cec);
        if (cec) {
            complain("cannot copy " + it->path().string() + ": " + cec.message());
            return false;
        }
    }
    if (ec) {
        complain("cannot read " + from.string() + ": " + ec.message());
        return false;
    }
    return true;
}

std::string nodedirname(unsigned long node)
{
    return "node" + std::to_string(node);
}

// The drop file's directory lines: absolute on Linux, relative to the node directory on
// a DOS install.
DropDirs dropdirs(const Options &opts)
{
    if (opts.dos)
        return {"..\\ctrl\\", "..\\data\\", "..\\exec\\", "..\\text\\", "..\\temp\\"};
    const std::string &root = opts.absroot;
    return {root + "ctrl/", root + "data/", root + "exec/", root + "text/", root + "temp/"};
}

// SBBSNODE for the door: absolute with its final "/" on Linux; on a DOS install relative
// to the door's directory, as this tool has always set it.
std::string sbbsnode(const Options &opts)
{
    if (opts.dos)
        return "../" + nodedirname(opts.node) + "/";
    return opts.absroot + nodedirname(opts.node) + "/";
}

// The door holds a directory of the drop file, and SBBSNODE, in 127 characters; a root
// so deep that they do not fit would only be refused by the door.
constexpr std::size_t dirmax = 127;

bool dirsfit(const Options &opts, const DropDirs &dirs)
{
    for (const std::string &dir : {dirs.ctrl, dirs.data, sbbsnode(opts)}) {
        if (dir.size() > dirmax) {
            complain("--root: " + dir + " is longer than the " + std::to_string(dirmax) +
                     " characters the door takes");
            return false;
        }
    }
    return true;
}

// Lays out the whole BBS under the root. Returns false after reporting a failure.
bool layout(const Options &opts)
{
    const BbsNames names = bbsnames(opts);
    const DropDirs dirs = dropdirs(opts);
    if (!dirsfit(opts, dirs))
        return false;
    const fs::path root = opts.root;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) {
        complain("cannot create root directory " + root.string());
        return false;
    }
    fs::path dir, ctrl, data, userdir, msgsdir, doordir, nodedir;
    for (unsigned long n = 1; n <= opts.nodes; ++n)
        if (!ensuredir(root, nodedirname(n), dir))
            return false;
    if (!ensuredir(root, "ctrl", ctrl) || !ensuredir(root, "data", data) ||
        !ensuredir(data, names.userdir, userdir) || !ensuredir(data, names.msgsdir, msgsdir) ||
        !ensuredir(root, "door", doordir))
        return false;
    nodedir = root / nodedirname(opts.node);

    std::vector<unsigned char> dab = buildnodedab(opts);
    std::vector<unsigned char> dat = buildnamedat(opts);
    std::string xtrn = buildxtrndat(opts, dirs);
    if (!writebbsfile(ctrl, names.nodedab, dab.data(), dab.size()) ||
        !writebbsfile(userdir, names.namedat, dat.data(), dat.size()) ||
        !writebbsfile(nodedir, names.xtrndat, xtrn.data(), xtrn.size()))
        return false;
    removemoduser(nodedir);
    if (!opts.samples.empty() && !copysamples(opts.samples, doordir))
        return false;
    return true;
}

// ---------------------------------------------------------------- running the door

bool isexecutable(const fs::path &p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The door path made absolute before the tool changes directory: a path with a slash is
// taken relative to the current directory; a bare name is looked for there, then on PATH.
bool resolvedoor(const std::string &door, std::string &out)
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (door.find('/') != std::string::npos) {
        fs::path p = door;
        out = (p.is_absolute() ? p : cwd / p).lexically_normal().string();
        return true;
    }
    if (isexecutable(cwd / door)) {
        out = (cwd / door).string();
        return true;
    }
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        fs::path dir = dirs.substr(start, end - start);
        if (!dir.empty() && isexecutable(dir / door)) {
            fs::path found = dir / door;
            out = (found.is_absolute() ? found : cwd / found).lexically_normal().string();
            return true;
        }
        start = end + 1;
    }
    complain("door not found: " + door);
    return false;
}

// The environment the door starts with: the tool's own, with SBBSNODE set.
std::vector<std::string> doorenvironment(const std::string &sbbsnode)
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, "SBBSNODE=", 9) != 0)
            env.push_back(*e);
    env.push_back("SBBSNODE=" + sbbsnode);
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> ptrs;
    for (std::string &t : texts)
        ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// In the child: enter the door directory and exec the door. Only returns on failure,
// after sending errno down the report pipe.
[[noreturn]] void execdoor(const fs::path &doordir, char **argv, char **envp, int reportfd)
{
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGQUIT, &dfl, nullptr);
    int err = 0;
    if (::chdir(doordir.c_str()) != 0)
        err = errno;
    else {
        ::execve(argv[0], argv, envp);
        err = errno;
    }
    ssize_t ignored = ::write(reportfd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// Reads the child's exec report: 0 when the door started, else its errno.
int readexecreport(int fd)
{
    int err = 0;
    ssize_t n;
    do
        n = ::read(fd, &err, sizeof err);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// Starts the door and waits for it. SIGINT and SIGQUIT are ignored meanwhile: a Ctrl-C on
// the terminal is the door's business. Returns false when the door could not be started.
bool rundoor(const Options &opts, int &status)
{
    std::string doorpath;
    if (!resolvedoor(opts.door, doorpath))
        return false;
    const fs::path doordir = fs::path(opts.root) / "door";
    std::vector<std::string> args = {doorpath};
    args.insert(args.end(), opts.doorargs.begin(), opts.doorargs.end());
    std::vector<std::string> env = doorenvironment(sbbsnode(opts));
    std::vector<char *> argv = pointers(args);
    std::vector<char *> envp = pointers(env);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        complain(std::string("pipe: ") + std::strerror(errno));
        return false;
    }
    struct sigaction ign{}, oldint{}, oldquit{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldint);
    sigaction(SIGQUIT, &ign, &oldquit);
    std::fflush(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        execdoor(doordir, argv.data(), envp.data(), report[1]);
    }
    ::close(report[1]);
    bool started = pid > 0;
    if (pid < 0)
        complain(std::string("fork: ") + std::strerror(errno));
    int err = started ? readexecreport(report[0]) : 0;
    ::close(report[0]);
    while (started && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &oldint, nullptr);
    sigaction(SIGQUIT, &oldquit, nullptr);
    if (started && err != 0) {
        complain("cannot start door " + doorpath + ": " + std::strerror(err));
        return false;
    }
    return started;
}

// ---------------------------------------------------------------- report

void reportstatus(int status)
{
    // The door's last line ("Returning to ...") has no line end of its own.
    std::printf("\r\n");
    if (WIFEXITED(status))
        std::printf("Door exit code: %d\n", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::printf("Door killed by signal %d\n", WTERMSIG(status));
    else
        std::printf("Door ended with wait status %d\n", status);
}

// What the BBS does with each of the 17 lines of MODUSER.DAT.
const char *const moduserlabels[17] = {
    "credits to add",         "new security level",     "(unused)",
    "flags to add, set 1",    "flags to add, set 2",    "exemptions to add",
    "restrictions to add",    "new expiration date",    "minutes to add",
    "flags to add, set 3",    "flags to add, set 4",    "flags to remove, set 1",
    "flags to remove, set 2", "flags to remove, set 3", "flags to remove, set 4",
    "exemptions to remove",   "restrictions to remove",
};

// Splits DOS (or plain) text into lines: LF ends a line, a CR before it is dropped, and
// a last line without a line end still counts.
std::vector<std::string> splitlines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Control bytes are shown as ^X so that a stray byte cannot upset the terminal.
std::string visible(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            out += static_cast<char>(c == 0x7F ? '?' : c + '@');
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The expiration line: hexadecimal seconds, shown with the local date it stands for.
std::string describeexpire(const std::string &line)
{
    std::string hex = line;
    while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t'))
        hex.pop_back();
    if (hex.empty())
        return "(empty)";
    std::uint64_t value = 0;
    for (char c : hex) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || hex.size() > 8)
            return visible(line) + " (not a 32-bit hexadecimal number)";
        value = value * 16 + static_cast<unsigned>(d);
    }
    if (value == 0)
        return visible(line) + " (none)";
    return visible(line) + " (" + localdate(static_cast<std::uint32_t>(value)) + ")";
}

bool readwholefile(const fs::path &path, std::string &out)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void printmoduserline(std::size_t number, const char *label, const std::string &value)
{
    if (value.empty())
        std::printf("%4zu %-22s :\n", number, label);
    else
        std::printf("%4zu %-22s : %s\n", number, label, value.c_str());
}

// Shows MODUSER.DAT from the node directory, when the door left one there.
void reportmoduser(const fs::path &nodedir)
{
    std::vector<fs::path> found = findblind(nodedir, "MODUSER.DAT");
    if (found.empty())
        return;
    std::string text;
    if (!readwholefile(found.front(), text)) {
        std::printf("MODUSER.DAT: cannot read %s\n", found.front().c_str());
        return;
    }
    std::vector<std::string> lines = splitlines(text);
    std::printf("MODUSER.DAT:\n");
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k >= 17) {
            printmoduserline(k + 1, "(extra line)", visible(lines[k]));
        } else if (k == 7) {
            printmoduserline(k + 1, moduserlabels[k], describeexpire(lines[k]));
        } else {
            printmoduserline(k + 1, moduserlabels[k], visible(lines[k]));
        }
    }
    if (lines.size() < 17)
        std::printf("MODUSER.DAT has only %zu lines\n", lines.size());
}

} // namespace

int main(int argc, char **argv)
{
    Options opts;
    if (!parseargs(argc, argv, opts)) {
        printusage();
        return failcode;
    }
    if (!layout(opts))
        return failcode;
    if (opts.layoutonly)
        return 0;
    int status = 0;
    if (!rundoor(opts, status))
        return failcode;
    reportstatus(status);
    reportmoduser(fs::path(opts.root) / nodedirname(opts.node));
    std::fflush(stdout);
    return 0;
}
