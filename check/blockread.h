// Block reads of the large door files (code lists of ten million IDs, logs of millions
// of entries): 256 KB at a time, parsed as they stream, with the door's text-stream rules
// (CR of CR LF dropped, end at Ctrl-Z); a code list held only while a block is read.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "check/checkread.h"
#include "check/texts.h"
#include "check/warnings.h"

constexpr size_t kBlock = 256 * 1024;
constexpr size_t kSlack = 512;  // room to keep the start of a line across a refill

// One open file read in blocks.
struct Blocks {
    FileReading* f;
    std::unique_ptr<char[]> buf{new char[kBlock + kSlack]};
    size_t head = 0, tail = 0;
    bool ended = false;  // the end of the file, a Ctrl-Z or a failed read
    long read = 0;       // bytes read so far
};

// Keep what is left and read the next block after it. False when nothing more came.
// With f->gzip set, the blocks are the bytes the gzip file holds, not its own.
bool refill(Blocks& b);

// One piece as a read into max bytes gives it: at most max - 1, the LF counted.
struct Piece {
    const char* text;  // without its LF
    int len;
    bool lineend;
    bool fileend;      // the read ran into the end of the file or a Ctrl-Z
};

// The next piece; false at the end. A whole line that fits is taken in place; any other
// goes byte by byte as the door's read goes, into out.
bool nextpiece(Blocks& b, int max, char* out, Piece& p);

// The text as the door compares it: up to its first NUL.
inline size_t comparedlen(const Piece& p) {
    const void* nul = std::memchr(p.text, 0, static_cast<size_t>(p.len));
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - p.text) : static_cast<size_t>(p.len);
}

// The slot of the line at p when it is the common one, 7 digits and CR LF (p has 9
// bytes and more to read), else -1: the digits checked and their value found eight
// bytes at a time.
inline long sevendigits(const char* p) {
    if (p[7] != '\r' || p[8] != '\n') return -1;
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t v = w - 0x0030303030303030ULL;
    if (((v | (v + 0x0076767676767676ULL)) & 0x0080808080808080ULL) != 0) return -1;
    // Each byte a digit, the first the highest; with a leading 0, eight digits.
    uint64_t x = v << 8;
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFULL;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFULL;
    x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFULL;
    return 1111110 + static_cast<long>(x);
}

// The door's read of a code-list line: 23 bytes and the NUL; of a used-list line, 255.
constexpr int kListRoom = 24;
constexpr int kUsedRoom = 256;

// Each piece of the file with the line it starts on; a line longer than the read's limit
// is warned of (once its rest is known), as the door reads its rest as the next line.
// No warning without a splitnote. The common lines of 9 bytes (7 digits or the mark,
// CR LF) go to id first, straight from the block: it takes one or says false.
template <typename Take, typename Id>
void eachpiece(FileReading& f, int max, const char* splitnote, Take take, Id id) {
    Blocks b{&f};
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(max)]);
    long line = 1;
    bool split = false;
    long splitline = 0;
    std::string front;
    Piece p;
    std::string kind = std::string(f.name) + ": lines longer than the limit";
    for (;;) {
        if (!split) {
            while (b.tail - b.head >= 16 && id(b.buf.get() + b.head, line)) {
                b.head += 9;
                line++;
            }
        }
        if (!nextpiece(b, max, out.get(), p)) break;
        if (split && splitnote) {
            warnkind(*f.warnings, kind, f.name, static_cast<int>(splitline),
                     fmtstring("longer than its limit of %d bytes (the line end counted): ", max - 1) +
                         "the door takes \"" + shown(front) + "\"; " + splitnote + " (the rest: \"" +
                         shown(std::string(p.text, static_cast<size_t>(p.len)) + (p.lineend ? "\n" : "")) + "\")");
            split = false;
        }
        bool full = !p.lineend && p.len == max - 1;
        take(p, line, full);
        if (full) {
            split = true;
            splitline = line;
            front.assign(p.text, static_cast<size_t>(p.len));
        }
        if (p.lineend) line++;
    }
    f.line = static_cast<int>(line);
}
