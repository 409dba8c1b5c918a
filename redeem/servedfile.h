// served.txt, the sysop's file of the IDs served by hand, read as sysops write it: one
// ID a line, a note after a blank, # comments, whatever the line ends, marks, encoding
// and bytes; a line that lists no ID as such is a warning that says what to write.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// An ID served, at the first line that lists it.
struct ServedId {
    std::string id;
    long line;
};

// A warning of the file, at a line (0: the file as a whole), in words for the sysop
// without the file's name.
struct ServedWarning {
    long line;
    std::string text;
};

// The warnings kept; the rest are only counted.
constexpr size_t kServedWarningsKept = 10;

struct ServedList {
    std::vector<ServedId> ids;            // in the order of the file, each ID once
    std::vector<ServedWarning> warnings;  // the first kServedWarningsKept, in line order
    long warningsnotkept = 0;
    long lines = 0;                       // the lines read (up to a Ctrl-Z)
};

// The reader for a file taken a piece at a time (any sizes of piece, the bytes as they
// are): only a line's first bytes and the IDs are kept, whatever the file's size.
// The fields after list are the reader's own.
struct ServedReader {
    ServedList list;
    int encoding = 0;      // 0 not told yet, 1 bytes (ASCII, UTF-8, ANSI), 2 UTF-16 LE, 3 UTF-16 BE
    std::string head;      // the first bytes, until the encoding is told
    int half = -1;         // in UTF-16, the first byte of a unit split between pieces
    std::string line;      // the line so far, leading blanks dropped, its first bytes only
    bool cut = false;      // the line had more bytes than kept
    bool cr = false;       // the last byte was a CR (an LF after it ends no second line)
    bool stopped = false;  // a Ctrl-Z was read: the rest is not
    long stopline = 0;     // the line it was on
    bool afterstop = false;  // more than blanks and line ends after it
    std::set<std::string> seen;
};

// Take the next piece of the file.
void servedbytes(ServedReader& r, const char* bytes, size_t n);
// The file has ended: its last line without a line end is taken, and list is complete.
void servedend(ServedReader& r);

// The whole file at once. An ID is what a caller can type: 1 to 7 digits, "0123" and
// "123" two IDs. Line ends CR LF, LF or CR alone; blanks and tabs around a line and
// blank lines do not count; a UTF-8 byte-order mark is taken, UTF-16 (by its mark or its
// NULs) read with one warning; a Ctrl-Z ends the file, as the door's text streams read
// it, with a warning when more follows; a last line without its end counts.
ServedList parseserved(std::string_view bytes);
