// A small harness for running the real door under a pty, in the manner of a regress
// suite: lay out a BBS with the local BBS tool, start build/kivado on the slave side of
// a fresh pty, type keys into the master, and compare the bytes that come back.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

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
    Bbs();
    ~Bbs();
    Bbs(const Bbs&) = delete;
    Bbs& operator=(const Bbs&) = delete;

    // Runs localbbs --root <root> --layout-only with the given extra options.
    testing::AssertionResult layout(const std::vector<std::string>& options);

    const std::string& root() const { return root_; }
    std::string doordir() const { return root_ + "/door"; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    testing::AssertionResult writefile(const std::string& relative, const std::string& bytes);
    testing::AssertionResult removefile(const std::string& relative);

private:
    std::string root_;
};

// How a run ended, as a short text so that failures read well: "exit 0", "signal 9",
// or "still running".
using Ending = std::string;

// The door on the slave side of a pty. The test holds the master; the harness keeps a
// slave descriptor open as well, so the slave's modes can still be read through the
// master after the door has gone.
class PtyDoor {
public:
    PtyDoor() = default;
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
    size_t cursor() const { return cursor_; }

    // Waits up to `ms` for the door to end, reading its output meanwhile.
    Ending waitexit(int ms = 5000);
    bool running();

    // Closes the master: the caller hangs up. Returns the seconds from the close until
    // waitpid reported the end (or a negative number when the door outlived `ms`).
    double hangup(int ms = 5000);

    void signal(int sig);

    // The slave's modes just before the door started, and as they are now.
    const termios& before() const { return before_; }
    testing::AssertionResult modes(termios& now) const;

private:
    void pump(int ms);  // reads what the master has, waiting at most ms for a first byte
    void reap(int status);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    std::string out_;
    size_t cursor_ = 0;
    std::optional<int> status_;
};

// Today's date as the door's menu prompt shows it, e.g. "Mon Jan 2, 1995".
std::string promptdate();

}  // namespace e2e
