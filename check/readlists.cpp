// readtier: each tier's code list and used list in one pass of blocks. The door marks an
// ID in the code list, then appends it to the used list, while it holds the code list
// deny-all; what the two lists hold together is read here, and judged by the rules.
#include "check/readlists.h"

#include <algorithm>
#include <cstring>

#include "redeem/identry.h"
#include "redeem/tiers.h"

namespace {

bool marked(const char* t, size_t n) { return n > 0 && n < sizeof kUsedMark && std::memcmp(t, kUsedMark, n) == 0; }

// A mark, counted, and kept with its line while there are few.
void takemark(CheckList& cl, long line, std::string rest) {
    cl.count.used++;
    cl.marks++;
    if (cl.firstmarks.size() < static_cast<size_t>(kKeptToActOn)) {
        cl.firstmarks.push_back(CheckStrayMark{cl.codes.name, static_cast<int>(line), std::move(rest)});
    }
}

// The warning of a code-list line that is no ID a caller can type.
std::string untypeabletext(const Piece& p) {
    std::string text = "\"";
    text += shown(std::string(p.text, static_cast<size_t>(p.len)));
    text += "\" is no ID a caller can type (1 to 7 digits, nothing else): the door counts the line as an unused ID; "
            "it is not counted here";
    return text;
}

void readcodes(FileReading& f, CheckList& cl) {
    Warnings& w = *f.warnings;
    if (cl.unused.w.empty()) cl.unused.w.assign(kIdWords, 0);  // the common lines set it in place
    std::string untypeable = cl.codes.name + ": lines no caller can type";
    eachpiece(f, kListRoom, "each piece is compared as an ID of its own, so no ID on this line is ever found",
              [&](const Piece& p, long line, bool full) {
                  if (!p.lineend && p.fileend) {
                      warn(w, f.name, static_cast<int>(line),
                           "the last line has no line end: the door never finds the ID on it (\"" +
                               shown(std::string(p.text, static_cast<size_t>(p.len))) + "\"), nor counts it");
                      return;
                  }
                  size_t n = comparedlen(p);
                  if (marked(p.text, n)) {
                      size_t marklen = std::min(n, sizeof kUsedMark - 1);
                      takemark(cl, line, std::string(p.text + marklen, n - marklen));
                      return;
                  }
                  long slot = idslot(p.text, n);
                  if (slot >= 0) {
                      cl.count.unused++;
                      if (put(cl.unused, slot)) put(cl.unusedtwice, slot);
                      return;
                  }
                  // Its front when longer than the limit: that line is warned of whole.
                  if (full) return;
                  warnkind(w, untypeable, f.name, static_cast<int>(line), untypeabletext(p));
              },
              [&, unused = cl.unused.w.data()](const char* p, long line) {
                  long slot = sevendigits(p);
                  if (slot >= 0) {
                      cl.count.unused++;
                      uint64_t& word = unused[static_cast<size_t>(slot) >> 6];
                      uint64_t bit = uint64_t{1} << (slot & 63);
                      if (word & bit) put(cl.unusedtwice, slot);
                      word |= bit;
                      return true;
                  }
                  if (std::memcmp(p, "*USED* \r\n", 9) != 0) return false;
                  takemark(cl, line, "");
                  return true;
              });
}

// The used list's lines as far as f reads; each ID also goes to also when not null.
void readused(FileReading& f, CheckList& cl, IdSet* also) {
    auto take = [&](long slot) {
        cl.usedlines++;
        if (slot < 0) return;
        if (put(cl.usedids, slot)) put(cl.usedtwice, slot);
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

}  // namespace

// The code list is held only while one block of it is read (see holdblockwise), so
// doors redeem between the blocks, and the two lists are not one moment; what is known
// of them:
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
void readtier(CheckList& cl) {
    cl.codes.name = tiercodelist(cl.tier);
    cl.used.name = tierusedlist(cl.tier);
    FileReading codes, used;
    bool havecodes = openpresent(codes, cl.codes, cl.warnings);
    bool haveused = openpresent(used, cl.used, cl.warnings);
    bool free = haveused && letgo(used);
    long l0 = haveused ? used.length : 0, l1 = l0;
    if (havecodes) {
        FileError e;
        int log = fileopen("zolp_log.txt", FA_READ, Share::DenyNone, &e);
        cl.logbefore = log >= 0 ? filelength(log) : e == FileError::NotFound ? 0 : -1;
        fileclose(log);
        // The used list's length in each hold: only one that was let go can grow.
        holdblockwise(codes, free ? used.fd : -1);
        readcodes(codes, cl);
        if (free && codes.watchlength > l0) l1 = codes.watchlength;
        closereading(codes);
    }
    if (haveused) {
        readused(used, cl, nullptr);
        if (l1 > l0 && fileseek(used.fd, l0)) {
            used.readlimit = l1 - l0;
            readused(used, cl, &cl.inflight);
        }
        closereading(used);
    }
}

ListPlaces readplaces(const CheckList lists[3], const PlacesWanted& want) {
    ListPlaces out;
    out.twice.resize(want.twice.size());
    auto placeof = [&](long slot) -> std::vector<IdAt>* {
        auto it = std::lower_bound(want.twice.begin(), want.twice.end(), slot);
        return it != want.twice.end() && *it == slot ? &out.twice[static_cast<size_t>(it - want.twice.begin())] : nullptr;
    };
    auto place = [&](long slot, const std::string& file, int tier, long line, bool used) {
        if (std::vector<IdAt>* at = placeof(slot); at && at->size() < static_cast<size_t>(kKeptOfAKind)) {
            at->push_back(IdAt{file, tier, line, used});
        }
    };
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        if (want.codes[t]) {
            readlines(cl.codes.name, true, [&](long slot, long line) { place(slot, cl.codes.name, t + 1, line, false); });
        }
        if (want.used[t]) {
            readlines(cl.used.name, false, [&](long slot, long line) {
                place(slot, cl.used.name, t + 1, line, true);
                // Only the IDs of the first read: one appended since is not judged yet.
                if (want.unjudged[t] && has(cl.usedids, slot) && !has(want.judged[t], slot)) {
                    if (want.served && want.served->count(slotid(slot)) > 0) {
                        out.unjudgedserved++;
                        return;
                    }
                    out.unjudgedlines[t]++;
                    if (out.unjudged[t].size() < static_cast<size_t>(kKeptToActOn)) {
                        out.unjudged[t].push_back(UsedLine{slotid(slot), cl.used.name, static_cast<int>(line)});
                    }
                }
            });
        }
    }
    return out;
}
