// A gzip file (logrotate's .gz rotations of zolp_log.txt) read as the bytes it holds, in
// blocks, as fileread reads a plain file: so that the log's line reader can take either.
// Memory stays at zlib's state and one block of input, whatever the file's size.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct GzipState;  // zlib's stream and the block of compressed input (gzread.cpp)
struct GzipStateFree {
    void operator()(GzipState* s) const;
};

// One gzip file being read. Every member of it (gzip allows several, one after
// another, as `cat a.gz b.gz` makes) is read in turn; NUL bytes after the last member
// (padding, which gzip itself ignores) are allowed, anything else there is corrupt data.
struct GzipReader {
    std::unique_ptr<GzipState, GzipStateFree> state;
    std::string why;     // why the reading failed, once it has: see gzipread
    int error = 0;       // the errno of a read of the file that failed; 0 for the rest
    long long in = 0;    // compressed bytes read from the file
    long long out = 0;   // bytes given out
    int members = 0;     // members read to their end
};

// Start on the file open at fd (opened by the caller through fileopen; its offset is
// where the data starts), reading no more than limit bytes of it (-1: to its end), so
// that a reader can stop at the length it took while the file was held. Any earlier
// reading on g is dropped. False, with g.why, only when there is no memory for zlib.
bool gzipbegin(GzipReader& g, int fd, long limit = -1);

// Up to n of the bytes the file holds into buf: how many (fewer than n only at the
// file's end), 0 once every member has been read, -1 when the file cannot be read to
// its end, and -1 again on every later call. Then g.why says why, in words for
// "cannot read <file>: <why>": "not a gzip file", "not a gzip file (it is empty)",
// "ends inside its data" (cut short: a copy or a compression that did not finish),
// "corrupt data: <zlib's words>" (a byte changed: zlib checks each member's CRC and
// length at its end), the system's reason for a failed read (with g.error), or "out of
// memory". Data both damaged and cut short may be told either way: zlib finds a
// damaged code sooner when there is more room for its output. A member's check comes
// after its bytes: a caller that gets -1 must drop what it took from the blocks
// before, as it does for a plain file whose read fails.
long gzipread(GzipReader& g, void* buf, size_t n);

// Free zlib's state; the descriptor is the caller's to close. (The destructor does it too.)
void gzipend(GzipReader& g);
