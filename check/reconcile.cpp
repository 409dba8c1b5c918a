// checklists: each tier's code list and used list read as one moment, then the
// validation log, then the findings. The door marks an ID, then appends it to the used
// list, then, once the caller chose an option, puts the account change in place and
// logs "[VALIDATED]" (or logs "[NO OPTION]", the caller not served): a door stopped
// between two of these steps leaves a trace here. An ID in the used list without an
// entry may have been served or not, so it is one to check.
//
// The lists can hold ten million IDs and the log millions of entries, and the check
// runs while callers are online: every file is read once, in large blocks, and parsed
// as it streams; what is remembered is a set of bits per ID (an ID is 1 to 7 digits,
// and "0123" is not "123", so the bit is found by length and value: 11,111,110 bits,
// 1.4 MB a set). Line numbers are kept only for the first few findings of each kind,
// found again in a second read of the file once the findings are known.
#include "check/reconcile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "check/checkread.h"
#include "check/events.h"
#include "redeem/identry.h"
#include "redeem/tiers.h"

namespace {

// ---- Sets of IDs ----

constexpr long kIdSlots = 11111110;  // 10 + 100 + ... + 10,000,000

// The slot of an ID of 1 to 7 digits, or -1 for any other text (none a caller can type).
long idslot(const char* p, size_t n) {
    static const long base[8] = {0, 0, 10, 110, 1110, 11110, 111110, 1111110};
    if (n < 1 || n > 7) return -1;
    long v = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned d = static_cast<unsigned char>(p[i]) - '0';
        if (d > 9) return -1;
        v = v * 10 + d;
    }
    return base[n] + v;
}

// The ID of a slot, as its digits.
std::string slotid(long slot) {
    static const long base[8] = {0, 0, 10, 110, 1110, 11110, 111110, 1111110};
    int n = 7;
    while (slot < base[n]) n--;
    std::string s(static_cast<size_t>(n), '0');
    long v = slot - base[n];
    for (int i = n - 1; i >= 0; i--, v /= 10) s[static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
    return s;
}

// A set of IDs: empty (and costing nothing) until the first is put in.
struct IdSet {
    std::vector<uint64_t> w;
};

bool has(const IdSet& s, long slot) {
    return !s.w.empty() && (s.w[static_cast<size_t>(slot) >> 6] >> (slot & 63) & 1) != 0;
}

// Put the ID in; whether it was in already.
bool put(IdSet& s, long slot) {
    if (s.w.empty()) s.w.assign((kIdSlots + 63) / 64, 0);
    uint64_t& word = s.w[static_cast<size_t>(slot) >> 6];
    uint64_t bit = uint64_t{1} << (slot & 63);
    bool was = (word & bit) != 0;
    word |= bit;
    return was;
}

uint64_t word(const IdSet& s, size_t i) { return s.w.empty() ? 0 : s.w[i]; }

// What the lists and the log hold, for the findings.
struct Tier {
    IdSet unused, unusedtwice;  // unused lines of the code list; those seen before in it
    IdSet used, usedtwice;      // used-list lines
    IdSet inflight;             // used-list lines appended while the code list was read
    long logbefore = -1;        // zolp_log.txt's length before the code list was read; -1: not known
    IdSet judged;               // entries of the log this tier can have written
    IdSet validated;            // [VALIDATED] entries of them
    long marks = 0;
    std::vector<CheckStrayMark> firstmarks;
};

struct Lists {
    Tier tiers[3];
    std::vector<CheckResold> resold;  // the first few, their code-list lines still to find
};

// ---- Reading in blocks ----

constexpr size_t kBlock = 256 * 1024;
constexpr size_t kSlack = 512;  // room to keep the start of a line across a refill

// One open file read in blocks, with the door's text-stream rules: the CR of a CR LF
// dropped, the end at a Ctrl-Z.
struct Blocks {
    FileReading* f;
    std::unique_ptr<char[]> buf{new char[kBlock + kSlack]};
    size_t head = 0, tail = 0;
    bool ended = false;  // the end of the file, a Ctrl-Z or a failed read
    long read = 0;       // bytes read so far
};

// Keep what is left and read the next block after it. False when nothing more came.
bool refill(Blocks& b) {
    if (b.ended) return false;
    size_t left = b.tail - b.head;
    if (left > 0 && b.head > 0) std::memmove(b.buf.get(), b.buf.get() + b.head, left);
    b.head = 0;
    b.tail = left;
    size_t room = kBlock + kSlack - left;
    if (b.f->readlimit >= 0) room = std::min(room, static_cast<size_t>(std::max(b.f->readlimit - b.read, 0L)));
    FileReading& f = *b.f;
    if (f.blockwise && !retake(f)) {
        b.ended = true;
        return false;
    }
    long n = room == 0 ? 0 : fileread(f.fd, b.buf.get() + left, room);
    if (f.blockwise && n > 0) {
        if (static_cast<size_t>(n) < room) {
            b.ended = true;  // the file ended in this hold: nothing is left to hold it for
        } else if (const void* lf = memrchr(b.buf.get() + left, '\n', static_cast<size_t>(n))) {
            // End the block at its last line end: the line after it is read whole, in
            // the next hold, as a door may write its mark over it in between.
            long keep = static_cast<const char*>(lf) + 1 - (b.buf.get() + left);
            if (keep < n && !fileseek(f.fd, b.read + keep)) n = -1;
            if (n > 0) n = keep;
        }
    }
    if (f.blockwise) drophold(f);
    if (n <= 0) {
        if (n < 0) {
            b.f->tf.failed = true;
            b.f->tf.error = errno;
        }
        b.ended = true;
        return false;
    }
    b.tail += static_cast<size_t>(n);
    b.read += n;
    return true;
}

// One piece as a read into max bytes gives it: at most max - 1, the LF counted.
struct Piece {
    const char* text;  // without its LF
    int len;
    bool lineend;
    bool fileend;      // the read ran into the end of the file or a Ctrl-Z
};

// The next piece; false at the end. A whole line that fits is taken in place; any other
// goes byte by byte as the door's read goes, into out.
bool nextpiece(Blocks& b, int max, char* out, Piece& p) {
    const int room = max - 1;
    if (b.tail - b.head < static_cast<size_t>(room) + 2 && !b.ended) refill(b);
    const char* s = b.buf.get() + b.head;
    size_t avail = b.tail - b.head;
    // The common line: digits, then CR LF or LF.
    size_t i = 0;
    size_t most = std::min(avail, static_cast<size_t>(room) + 1);
    while (i < most && static_cast<unsigned>(static_cast<unsigned char>(s[i]) - '0') <= 9) i++;
    size_t text = i, used = 0;
    if (i + 1 < avail && s[i] == '\r' && s[i + 1] == '\n') {
        used = i + 2;
    } else if (i < avail && s[i] == '\n') {
        used = i + 1;
    } else if (const void* lf = std::memchr(s, '\n', most)) {
        // Any other bytes: in place when there is no Ctrl-Z and the CRs are only the
        // one before the LF.
        size_t k = static_cast<size_t>(static_cast<const char*>(lf) - s);
        size_t t = k > 0 && s[k - 1] == '\r' ? k - 1 : k;
        if (t + 1 <= static_cast<size_t>(room) && !std::memchr(s, 0x1A, k) && (t == k || !std::memchr(s, '\r', t))) {
            text = t;
            used = k + 1;
        }
    }
    if (used > 0 && text + 1 <= static_cast<size_t>(room)) {
        b.head += used;
        p = Piece{s, static_cast<int>(text), true, false};
        return true;
    }
    // Byte by byte.
    int n = 0;
    p = Piece{out, 0, false, false};
    while (n < room) {
        if (b.head == b.tail && !refill(b)) {
            p.fileend = true;
            break;
        }
        char c = b.buf[b.head];
        if (c == 0x1A) {
            b.ended = true;
            b.head = b.tail;
            p.fileend = true;
            break;
        }
        b.head++;
        if (c == '\r') {
            if (b.head == b.tail && !refill(b)) {
                out[n++] = '\r';
                p.fileend = true;
                break;
            }
            if (b.buf[b.head] != '\n') out[n++] = '\r';
            continue;
        }
        if (c == '\n') {
            p.lineend = true;
            break;
        }
        out[n++] = c;
    }
    p.len = n;
    if (p.lineend) return true;
    return n > 0;
}

// The text as the door compares it: up to its first NUL.
size_t comparedlen(const Piece& p) {
    const void* nul = std::memchr(p.text, 0, static_cast<size_t>(p.len));
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - p.text) : static_cast<size_t>(p.len);
}

bool marked(const char* t, size_t n) {
    return n > 0 && n < sizeof kUsedMark && std::memcmp(t, kUsedMark, n) == 0;
}

// The slot of the line at p when it is the common one, 7 digits and CR LF (p has 9
// bytes and more to read), else -1: the digits checked and their value found eight
// bytes at a time.
long sevendigits(const char* p) {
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
            warnkind(*f.report, kind, f.name, static_cast<int>(splitline),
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

// ---- The lists ----

constexpr int kListRoom = 24;   // the door's read of a code-list line: 23 bytes and the NUL
constexpr int kUsedRoom = 256;  // the used list: one ID a line, read in pieces of 255

void readcodes(FileReading& f, CheckList& cl, Tier& t) {
    CheckReport& r = *f.report;
    if (t.unused.w.empty()) t.unused.w.assign((kIdSlots + 63) / 64, 0);  // the common lines set it in place
    std::string untypeable = cl.codes + ": lines no caller can type";
    eachpiece(f, kListRoom, "each piece is compared as an ID of its own, so no ID on this line is ever found",
              [&](const Piece& p, long line, bool full) {
                  if (!p.lineend && p.fileend) {
                      warn(r, f.name, static_cast<int>(line),
                           "the last line has no line end: the door never finds the ID on it (\"" +
                               shown(std::string(p.text, static_cast<size_t>(p.len))) + "\"), nor counts it");
                      return;
                  }
                  size_t n = comparedlen(p);
                  if (marked(p.text, n)) {
                      cl.count.used++;
                      t.marks++;
                      if (t.firstmarks.size() < static_cast<size_t>(kKeptToActOn)) {
                          size_t marklen = std::min(n, sizeof kUsedMark - 1);
                          t.firstmarks.push_back(CheckStrayMark{cl.codes, static_cast<int>(line),
                                                                std::string(p.text + marklen, n - marklen)});
                      }
                      return;
                  }
                  long slot = idslot(p.text, n);
                  if (slot >= 0) {
                      cl.count.unused++;
                      if (put(t.unused, slot)) put(t.unusedtwice, slot);
                      return;
                  }
                  // Its front when longer than the limit: that line is warned of whole.
                  if (full) return;
                  warnkind(r, untypeable, f.name, static_cast<int>(line),
                           "\"" + shown(std::string(p.text, static_cast<size_t>(p.len))) +
                               "\" is no ID a caller can type (1 to 7 digits, nothing else): the door counts the "
                               "line as an unused ID; it is not counted here");
              },
              [&, unused = t.unused.w.data()](const char* p, long line) {
                  long slot = sevendigits(p);
                  if (slot >= 0) {
                      cl.count.unused++;
                      uint64_t& w = unused[static_cast<size_t>(slot) >> 6];
                      uint64_t bit = uint64_t{1} << (slot & 63);
                      if (w & bit) put(t.unusedtwice, slot);
                      w |= bit;
                      return true;
                  }
                  if (std::memcmp(p, "*USED* \r\n", 9) != 0) return false;
                  cl.count.used++;
                  t.marks++;
                  if (t.firstmarks.size() < static_cast<size_t>(kKeptToActOn)) {
                      t.firstmarks.push_back(CheckStrayMark{cl.codes, static_cast<int>(line), ""});
                  }
                  return true;
              });
}

// The used list's lines as far as f reads; each ID also goes to also when not null.
void readused(FileReading& f, CheckList& cl, Tier& t, IdSet* also) {
    auto take = [&](long slot) {
        cl.usedlines++;
        if (slot < 0) return;
        if (put(t.used, slot)) put(t.usedtwice, slot);
        if (also) put(*also, slot);
    };
    eachpiece(f, kUsedRoom, nullptr,
              [&](const Piece& p, long, bool) {
                  if (!p.lineend && p.fileend && p.len == 0) return;
                  size_t n = comparedlen(p);
                  if (n == 0) return;
                  take(idslot(p.text, n));
              },
              [&](const char* p, long) {
                  long slot = sevendigits(p);
                  if (slot < 0) return false;
                  take(slot);
                  return true;
              });
}

// A tier's two lists. The door marks an ID in the code list and appends it to the used
// list while it holds the code list deny-all. The code list is held only while one
// block of it is read (see holdblockwise), so doors redeem between the blocks, and
// the two lists are not one moment; what is known of them:
// - L0, the used list's length in the first hold, and L1, its length in the last one.
//   The used list is read up to L1. Its lines before L0 are redemptions done before
//   any block was read: their marks are in every block. The lines from L0 to L1 are
//   the ones in flight, done during the read.
// - An ID in flight shows unused when its block was read before the mark, marked when
//   after: so it is left out of "used and unused again" (the same tier's unused IDs)
//   and of "validated and unused again" (its [VALIDATED] entry may come before the log
//   is read). An ID of another tier's list is still told.
// - Every mark read was made before its block's hold, and its door had appended the
//   line before it let the code list go, so before the last hold: each mark read has
//   its line before L1, and marks <= lines up to L1 holds without a stray mark. A mark
//   made in a block already read is not seen, its line counted all the same: that only
//   adds to the lines. So "marked and never appended" compares with the lines up to
//   L1, and a door in flight never makes it fire.
// - A [VALIDATED] entry comes after its mark, and can come any time after: one in
//   zolp_log.txt past its length in the first hold may be of a redemption made during
//   the read or after it, whose ID the read showed unused. Only the entries before
//   that length (and the rotated logs, all older) are judged "validated and unused
//   again".
// - A list that fits in one block is read in the hold of its open: L1 is L0, and the
//   two lists are one moment, as before.
// The used list itself is let go at once (see letgo): doors only append to it.
void readtier(CheckReport& r, CheckList& cl, Tier& t) {
    FileReading codes, used;
    bool havecodes = openpresent(codes, cl.codes.c_str(), r, cl.present);
    bool haveused = openpresent(used, cl.used.c_str(), r, cl.usedpresent);
    bool free = haveused && letgo(used);
    long l0 = haveused ? used.length : 0, l1 = l0;
    if (havecodes) {
        FileError e;
        int log = fileopen("zolp_log.txt", FA_READ, Share::DenyNone, &e);
        t.logbefore = log >= 0 ? filelength(log) : e == FileError::NotFound ? 0 : -1;
        fileclose(log);
        // The used list's length in each hold: only one that was let go can grow.
        holdblockwise(codes, free ? used.fd : -1);
        readcodes(codes, cl, t);
        if (free && codes.watchlength > l0) l1 = codes.watchlength;
        cl.readable = closereading(codes);
    }
    if (haveused) {
        readused(used, cl, t, nullptr);
        if (l1 > l0 && fileseek(used.fd, l0)) {
            used.readlimit = l1 - l0;
            readused(used, cl, t, &t.inflight);
        }
        cl.usedreadable = closereading(used);
    }
}

// ---- The log ----

// Whether an entry of the given amount text can be the tier's: $10 and $25 are the
// first two tiers', and the alternate amount may be either of them or anything else.
bool entryfits(const std::string& tiertext, int tier) {
    if (tier == 3) return true;
    return tiertext == (tier == 1 ? "$10" : "$25");
}

// One open validation log (zolp_log.txt or a rotation of it, named name). Each
// [NO OPTION] entry is also a caller to serve by hand.
void readlog(CheckReport& r, Lists& l, FileReading& f, const std::string& name) {
    std::string low = name;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool current = low == "zolp_log.txt";
    letgo(f);  // doors only append to it: the entries up to now are read without a hold
    eachlogentry(f, [&](const LogEntry& entry, long line) {
        notelogentry(r, entry, name, line);
        if (entry.kind == "[NOT VALID]") {
            r.notvalid++;
            return;
        }
        bool validated = entry.kind == "[VALIDATED]";
        (validated ? r.validated : r.nooption)++;
        long slot = idslot(entry.id.data(), entry.id.size());
        if (slot < 0) return;
        for (int t = 0; t < 3; t++) {
            if (!entryfits(entry.tiertext, t + 1) || !(r.lists[t].present || r.lists[t].usedpresent)) continue;
            Tier& tier = l.tiers[t];
            put(tier.judged, slot);
            if (!validated) continue;
            // Validated, yet unused in the snapshot of the tier's code list: sold once and
            // open to be sold again. Told once, at its first entry.
            if (!put(tier.validated, slot) && r.lists[t].readable && has(tier.unused, slot) &&
                !has(tier.inflight, slot) && (!current || tier.logbefore < 0 || f.at <= tier.logbefore)) {
                r.resoldtotal++;
                if (l.resold.size() < static_cast<size_t>(kKeptOfAKind)) {
                    l.resold.push_back(CheckResold{entry.id, entry.tiertext, entry.when, name, line,
                                                   r.lists[t].codes, 0});
                }
            }
        }
    });
}

// Every validation log, the rotated ones first; validationlogs warns of those it cannot
// read (a compressed rotation), and then nothing that needs the whole log is inferred.
void readlogs(CheckReport& r, Lists& l) {
    r.logreadable = true;
    for (const std::string& name : validationlogs(r)) {
        FileReading f;
        bool present = false;
        if (!openpresent(f, name.c_str(), r, present)) {
            r.haslog = r.haslog || present;
            r.logreadable = r.logreadable && !present;
            continue;
        }
        r.haslog = true;
        readlog(r, l, f, name);
        r.logreadable = closereading(f) && r.logreadable;
    }
}

// ---- The findings ----

// Whether a file that is there could not be read, so that nothing that needs it is
// looked for.
bool unread(bool present, bool readable) { return present && !readable; }

// One ID where it stands.
struct IdAt {
    const char* file;
    int tier;
    long line;
    bool used;
};

// The second read of a list for the lines of the few findings: each line whose ID is
// asked for (want) is given with its line. The file is held for this one read again: a
// code list a block at a time.
template <typename Take>
void findlines(const std::string& name, bool codes, Take take) {
    CheckReport scratch;  // the first read warned of all there is to say
    FileReading f;
    if (!openreading(f, name.c_str(), scratch, nullptr)) return;
    if (codes) {
        holdblockwise(f, -1);
    } else {
        letgo(f);  // a used list is only appended to: its lines up to now are read without a hold
    }
    eachpiece(f, codes ? kListRoom : kUsedRoom, nullptr, [&](const Piece& p, long line, bool) {
        if (!p.lineend && p.fileend) return;
        size_t n = comparedlen(p);
        long slot = idslot(p.text, n);
        if (slot >= 0) take(slot, line);
    }, [&](const char* p, long line) {
        long slot = sevendigits(p);
        if (slot >= 0) take(slot, line);
        return slot >= 0 || std::memcmp(p, "*USED* \r\n", 9) == 0;
    });
    closereading(f);
}

void findall(CheckReport& r, Lists& l) {
    // Which findings can be looked for.
    bool logok = !unread(r.haslog, r.logreadable);
    bool codesok[3], usedok[3];
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        codesok[t] = !unread(cl.present, cl.readable);
        usedok[t] = !unread(cl.usedpresent, cl.usedreadable);
    }

    // IDs found twice: in two tiers, twice in one list, used and unused again. The first
    // few are kept, their places found in the second reads.
    std::vector<long> twice;
    for (size_t i = 0; i < (kIdSlots + 63) / 64; i++) {
        uint64_t one = 0, two = 0;
        for (int t = 0; t < 3; t++) {
            const Tier& tr = l.tiers[t];
            // An ID in flight is not unused again in its own tier (see readtier).
            uint64_t unused = codesok[t] ? word(tr.unused, i) & ~(usedok[t] ? word(tr.inflight, i) : 0) : 0;
            for (uint64_t x : {unused, usedok[t] ? word(tr.used, i) : 0}) {
                two |= one & x;
                one |= x;
            }
            two |= (codesok[t] ? word(tr.unusedtwice, i) : 0) | (usedok[t] ? word(tr.usedtwice, i) : 0);
        }
        if (two == 0) continue;
        r.duplicatetotal += __builtin_popcountll(two);
        for (; two != 0 && twice.size() < static_cast<size_t>(kKeptOfAKind); two &= two - 1) {
            twice.push_back(static_cast<long>(i * 64) + __builtin_ctzll(two));
        }
    }
    std::vector<std::vector<IdAt>> places(twice.size());
    auto placeof = [&](long slot) -> std::vector<IdAt>* {
        auto it = std::lower_bound(twice.begin(), twice.end(), slot);
        return it != twice.end() && *it == slot ? &places[static_cast<size_t>(it - twice.begin())] : nullptr;
    };

    // The second reads, in the order of the first: each code list, then its used list.
    std::vector<CheckUnlogged> unlogged[3];
    long unloggedlines[3] = {0, 0, 0};
    for (int t = 0; t < 3; t++) {
        Tier& tr = l.tiers[t];
        const CheckList& cl = r.lists[t];
        bool resoldhere = false;
        for (const CheckResold& x : l.resold) resoldhere = resoldhere || x.codes == cl.codes;
        if (cl.present && codesok[t] && (resoldhere || !twice.empty())) {
            findlines(cl.codes, true, [&](long slot, long line) {
                if (std::vector<IdAt>* at = placeof(slot); at && at->size() < static_cast<size_t>(kKeptOfAKind)) {
                    at->push_back(IdAt{cl.codes.c_str(), t + 1, line, false});
                }
                for (CheckResold& x : l.resold) {
                    if (x.codeline == 0 && x.codes == cl.codes && idslot(x.id.data(), x.id.size()) == slot) {
                        x.codeline = line;
                    }
                }
            });
        }
        bool lookunlogged = logok && usedok[t] && !tr.used.w.empty();
        if (lookunlogged) {
            // Any used ID this tier has no entry for?
            bool any = false;
            for (size_t i = 0; i < tr.used.w.size() && !any; i++) any = (tr.used.w[i] & ~word(tr.judged, i)) != 0;
            lookunlogged = any;
        }
        if (cl.usedpresent && usedok[t] && (lookunlogged || !twice.empty())) {
            findlines(cl.used, false, [&](long slot, long line) {
                if (std::vector<IdAt>* at = placeof(slot); at && at->size() < static_cast<size_t>(kKeptOfAKind)) {
                    at->push_back(IdAt{cl.used.c_str(), t + 1, line, true});
                }
                // Only the IDs of the first read: one appended since is not judged yet.
                if (lookunlogged && has(tr.used, slot) && !has(tr.judged, slot)) {
                    unloggedlines[t]++;
                    if (unlogged[t].size() < static_cast<size_t>(kKeptToActOn)) {
                        unlogged[t].push_back(CheckUnlogged{slotid(slot), cl.used, static_cast<int>(line)});
                    }
                }
            });
        }
    }

    // Taken without a log entry. A log that is missing has no entry; one that could not
    // be read may have them all.
    if (!logok) {
        r.skipped.push_back("IDs taken without a log entry (check and serve): not looked for, as " + unreadlog(r) +
                            " could not be read");
        r.skipped.push_back("IDs validated and unused again in a code list: looked for only in the entries that "
                            "could be read, as " + unreadlog(r) + " could not be read");
    }
    for (int t = 0; t < 3 && logok; t++) {
        const CheckList& cl = r.lists[t];
        if (!usedok[t]) {
            r.skipped.push_back("IDs taken without a log entry (check and serve) in " + cl.used +
                                ": not looked for, as it could not be read");
            continue;
        }
        r.unloggedtotal += unloggedlines[t];
        for (const CheckUnlogged& u : unlogged[t]) r.unlogged.push_back(u);
        std::string kind = cl.used + ": IDs taken without a log entry";
        for (long k = 0; k < unloggedlines[t]; k++) {
            // Only the kept ones have their texts; the rest are counted under the kind.
            if (k < std::min(static_cast<long>(unlogged[t].size()), kKeptOfAKind)) {
                const CheckUnlogged& u = unlogged[t][static_cast<size_t>(k)];
                warnkind(r, kind, cl.used.c_str(), u.line,
                         "ID " + shown(u.id) +
                             " was marked used but zolp_log.txt has neither a [VALIDATED] nor a [NO OPTION] entry "
                             "for it: the door stopped before it recorded the redemption, before or after it put the "
                             "account change in place; check and serve: look at the account of the caller who "
                             "redeemed it, and serve the caller by hand only if the change is not there");
            } else {
                countmore(r, kind, unloggedlines[t] - k);
                break;
            }
        }
    }
    // served.txt, the callers to serve, and the IDs a door still running may serve.
    size_t listed = r.unlogged.size();
    settleevents(r);
    r.unloggedtotal -= static_cast<long>(listed - r.unlogged.size());

    // Marks without a used-list line. A used list that is missing has no line; one that
    // could not be read may have a line for every mark.
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        const Tier& tr = l.tiers[t];
        if (!codesok[t] || !usedok[t]) {
            r.skipped.push_back("marks without a used-list line in " + cl.codes + ": not looked for, as " +
                                (!codesok[t] ? "it" : cl.used) + " could not be read");
            continue;
        }
        if (tr.marks <= cl.usedlines) continue;
        warn(r, cl.codes.c_str(), 0,
             fmtstring("%ld lines are marked used but %s has %ld IDs: %ld IDs were marked and never appended (the door "
                       "stopped between the two); the marks hide the IDs, so the marked lines are listed: find their "
                       "IDs in the imported ID lists",
                       tr.marks, cl.used.c_str(), cl.usedlines, tr.marks - cl.usedlines));
        r.straymarktotal += tr.marks;
        for (const CheckStrayMark& m : tr.firstmarks) r.straymarks.push_back(m);
    }

    // IDs found twice. Those found among the lists that were read stand; a list that
    // could not be read is left out.
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        if (!codesok[t]) r.skipped.push_back("IDs listed twice: " + cl.codes + " left out, as it could not be read");
        if (!usedok[t]) r.skipped.push_back("IDs listed twice: " + cl.used + " left out, as it could not be read");
    }
    for (size_t k = 0; k < twice.size(); k++) {
        long slot = twice[k];
        std::vector<IdAt>& at = places[k];
        // The order of the first reads: each tier's code list, then its used list.
        std::stable_sort(at.begin(), at.end(), [](const IdAt& a, const IdAt& b) {
            return a.tier != b.tier ? a.tier < b.tier : (!a.used && b.used);
        });
        bool tiers = false, inused = false, inunused = false;
        int tiersin[3] = {0, 0, 0};
        for (int t = 0; t < 3; t++) {
            const Tier& tr = l.tiers[t];
            bool c = codesok[t] && has(tr.unused, slot) && !(usedok[t] && has(tr.inflight, slot));
            bool u = usedok[t] && has(tr.used, slot);
            tiersin[t] = c || u;
            inused = inused || u;
            inunused = inunused || c;
        }
        tiers = tiersin[0] + tiersin[1] + tiersin[2] > 1;
        bool usedtwice = false;
        for (int t = 0; t < 3; t++) usedtwice = usedtwice || (usedok[t] && has(l.tiers[t].usedtwice, slot));
        std::string why;
        if (tiers) {
            why = "is in the lists of two tiers";
        } else if (inused && inunused) {
            why = "was redeemed and is unused again: it can be redeemed a second time";
        } else if (usedtwice) {
            why = "was redeemed twice";
        } else {
            why = "is in the code list twice: it can be redeemed twice";
        }
        std::string where;
        for (const IdAt& a : at) where += (where.empty() ? "" : ", ") + fmtstring("%s line %ld", a.file, a.line);
        std::string id = slotid(slot);
        r.duplicates.push_back(CheckDuplicate{id, where});
        // At its second place; one that is gone since the first read is told without.
        const IdAt* second = at.size() > 1 ? &at[1] : at.empty() ? nullptr : &at[0];
        warnkind(r, "IDs listed twice", second ? second->file : r.lists[0].codes.c_str(),
                 second ? static_cast<int>(second->line) : 0, "ID " + shown(id) + " " + why + " (" + where + ")");
    }
    countmore(r, "IDs listed twice", r.duplicatetotal - static_cast<long>(twice.size()));

    // Validated in the log, yet unused again in the tier's code list.
    for (int t = 0; t < 3; t++) {
        if (!codesok[t] && r.lists[t].present && logok) {
            r.skipped.push_back("IDs validated in zolp_log.txt and unused again in " + r.lists[t].codes +
                                ": not looked for, as it could not be read");
        }
    }
    for (const CheckResold& x : l.resold) {
        r.resold.push_back(x);
        std::string where = x.codeline > 0 ? fmtstring("%s line %ld", x.codes.c_str(), x.codeline) : x.codes;
        warnkind(r, "IDs validated and unused again", x.logfile.c_str(), static_cast<int>(x.logline),
                 "ID " + shown(x.id) + " has a [VALIDATED] entry (" + shown(x.tiertext) + ", " + shown(x.when) +
                     ") but " + where +
                     " shows it unused again (a code list restored or imported again?): it can be redeemed and sold "
                     "a second time; mark it used");
    }
    countmore(r, "IDs validated and unused again", r.resoldtotal - static_cast<long>(l.resold.size()));
}

// The texts of an entry, as bytes between two places of the line without its codes.
void takeentry(const std::string& line, const char* head, LogEntry& e) {
    size_t headlen = std::strlen(head);
    e.kind.assign(head + 2, 11);
    bool notvalid = e.kind == "[NOT VALID]";
    size_t idend = line.find(' ', headlen);
    e.id.assign(line, headlen, idend - headlen);
    if (notvalid) {  // the ID padded with blanks to 7
        while (idend < line.size() && line[idend] == ' ' && idend < headlen + 7) idend++;
    }
    // Then a blank, the caller's name padded to 20, a blank and the amount text.
    size_t text = idend + 1 + 20 + 1;
    size_t nameend = idend + 1 + 20;
    while (nameend > idend + 1 && line[nameend - 1] == ' ') nameend--;
    e.name.assign(line, idend + 1, nameend - (idend + 1));
    size_t textend = std::min(line.find(' ', text), line.size());
    e.tiertext.assign(line, text, textend - text);
    // Then blanks, the S of a special offer on a validated entry, and the time.
    size_t at = line.find_first_not_of(' ', textend);
    e.special = false;
    if (!notvalid && at != std::string::npos && line.compare(at, 2, "S ") == 0) {
        e.special = true;
        at = line.find_first_not_of(' ', at + 1);
    }
    if (at == std::string::npos) {
        e.when.clear();
    } else {
        size_t end = line.find_last_not_of(' ');
        e.when.assign(line, at, end + 1 - at);
    }
}

}  // namespace

bool parseentry(const char* raw, size_t n, LogEntry& e, std::string& line) {
    // The line without its codes and line end.
    line.resize(n);
    char* o = line.data();
    for (size_t i = 0; i < n; i++) {
        char c = raw[i];
        if (c == 0x01) {
            i++;
        } else if (c != '\r' && c != '\n') {
            *o++ = c;
        }
    }
    line.resize(static_cast<size_t>(o - line.data()));
    static const char* const kinds[] = {"$ [VALIDATED] ID ", "$ [NO OPTION] ID ", "& [NOT VALID] ID "};
    if (line.size() < 17 || line[2] != '[') return false;
    for (const char* kind : kinds) {
        // The previous entry's closing codes lead the line; dropped, the entry starts it.
        if (line.compare(0, 17, kind) != 0) continue;
        size_t idend = line.find(' ', 17);
        if (idend == std::string::npos) return false;
        size_t at = idend;
        if (kind[0] == '&') {
            while (at < line.size() && line[at] == ' ' && at < 17 + 7) at++;
        }
        if (at + 1 + 20 + 1 > line.size()) return false;
        takeentry(line, kind, e);
        return true;
    }
    return false;
}

bool parseentry(const std::string& raw, LogEntry& e) {
    std::string scratch;
    return parseentry(raw.data(), raw.size(), e, scratch);
}

void eachlogentry(FileReading& f, const std::function<void(const LogEntry&, long line)>& take) {
    Blocks b{&f};
    LogEntry entry;
    std::string scratch, longline;
    long line = 1;
    for (;;) {
        if (b.head == b.tail && !refill(b)) break;
        const char* s = b.buf.get() + b.head;
        size_t avail = b.tail - b.head;
        const char* lf = static_cast<const char*>(std::memchr(s, '\n', avail));
        size_t n = lf ? static_cast<size_t>(lf - s) + 1 : avail;
        // A Ctrl-Z ends the stream: the line up to it is the last.
        const char* z = static_cast<const char*>(std::memchr(s, 0x1A, n));
        if (z) {
            n = static_cast<size_t>(z - s);
            b.ended = true;
            lf = nullptr;
        }
        if (!lf && !b.ended && longline.size() + n < (size_t{1} << 20)) {
            // The line goes on in the next block.
            longline.append(s, n);
            b.head = b.tail;
            continue;
        }
        // Where the entry's line ends, the line end counted (a door's entry ends with
        // codes after its line end: they are the next line's start).
        f.at = b.read - static_cast<long>(b.tail - b.head) + static_cast<long>(n);
        if (!longline.empty() || !lf) {
            longline.append(s, n);
            if (parseentry(longline.data(), longline.size(), entry, scratch)) take(entry, line);
            longline.clear();
        } else if (parseentry(s, n, entry, scratch)) {
            take(entry, line);
        }
        b.head = z ? b.tail : b.head + n;
        if (lf) line++;
        if (z) break;
    }
    f.at = b.read;
    if (!longline.empty() && parseentry(longline.data(), longline.size(), entry, scratch)) take(entry, line);
}

std::vector<LogEntry> lastentries(size_t n, const std::function<void(const LogEntry&)>& each) {
    std::vector<LogEntry> last;
    CheckReport scratch;  // an open that fails is warned of by checklists
    if (n == 0 && !each) return last;
    std::deque<LogEntry> kept;
    for (const std::string& name : validationlogs(scratch)) {  // the rotated logs first
        FileReading f;
        if (!openreading(f, name.c_str(), scratch, nullptr)) continue;
        letgo(f);
        eachlogentry(f, [&](const LogEntry& entry, long) {
            if (each) each(entry);
            if (n == 0) return;
            kept.push_back(entry);
            if (kept.size() > n) kept.pop_front();
        });
        closereading(f);
    }
    last.assign(kept.begin(), kept.end());
    return last;
}

void checklists(CheckReport& r) {
    std::unique_ptr<Lists> l(new Lists);
    for (int t = 1; t <= 3; t++) {
        CheckList& cl = r.lists[t - 1];
        cl.tier = t;
        cl.codes = tiercodelist(t);
        cl.used = tierusedlist(t);
        readtier(r, cl, l->tiers[t - 1]);
    }
    readlogs(r, *l);
    findall(r, *l);
}
