// The sysop's ID stock tools: the count of a tier's unused IDs, and the import that
// appends a billing service's ID list (SID?????.ZOL) to a tier's code list. Both read
// lines of at most 23 bytes, as ID entry does, so they see the list the way it does.
// Neither holds a file while it waits for a key: the debug listings are read a page at
// a time and shown with the files closed, and every report comes after the close.
#include "sysop/stock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bbs/nopen.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "platform/files.h"
#include "redeem/identry.h"
#include "redeem/tiers.h"
#include "term/editline.h"
#include "term/output.h"

namespace {

// Room for one read of a list line: 23 bytes, the LF included, and the NUL.
constexpr int kLineRoom = 24;
// Debug lines of the count gathered while the list is open, then shown with it closed.
constexpr int kDebugPage = 20;

// The next line (at most 23 bytes, its LF kept) into line. False at the end of the
// file, and for a last line that runs into the end without its LF: such a line is
// never taken.
bool readlistline(TextFile& tf, char* line, LineWatch* watch) {
    int n = textgets(tf, line, kLineRoom);
    tellwatch(watch, line, n, kLineRoom - 1, tf);
    if (n == 0) return false;
    return line[n - 1] == '\n' || !tf.ended;
}

// Open a shared file with its text stream at offset at, without a word on the screen:
// what the open has to say after its retries is kept in said, and the caller sends it
// (sendopenlines) with any report once it has closed what it holds, since output may
// fill the page and wait for a key. False with step naming what failed.
bool openat(const char* name, unsigned access, long at, TextFile& tf, const char*& step, OpenLines& said) {
    int fd = openquiet(name, access, "NTOPEN", said);
    step = "ntopen";
    if (fd < 0) return false;
    if ((at > 0 && !fileseek(fd, at)) || !textattach(tf, fd)) {
        fileclose(fd);
        step = "fdopen";
        return false;
    }
    return true;
}

// Count from where the stream stands, up to most lines taken (-1: all). True once the
// stream is at its end.
bool countsome(TextFile& tf, StockCount& c, LineWatch* watch, long most) {
    char line[kLineRoom];
    for (long k = 0; most < 0 || k < most; k++) {
        if (!readlistline(tf, line, watch)) return true;
        cutlineend(line);
        if (ismarked(line)) {
            c.used++;
        } else {
            c.unused++;
        }
    }
    return false;
}

// The debug lines of one page of the count: each line taken, cut at its line end.
struct DebugPage {
    char lines[kDebugPage][kLineRoom];
    int n = 0;
};

void keepaccount(void* ctx, const LinePiece& piece) {
    if (!listlinetaken(piece)) return;
    DebugPage& page = *static_cast<DebugPage*>(ctx);
    if (page.n == kDebugPage) return;
    char* line = page.lines[page.n++];
    std::memcpy(line, piece.bytes, static_cast<size_t>(piece.n) + 1);
    cutlineend(line);
}

// One line of an import file, as its pieces come in: an ID is 6 or 7 digits, the
// length of the list's IDs, with nothing else on the line but blanks (spaces, tabs,
// CRs) before or after them. A caller types digits only, and ID entry matches the
// line's whole text, so only the digits go into the code list.
struct ImportLine {
    char id[8] = "";
    int digits = 0;
    bool blank = true;  // nothing but blanks so far
    bool after = false; // a blank has come after the digits
    bool other = false; // anything else: a byte that is no digit or blank, an 8th digit
};

void takebytes(ImportLine& l, const char* p, int n) {
    for (int i = 0; i < n && !l.other; i++) {
        char c = p[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            l.after = l.digits > 0;
            continue;
        }
        l.blank = false;
        if (c < '0' || c > '9' || l.after || l.digits == 7) {
            l.other = true;
            continue;
        }
        l.id[l.digits++] = c;
        l.id[l.digits] = 0;
    }
}

bool isid(const ImportLine& l) { return !l.other && l.digits >= 6; }

// The IDs a code list holds, one bit per (length, value): "0123" and "123" are two IDs,
// as ID entry compares the caller's digits with the whole line. The IDs of L digits
// start at bit kIdStart[L]; every ID of 1 to 7 digits takes 11,111,110 bits, 1.4 MB,
// whatever the size of the list.
constexpr long kIdStart[9] = {0, 0, 10, 110, 1110, 11110, 111110, 1111110, 11111110};

struct KnownIds {
    std::unique_ptr<uint8_t[]> bits;
    long listlen = -1;  // the code list's length when the set last matched it

    // The bit of an ID of 1 to 7 digits; -1 for any other text.
    static long bit(const char* id, size_t len) {
        if (len < 1 || len > 7) return -1;
        long value = 0;
        for (size_t i = 0; i < len; i++) {
            if (id[i] < '0' || id[i] > '9') return -1;
            value = value * 10 + (id[i] - '0');
        }
        return kIdStart[len] + value;
    }
    // Add the ID; false when the set held it already (or it is no ID).
    bool add(const char* id, size_t len) {
        long b = bit(id, len);
        if (b < 0) return false;
        uint8_t mask = static_cast<uint8_t>(1u << (b & 7));
        if (bits[b >> 3] & mask) return false;
        bits[b >> 3] |= mask;
        return true;
    }
};

// The length of the text ID entry compares with the caller's digits in a piece of n
// bytes read from a list: the piece up to its LF or its first NUL.
size_t piecetext(const char* line, int n, bool lineend) {
    size_t len = std::strlen(line);
    if (lineend && len == static_cast<size_t>(n)) len--;
    return len;
}

// A code list the import must not add to: the line of a Ctrl-Z that is not at its end.
// The door's reading stops at a Ctrl-Z, so an ID put after one could never be redeemed.
struct HiddenPart {
    long line = 0;  // 0: none
};

// Fill the set from the code list, held by the import, whole bytes long once its final
// Ctrl-Z marks are cut, and from the tier's used list: an ID already sold is no new ID
// either, though its line in the code list holds the used mark now. A last line without
// its line end counts: the import gives it one before anything goes in. A Ctrl-Z before
// the end is found here, and the line it is on. False when the used list cannot be
// opened (step names the failure) or the set has no memory.
bool readknown(int listfd, long whole, const char* used, KnownIds& known, HiddenPart& hidden, const char*& step,
               const char*& failed, OpenLines& said) {
    if (!known.bits) {
        known.bits.reset(new (std::nothrow) uint8_t[(kIdStart[8] + 7) / 8]);
        if (!known.bits) {
            step = "allocate";
            failed = "memory for the IDs of the list";
            return false;
        }
    }
    std::memset(known.bits.get(), 0, (kIdStart[8] + 7) / 8);
    hidden.line = 0;
    TextFile tf;
    if (!fileseek(listfd, 0) || !textattach(tf, listfd)) {
        step = "read";
        return false;
    }
    char line[kLineRoom];
    long lines = 0;
    for (;;) {
        long at = texttell(tf);
        int n = textgets(tf, line, kLineRoom);
        bool lineend = n > 0 && line[n - 1] == '\n';
        if (lineend) {
            lines++;
        } else if (tf.ended && at + n < whole) {
            // The stream stopped at a Ctrl-Z: a piece that no LF ends holds every byte
            // it read (a CR is dropped only before an LF), so the mark is at at + n.
            hidden.line = lines + 1;
            break;
        }
        // Every piece is compared by ID entry, as its text up to its LF or first NUL:
        // a line's pieces, the first 23 bytes of a longer line (an ID only up to a NUL),
        // and the open last line, which gets its line end before anything goes in.
        known.add(line, piecetext(line, n, lineend));
        if (!lineend && tf.ended) break;
    }
    if (tf.failed) {
        step = "read";
        return false;
    }
    if (!fileexists(used)) return true;
    TextFile usedtf;
    if (!openat(used, NT_READ, 0, usedtf, step, said)) {
        failed = used;
        return false;
    }
    for (;;) {
        int n = textgets(usedtf, line, kLineRoom);
        if (n == 0) break;
        bool lineend = line[n - 1] == '\n';
        if (lineend) known.add(line, piecetext(line, n, lineend));
    }
    bool ok = !usedtf.failed;
    fileclose(usedtf.fd);
    if (!ok) {
        step = "read";
        failed = used;
    }
    return ok;
}

// An import in progress: where its next read of the import file starts, the line
// being read, the IDs the list holds and the counts so far.
struct ImportRun {
    long at = 0;
    ImportLine line;
    KnownIds known;
    long added = 0;
    long skipped = 0;  // lines that hold something but no ID; blank lines are not counted
    long already = 0;  // IDs the list held already, or that came earlier in the import file
    long hiddenline = 0;  // the code list's line with a Ctrl-Z before its end; 0: none
    bool done = false;
    char shown[kLineRoom] = "";  // the piece for the debug line, when one is due
    bool show = false;
};

// One round of the import with both files held (the code list deny-all, so that no ID
// entry reads it half written): the whole import file, or, in debug mode, one piece of
// it (its debug line is shown with the files closed). The code list first loses any
// Ctrl-Z that ends it (a text stream stops at one, so IDs after it would never be
// found) and, when its last line is open, gets that line end. An ID the list holds
// already, used or unused, or that came earlier in the import file, is skipped: an
// import killed part-way and run again adds each ID once. A list with a Ctrl-Z before
// its end gets nothing (run.hiddenline says where it is).
// A failure is reported once both files are closed: its pause must not keep ID entry
// out of the list. False after a report.
bool importround(const char* path, const char* list, const char* used, ImportRun& run) {
    const char* step = "";
    OpenLines fromsaid, tosaid;
    // What the opens had to say, then the report, once nothing is held.
    auto report = [&](const char* what, const char* file) {
        sendopenlines(fromsaid);
        sendopenlines(tosaid);
        if (what) openfailreport(what, file);
    };
    TextFile from;
    if (!openat(path, NT_READ, run.at, from, step, fromsaid)) {
        report(step, path);
        return false;
    }
    TextFile to;
    if (!openat(list, FA_RDWR | FA_APPEND | FA_CREATE, 0, to, step, tosaid)) {
        fileclose(from.fd);
        report(step, list);
        return false;
    }
    long whole = filecuteofmarks(to.fd, filelength(to.fd));  // where the last whole ID ends
    if (whole < 0) {
        fileclose(to.fd);
        fileclose(from.fd);
        report("truncate", list);
        return false;
    }
    // The set of the list's IDs is read once, and again only when another program
    // changed the list's length between two rounds of a debug import.
    if (whole != run.known.listlen) {
        HiddenPart hidden;
        const char* failed = list;
        if (!readknown(to.fd, whole, used, run.known, hidden, step, failed, tosaid)) {
            fileclose(to.fd);
            fileclose(from.fd);
            report(step, failed);
            return false;
        }
        run.known.listlen = whole;
        if (hidden.line) {
            fileclose(to.fd);
            fileclose(from.fd);
            report(nullptr, nullptr);
            run.hiddenline = hidden.line;
            return false;
        }
    }
    // A list whose last byte cannot be read is left without the extra line end. An open
    // last line gets its line end before anything else goes in: the set above counts
    // it among the list's IDs, so it must be a line ID entry finds.
    int last = filelastbyte(to.fd, whole);
    bool written = true;
    if (last >= 0 && last != '\n') {
        written = textputs(to, "\n");
        if (written) whole = run.known.listlen = filelength(to.fd);
    }
    run.show = false;
    while (written && !run.show) {
        int n = textgets(from, run.shown, kLineRoom);
        bool lineend = n > 0 && run.shown[n - 1] == '\n';
        if (n == 0 || (!lineend && from.ended)) {
            // The end, or a last line that runs into it (or into a Ctrl-Z): never taken.
            takebytes(run.line, run.shown, n);
            if (!run.line.blank) run.skipped++;
            run.done = true;
            break;
        }
        run.show = door.debug;
        takebytes(run.line, run.shown, lineend ? n - 1 : n);
        if (!lineend) continue;
        if (isid(run.line) && !run.known.add(run.line.id, static_cast<size_t>(run.line.digits))) {
            run.already++;
        } else if (isid(run.line)) {
            char entry[16];
            std::snprintf(entry, sizeof entry, "%s\n", run.line.id);
            written = textputs(to, entry);
            if (written) {
                run.added++;
                whole = run.known.listlen = filelength(to.fd);
            }
        } else if (!run.line.blank) {
            run.skipped++;
        }
        run.line = ImportLine{};
    }
    run.at = texttell(from);
    // An import that stopped (a full disk) keeps the IDs that went in whole; half of one
    // would run into the next ID appended, so it is cut off again. A failed cut leaves
    // nothing more to tell than the report below.
    if (!written && whole >= 0) filetruncate(to.fd, whole);
    fileclose(to.fd);
    fileclose(from.fd);
    report(written ? nullptr : "write", list);
    return written;
}

// The code list has a Ctrl-Z before its end: what is after it is out of every caller's
// reach, so the import adds nothing and says where the mark is, for the sysop to take
// it out (or see what the lines after it are) before importing again.
void hiddenreport(const char* list, long line, long added) {
    sendfmt("\x01H\x01R%s has a Ctrl-Z at line %ld: no caller can redeem an ID after it. %s; take the Ctrl-Z "
            "out of the list, then import again.\x01N\r\n",
            list, line, added ? "The IDs before this were imported" : "Nothing was imported");
    pausekey();
}

}  // namespace

bool listlinetaken(const LinePiece& piece) { return piece.n > 0 && (piece.lineend || !piece.fileend); }

StockCount countcodes(TextFile& tf, LineWatch* watch) {
    StockCount c = {0, 0};
    countsome(tf, c, watch, -1);
    return c;
}

int countunused(int tier) {
    settiertext(tier);
    const char* list = tiercodelist(tier);
    // The whole list in one reading; in debug mode a page of lines at a time, each page
    // shown once the list is closed again, since its paging may wait for a key.
    StockCount c = {0, 0};
    long at = 0;
    for (bool ended = false; !ended;) {
        TextFile tf;
        const char* step = "";
        OpenLines said;
        if (!openat(list, NT_READ, at, tf, step, said)) {
            sendopenlines(said);
            openfailreport(step, list);
            return -1;
        }
        DebugPage page;
        LineWatch watch = {keepaccount, &page};
        ended = countsome(tf, c, door.debug ? &watch : nullptr, door.debug ? kDebugPage : -1);
        at = texttell(tf);
        fileclose(tf.fd);
        sendopenlines(said);
        for (int i = 0; i < page.n; i++) sendfmt("\naccount = %s.", page.lines[i]);
    }
    // The count is as wide as a long: a list of more than 65535 unused IDs shows them all.
    sendfmt("\n\x01N\x01H\x01YThere are \x01H\x01R%ld\x01H\x01Y VALID UNUSED %s account id numbers left!\x01N\x01G\n",
            c.unused, door.tiertext.c_str());
    pausekey();
    return 1;
}

int importids(int tier) {
    clearscreen();
    settiertext(tier);
    const char* list = tiercodelist(tier);
    sendfmt("\n\x01H\x01YImport %s Subscription IDs\n\x01N\x01G", door.tiertext.c_str());
    sendfmt("\n\x01N\x01G" "Enter path\\filename of SID?????.ZOL file containing %s codes:\n",
            door.tiertext.c_str());
    // The editor gives the path in upper case; the open finds each of its components
    // whatever their case on disk.
    char path[79] = "";
    editline(path, 78, EL_UPPER | EL_FIELD);
    if (!path[0]) return 0;

    // The ImportRun holds the set of the list's IDs (1.4 MB): on the heap, not the stack.
    std::unique_ptr<ImportRun> run(new (std::nothrow) ImportRun);
    if (!run) {
        sendfmt("\x01H\x01RNo memory for the import; nothing was imported.\x01N\r\n");
        pausekey();
        return 0;
    }
    while (!run->done) {
        if (!importround(path, list, tierusedlist(tier), *run)) {
            if (run->hiddenline) hiddenreport(list, run->hiddenline, run->added);
            return 0;
        }
        if (run->show) {
            sendfmt("\naccount = %s.", run->shown);
            pausekey();
        }
    }
    Text<64> already;
    if (run->already > 0) already.fmt(", \x01H\x01R%ld\x01H\x01Y already in the list", run->already);
    sendfmt("\n\x01H\x01R%ld\x01H\x01Y ID%s added, \x01H\x01R%ld\x01H\x01Y line%s skipped%s.\x01N\x01G\n",
            run->added, run->added == 1 ? "" : "s", run->skipped, run->skipped == 1 ? "" : "s", already.c_str());
    pausekey();
    return 1;
}
