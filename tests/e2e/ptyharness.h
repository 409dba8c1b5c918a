// A small harness for running the real door under a pty, in the manner of a regress
// suite: lay out a BBS with the local BBS tool, start build/kivado on the slave side of
// a fresh pty, type keys into the master, and compare the bytes that come back.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Control bytes shown as \r, \n, \e, \xNN, so a failed comparison can be read.
std::string escaped(const std::string& bytes);

// A BBS laid out by localbbs --layout-only in a fresh temporary directory, removed
// again when the object goes.
class Bbs {
public:
    // With `under`, the BBS lies that far below the temporary directory (a long path of
    // an install, say "synchronet-bbs-v3.20c/sbbs").
    explicit Bbs(const std::string& under = "");
    ~Bbs();
    Bbs(const Bbs&) = delete;
    Bbs& operator=(const Bbs&) = delete;

    // Runs localbbs --root <root> --layout-only with the given extra options: a BBS in the
    // form of Synchronet on Linux (ctrl/node.dab, data/user/name.dat, data/msgs/, an
    // XTRN.DAT with LF line ends and absolute directories), or with --dos that of a DOS
    // install (ctrl/NODE.DAB, data/USER/NAME.DAT, data/MSGS/, CR LF, relative directories).
    testing::AssertionResult layout(const std::vector<std::string>& options);

    const std::string& root() const { return root_; }
    std::string doordir() const { return root_ + "/door"; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    testing::AssertionResult writefile(const std::string& relative, const std::string& bytes);
    // XTRN.DAT for a second caller on `node`: node 1's, with that caller's name, the node
    // number and the user number, its file name and line ends kept.
    testing::AssertionResult dropfilefor(int node, const std::string& name, int user);
    testing::AssertionResult removefile(const std::string& relative);

private:
    std::string top_;   // the temporary directory, removed with everything in it
    std::string root_;
};

// How a run ended, as a short text so that failures read well: "exit 0", "signal 9",
// or "still running".
using Ending = std::string;

// The door on the slave side of a pty. The test holds the master; the harness keeps a
// slave descriptor open as well, so the slave's modes can still be read through the
// master after the door has gone. With `pipes` set before start, the door's stdin and
// stdout are two pipes instead, the way a BBS runs a stdio door without a terminal.
// With `stdio` set to a path, both are that file opened for reading and writing (the
// /dev/null a BBS gives a door whose I/O method is not Standard). stderr is a pipe of
// its own in every case, as the BBS reads it for its log; with `mergeerr` set it is the
// same descriptor as stdout instead, so output() holds both in the order they were
// written.
class PtyDoor {
public:
    PtyDoor() = default;
    bool pipes = false;
    bool mergeerr = false;
    std::string stdio;
    long fsizelimit = -1;  // RLIMIT_FSIZE for the door in bytes; -1 leaves it as it is
    ~PtyDoor();
    PtyDoor(const PtyDoor&) = delete;
    PtyDoor& operator=(const PtyDoor&) = delete;

    // Starts KIVADO_BIN in `cwd` with `args` (argv[1]...). With `sbbsnode` empty the
    // variable is left out of the environment altogether.
    testing::AssertionResult start(const std::string& cwd, const std::vector<std::string>& args,
                                   const std::optional<std::string>& sbbsnode);

    void send(const std::string& bytes);

    // Reads until `text` appears after the cursor, or until `ms` have passed or the door
    // has ended with nothing more to read. On success the cursor moves past the text.
    testing::AssertionResult waitfor(const std::string& text, int ms = 5000);
    // Like waitfor for the first of several texts to appear; returns its index, or -1.
    int waitforany(const std::vector<std::string>& texts, int ms = 5000);

    // Everything read from the master so far, and the read cursor into it.
    const std::string& output() const { return out_; }
    // Everything the door wrote to stderr so far, as last read; readerrors reads what
    // the pipe holds now first, without waiting.
    const std::string& errors() const { return err_; }
    const std::string& readerrors();
    size_t cursor() const { return cursor_; }

    // Waits up to `ms` for the door to end, reading its output meanwhile.
    Ending waitexit(int ms = 5000);
    bool running();

    // Closes the master: the caller hangs up. Returns the seconds from the close until
    // waitpid reported the end (or a negative number when the door outlived `ms`).
    double hangup(int ms = 5000);

    void signal(int sig);

    // Pipes only: the end of the door's stdin (the caller's keys stop), and the reader of
    // its stdout going away (its writes then fail). Output read so far stays.
    void closeinput();
    void closeoutput();

    // The slave's modes just before the door started, and as they are now.
    const termios& before() const { return before_; }
    testing::AssertionResult modes(termios& now) const;

private:
    void pump(int ms);  // reads what the master has, waiting at most ms for a first byte
    void reap(int status);

    pid_t pid_ = -1;
    int master_ = -1;  // what the door writes is read here (and keys go here on a pty)
    int input_ = -1;   // pipes: the write end of the door's stdin
    int slave_ = -1;
    int errin_ = -1;   // the read end of the door's stderr
    termios before_{};
    std::string out_;
    std::string err_;
    size_t cursor_ = 0;
    std::optional<int> status_;
};

// Today's date as the door's menu prompt shows it, e.g. "Mon Jan 2, 1995".
std::string promptdate();

// The prompts nearly every test waits for: the menu's, and the pause's.
inline const std::string prompt = "Enter your choice : ";
inline const std::string hitakey = "[Hit a key] ";

// The year of the local date now, as the door counts sales in it.
int thisyear();

// An option file of one option: level 70, 30 days, 1234 credits, flag A, 45 minutes,
// the notices to user 1. Its MODUSER.DAT starts "1234\r\n70\r\n\r\nA\r\n".
extern const std::string oneoption;

// Takes on fd the lock that another node holds on a file it writes, waiting for it. The
// one place these tests name the lock call: it must be the kind the door takes.
bool holdwriter(int fd);
// Tries, without waiting, to take that lock on `len` bytes of fd from `start` (0 bytes:
// the whole file): true when nobody holds any part of it.
bool takesatonce(int fd, long start = 0, long len = 0);

// A whole file's bytes; empty when it cannot be read.
std::string readfile(const std::string& path);

// profit2.dat, built and read byte by byte at the record's documented offsets (never
// through the door's own code): three 231-byte tier blocks at 0, 231 and 462, each twelve
// 16-byte month entries (year i16 at +0, redeemed i32 at +2, percent i16 at +6, profit
// double at +8), totalprofit double at 192, lastuser (27 bytes, NUL-terminated) at 200
// and lastdate i32 at 227; then count10, count25, countxx i32 at 693, 697, 701,
// grandprofit double at 705 and grandcount i32 at 713. 717 bytes, little-endian.
struct ProfitBytes {
    static constexpr size_t size = 717;
    static size_t block(int tier) { return 231 * static_cast<size_t>(tier - 1); }
    static size_t month(int tier, int m) { return block(tier) + 16 * static_cast<size_t>(m); }
    static size_t totalprofit(int tier) { return block(tier) + 192; }
    static size_t lastuser(int tier) { return block(tier) + 200; }
    static size_t lastdate(int tier) { return block(tier) + 227; }
    static size_t count(int tier) { return 693 + 4 * static_cast<size_t>(tier - 1); }
    static constexpr size_t grandprofit = 705;
    static constexpr size_t grandcount = 713;

    std::string bytes = std::string(size, '\0');

    // A record as the door creates one: every month of the given year at 25 %, nothing
    // redeemed, "<No Subscription>" as every last user at time `when`.
    static ProfitBytes fresh(int year, int32_t when);

    int64_t integer(size_t at, size_t width) const;  // signed, little-endian
    double real(size_t at) const;
    std::string text(size_t at) const;  // up to the NUL of a lastuser field
    void putinteger(size_t at, size_t width, int64_t value);
    void putreal(size_t at, double value);
    void puttext(size_t at, const std::string& value);  // NUL-filled to 27 bytes
};

// Whether two records are equal, naming the byte ranges that differ. Bytes after the
// NUL of a lastuser field carry nothing and are not compared.
testing::AssertionResult samerecord(const ProfitBytes& expected, const ProfitBytes& actual);

}  // namespace e2e
