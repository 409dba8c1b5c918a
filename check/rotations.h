// The names logrotate gives zolp_log.txt's rotations, read from the names a directory
// lists: which file is the log, which is a rotation of it (its place in time and how it
// is compressed), which only looks like one; and the logs in the order to read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a name in the door's directory is to the validation log.
enum class LogKind : uint8_t {
    Unrelated,  // no name of the log's: left alone
    Current,    // zolp_log.txt itself, the one the doors append to
    Numbered,   // zolp_log.txt.3, zolp_log.3.txt (logrotate's default, or `extension .txt`)
    Dated,      // zolp_log.txt-20270801, zolp_log-20270801.txt, -20270801093000, -1785542400
    Odd,        // starts like the log's name but is no rotation: zolp_log.txt.old, ...
};

// The compressor a rotation's name ends with (logrotate's `compress`; gzip unless
// `compresscmd` names another). Only None and Gzip can be read (packingreadable).
enum class Packing : uint8_t { None, Gzip, Bzip2, Xz, Zstd, Lz4, Compress };

// One name, classified (any letter case).
struct LogName {
    LogKind kind = LogKind::Unrelated;
    Packing packing = Packing::None;
    uint64_t number = 0;    // Numbered: logrotate's N; 1 is the newest
    // Dated: the date and time the name gives, as seconds on the local calendar (the
    // clock logrotate wrote it by), counted as if there were no time zones: a key to
    // compare dates by, not a time to print. A date without its hour counts as 00:00.
    int64_t when = 0;
    const char* why = "";   // Odd: what is wrong with the name, in the sysop's words
};
LogName classifylog(const std::string& name);

// "gzip", "bzip2", "xz", "zstd", "lz4", "compress"; "" for None.
const char* packingname(Packing p);
// Whether kivado-check reads a file of this packing: plain, or gzip (check/gzread.h).
bool packingreadable(Packing p);

struct LogFile {
    std::string name;  // as the directory lists it
    LogName what;      // Current, Numbered or Dated
};
struct OddLog {
    std::string name;
    std::string why;   // short, for "cannot read <name>: <why>"
};
struct LogSet {
    std::vector<LogFile> logs;  // in reading order: oldest first, zolp_log.txt last
    std::vector<OddLog> odd;    // every Odd name, and copies left out (see orderlogs), by name
};

// The logs among the names, oldest first: the dated ones by their date (whatever form
// the name has), then the numbered ones from the highest number down, then
// zolp_log.txt. Unrelated names are dropped; an Odd one goes to odd with its reason.
// A rotation that is there both compressed and not (zolp_log.txt.2 and
// zolp_log.txt.2.gz: gzip -k, or a compression cut short) is the same entries twice:
// the plain one is read, the other listed in odd as a copy.
// Where the names cannot tell the order, the order chosen is this: the dated ones come
// before the numbered ones, as kivado-check has always read them (a sysop who changed
// logrotate's settings leaves the old series as it was, and its names do not say which
// series is older); two names of one date or one number, in different forms
// (zolp_log.txt.1 and zolp_log.1.txt), go by name.
LogSet orderlogs(const std::vector<std::string>& names);
