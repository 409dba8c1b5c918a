// The sysop's ID stock tools: the count of a tier's unused IDs, and the import that
// appends a billing service's ID list (SID?????.ZOL) to a tier's code list. Both read
// lines of at most 23 bytes, as ID entry does, so they see the list the way it does.
// Neither holds a file while it waits for a key: the debug listings are read a page at
// a time and shown with the files closed, and every report comes after the close.
#include "sysop/stock.h"

#include <cstdio>
#include <cstring>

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

// An import in progress: where its next read of the import file starts, the line
// being read and the counts so far.
struct ImportRun {
    long at = 0;
    ImportLine line;
    long added = 0;
    long skipped = 0;  // lines that hold something but no ID; blank lines are not counted
    bool done = false;
    char shown[kLineRoom] = "";  // the piece for the debug line, when one is due
    bool show = false;
};

// One round of the import with both files held (the code list deny-all, so that no ID
// entry reads it half written): the whole import file, or, in debug mode, one piece of
// it (its debug line is shown with the files closed). The code list first loses any
// Ctrl-Z that ends it (a text stream stops at one, so IDs after it would never be
// found) and, when its last line is open, gets that line end.
// A failure is reported once both files are closed: its pause must not keep ID entry
// out of the list. False after a report.
bool importround(const char* path, const char* list, ImportRun& run) {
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
    // A list whose last byte cannot be read is left without the extra line end.
    int last = filelastbyte(to.fd, whole);
    bool open = last >= 0 && last != '\n';
    bool written = true;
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
        if (isid(run.line)) {
            char entry[16];
            std::snprintf(entry, sizeof entry, "%s%s\n", open ? "\n" : "", run.line.id);
            written = textputs(to, entry);
            if (written) {
                open = false;
                run.added++;
                whole = filelength(to.fd);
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

    ImportRun run;
    while (!run.done) {
        if (!importround(path, list, run)) return 0;
        if (run.show) {
            sendfmt("\naccount = %s.", run.shown);
            pausekey();
        }
    }
    sendfmt("\n\x01H\x01R%ld\x01H\x01Y ID%s added, \x01H\x01R%ld\x01H\x01Y line%s skipped.\x01N\x01G\n", run.added,
            run.added == 1 ? "" : "s", run.skipped, run.skipped == 1 ? "" : "s");
    pausekey();
    return 1;
}
