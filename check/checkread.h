// kivado-check's way into a door file: the shared read-only open the door uses, the
// holds of a file read in blocks, a watch on the door's readers that numbers the lines
// and notes split lines and the end of the file, and the file's own warnings.
#pragma once

#include <string>
#include <vector>

#include "check/facts.h"
#include "check/texts.h"
#include "platform/files.h"
#include "redeem/options.h"

struct GzipReader;

// One piece that a door reader took, and the line of the file it started on.
struct PieceAt {
    int line;
    int n;             // 0: the read found the file ended
    bool lineend;
    bool taken;        // a code-list reader takes it (see listlinetaken)
    std::string bytes; // as read, the LF kept
};

// A split line waits for its rest (the next piece) to be told in the warning.
struct PendingSplit {
    bool on = false;
    int line = 0;
    int limit = 0;
    std::string front;
};

// One file being read through the door's readers.
struct FileReading {
    const char* name = "";
    Warnings* warnings = nullptr;  // where the reading's warnings go
    FileState* state = nullptr;    // how the file came out; none for a second read
    int fd = -1;
    long length = 0;
    TextFile tf;
    LineWatch watch = {};
    int line = 1;              // the line where the next read starts
    bool secret = false;       // the pieces' bytes are never shown (the test-drive code)
    const char* splitnote = "the rest is read as the next line and every line after it moves up";
    bool pastend = false;      // a read found the file ended
    int error = 0;             // the errno of an open that failed
    size_t firstwarning = 0;   // the warnings from here on came with this reading
    PendingSplit split;
    std::vector<PieceAt> pieces;  // the pieces since the last clearpieces
    long readlimit = -1;       // the block readers read no further (see letgo); -1: to the end
    // Held only while a block is read (see holdblockwise).
    bool blockwise = false;
    bool held = true;          // the deny-write hold is on now
    bool refused = false;      // another node kept it through all of the retries of a retake
    int watchfd = -1;          // a file whose length is taken in each hold (-1: none)
    long watchlength = -1;     // its length in the last hold
    long at = 0;               // where the line of the log entry being taken ends (eachlogentry)
    // A gzip'd log: the block readers take its bytes through this reader (check/gzread.h),
    // which reads the descriptor; nullptr for a plain file.
    GzipReader* gzip = nullptr;
    std::string failure;       // why a read failed, when the system's errno does not say it
};

// For a file that the door only ever appends to (a used list, zolp_log.txt): its length
// as it is now, while it is held, marks what is read; the hold goes at once, and the
// block readers of the checker read the bytes before that length on a descriptor that
// holds nothing. Nobody rewrites those bytes: an append goes after them, and an append
// that failed is cut back to where it started. False when the second descriptor
// cannot be had: the file stays held and is read as before.
bool letgo(FileReading& f);

// For a file that doors rewrite in place (a code list, where a door writes its mark over
// an ID's line): from now on the block readers hold it only while they read one block,
// each block ending at a line end, so that no line is read half before and half after a
// door's mark. The hold of the open stays for the first block. watchfd, when not -1, is
// a file whose length is taken in every hold (the used list, which a door appends to
// while it holds the code list).
void holdblockwise(FileReading& f, int watchfd);
// The hold again, with the door's patience (51 attempts); false when another node kept
// the file the whole time (f.refused, and the read counts as failed).
bool retake(FileReading& f);
// Let go of the hold, keeping the descriptor, after the length of watchfd is taken.
void drophold(FileReading& f);

// Open the file read-only, deny-write, waiting out another node as the door does (51
// attempts); attach the stream and the watch; its warnings go to w. False when it
// cannot be opened: err says why (FileError::NotFound for a missing file), f.error the
// system's errno.
bool openreading(FileReading& f, const char* name, Warnings& w, FileError* err);
// openreading for a file that may be missing, named by s.name: s.present tells whether it
// is there, and one that is there but cannot be opened is noted with cannotread.
bool openpresent(FileReading& f, FileState& s, Warnings& w);
// Why a file that is there could not be opened or read, in words: another node held it
// through all of the door's retries, or the system's reason (strerror of err).
std::string readfailure(FileError e, int err);
// A file that is there but could not be read whole (its modes keep this account out, a
// directory stands in its place, a read failed): s says why, and the warning is "cannot
// read <file>: <why>". It says nothing about the door, which may well read it: nothing
// is inferred from such a file.
void cannotread(Warnings& w, FileState& s, const std::string& why);
// Close the file; f.state, when there is one, notes whether it was read whole. False
// when a read of it failed: the warnings the reading gave for it are dropped, those only
// counted under its kinds too (they tell of a file cut short by the failure), and
// cannotread says why (f.failure, else the system's reason).
bool closereading(FileReading& f);
void clearpieces(FileReading& f);

// Whether a number line holds a number as the door reads it (strtol: blanks, a sign,
// then at least one digit).
bool hasnumber(const char* text);
// Warn when the piece is a number line with text but no digits.
void checknumber(FileReading& f, const PieceAt& p, const char* what);
// The piece's text without its line end.
std::string piecetext(const PieceAt& p);
