// A board made by the real door on the tests' clock, and its raw files read back by small
// parsers of the test's own: the calls (a caller on a node at a moment, the keys the
// caller types), files held by another process meanwhile, and the logs, the lists and
// profit2.dat taken apart at their documented places, never through the checker's code.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ptyharness.h"

namespace e2e {

// A moment given as the door's local time in a zone of a fixed offset from UTC (hours
// east), as seconds since 1970.
time_t zoned(int year, int month, int day, int hour, int minute, int offsethours);

// One call to the door. It starts with its clock at `at` on `node`, with XTRN.DAT written
// for the caller; each menu prompt gets the next of `keys` (then Q), each ID prompt the
// next of `ids`, the confirmation Y, the option prompt 1 (or the line goes, with
// `hangup`), the test-drive code `code`, every pause a key.
struct Call {
    time_t at = 0;
    int node = 1;
    std::string name = "Jo Caller";
    int user = 2;
    int level = 50;
    std::vector<std::string> args = {"15"};
    std::vector<std::string> keys;
    std::vector<std::string> ids;
    std::string code;
    bool hangup = false;      // the caller hangs up at the option prompt
    bool keepchange = false;  // the BBS goes away: MODUSER.DAT stays in the node directory
};

// The BBS the calls run on: its layout, the drop file it writes for each call, and the
// files' times set on the door's clock after each call (a file written during a call gets
// the moment of the door's clock it was written at), so that the board's files look as if
// the calls had been made on their days.
class Board {
public:
    explicit Board(Bbs& bbs) : bbs_(bbs) {}
    // Runs the call; how the door ended ("exit 0", "exit 247") and its output.
    Ending call(const Call& c, std::string* output = nullptr);
    // A file written or changed by the test (the sysop's hand) gets the moment `at`.
    void touch(const std::string& relative, time_t at);

private:
    // Every file's last write, by path: those a call changed are the ones it wrote.
    using Times = std::map<std::string, std::pair<long long, long>>;
    Times times() const;
    void dropfile(const Call& c);
    void retime(const Times& before, const struct timespec& realstart, time_t at);
    Bbs& bbs_;
    std::string templ_;  // node 1's drop file as the layout wrote it
};

// Another process holding a file as a writer on another node holds it (the lock the door
// takes), from the constructor until release() or the end of the object.
class Holder {
public:
    explicit Holder(const std::string& path);
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool holding() const { return pid_ > 0; }
    void release();

private:
    pid_t pid_ = -1;
    int release_ = -1;  // closing it lets the holder go
};

// ---- The raw files, read by the test ----

struct Day {
    int year = 0, month = 0, day = 0;
    bool operator<(const Day& o) const;
    bool operator==(const Day& o) const { return year == o.year && month == o.month && day == o.day; }
};

// Days since 1 January 1970 of a calendar day.
long daysof(const Day& d);
Day dayfrom(long days);

// One entry of a validation log or its twin in activity.log, from the texts the door
// writes: the mark's kind, the ID (a wrong one padded to 7), the caller's name (padded to
// 20 in the file, kept as written), the amount text, the special offer's S and the ctime
// text; with the file and its line.
struct Entry {
    std::string kind;  // "[VALIDATED]", "[NO OPTION]", "[NOT VALID]"; "H" for a lock-out
    std::string id, name, tier, when;
    bool special = false;
    std::string file;
    long line = 0;
    Day day() const;
    int tierindex() const;  // 0 for $10, 1 for $25, 2 for any other amount
    double amount() const;  // the dollars its amount text names
};

// The entries of one file's text, in order (lock-out lines of activity.log among them).
std::vector<Entry> entriesof(const std::string& text, const std::string& file);

// A gzip'd file's bytes, through the system's gzip; empty when it cannot be read.
std::string gunzipped(const std::string& path);

// The lines of a text file, without their CR LF or LF; a last line without its line end
// is left out, as the door never matches it.
std::vector<std::string> linesof(const std::string& text);

// An ID as a caller types it: 1 to 7 digits, nothing else.
bool typeable(const std::string& line);

// served.txt as an editor saves it: a byte-order mark, comments, a note after the ID.
std::set<std::string> servedids(const std::string& text);

}  // namespace e2e
