// kivado-check run as a sysop or cron would: a child process with the arguments, its
// stdout and exit code, with the limits and environment a case asks for.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace e2e {

struct CheckRun {
    int code = -1;
    std::string out;
};

struct RunOptions {
    bool full = false;       // stdout is /dev/full, where every write fails
    bool nobody = false;     // as root, run as user and group 65534, whom file modes hold back
    long fsizelimit = -1;    // RLIMIT_FSIZE in bytes (writes past it fail); -1: as it is
    long aslimit = -1;       // RLIMIT_AS in bytes (allocations past it fail); -1: as it is
    std::string bin = KIVADO_CHECK_BIN;  // the program to run
    std::string sbbsctrl = "";  // SBBSCTRL for the check; empty: not set, whatever the tests' own
    std::string tz = "";        // TZ for the check; empty: the tests' own
    time_t clock = -1;          // the tests' clock for kivado-check-clocked; -1: the real one
};

// kivado-check with the arguments; SBBSNODE is never passed on, as cron has none.
CheckRun runcheck(const std::vector<std::string>& args, const RunOptions& o = {});

}  // namespace e2e
