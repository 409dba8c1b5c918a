// The sysop's ID stock tools: the count of a tier's unused IDs, and the import that
// appends a billing service's ID list (SID?????.ZOL) to a tier's code list. Both read
// lines of at most 23 bytes, as ID entry does, so they see the list the way it does.
#include "sysop/stock.h"

#include <cstdint>
#include <cstring>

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

// Open a file for the given access with its text stream; false after the report.
bool openstream(const char* name, unsigned access, TextFile& tf) { return ntopentext(name, access, tf) >= 0; }

// The next line (at most 23 bytes, its LF kept) into line. False at the end of the
// file, and for a last line that runs into the end without its LF: such a line is
// never taken.
bool readlistline(TextFile& tf, char* line, LineWatch* watch = nullptr, int* len = nullptr) {
    int n = textgets(tf, line, kLineRoom);
    tellwatch(watch, line, n, kLineRoom - 1, tf);
    if (len) *len = n;
    if (n == 0) return false;
    return line[n - 1] == '\n' || !tf.ended;
}


// The debug listing of countunused: each line taken, cut at its line end.
void showaccount(void*, const LinePiece& piece) {
    if (!listlinetaken(piece)) return;
    char line[kLineRoom];
    std::memcpy(line, piece.bytes, static_cast<size_t>(piece.n) + 1);
    cutlineend(line);
    sendfmt("\naccount = %s.", line);
}

}  // namespace

bool listlinetaken(const LinePiece& piece) { return piece.n > 0 && (piece.lineend || !piece.fileend); }

StockCount countcodes(TextFile& tf, LineWatch* watch) {
    StockCount c = {0, 0};
    char line[kLineRoom];
    while (readlistline(tf, line, watch)) {
        cutlineend(line);
        if (ismarked(line)) {
            c.used++;
        } else {
            c.unused++;
        }
    }
    return c;
}

int countunused(int tier) {
    settiertext(tier);
    const char* list = tiercodelist(tier);
    TextFile tf;
    if (!openstream(list, NT_READ, tf)) return -1;
    LineWatch debugwatch = {showaccount, nullptr};
    StockCount c = countcodes(tf, door.debug ? &debugwatch : nullptr);
    fileclose(tf.fd);
    // A 16-bit count, unsigned so that a stock of more than 32767 IDs is never shown
    // as a negative number.
    uint16_t count = static_cast<uint16_t>(c.unused);
    sendfmt("\n\x01H\x01YThere are \x01H\x01R%d\x01H\x01Y VALID UNUSED %s account id numbers left!\x01N\x01G\n",
            static_cast<int>(count), door.tiertext.c_str());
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

    TextFile from;
    if (!openstream(path, NT_READ, from)) return 0;
    TextFile to;
    if (!openstream(list, FA_RDWR | FA_APPEND | FA_CREATE, to)) {
        fileclose(from.fd);
        return 0;
    }
    long whole = filelength(to.fd);  // where the last whole ID ends; held deny-all until the close
    // Three ways a line could lose its end and the next ID run into it, never to match:
    // a list whose last line has none gets one before the first ID; the rest of a line
    // too long to be read in one piece is taken whatever its length; and a line that a
    // NUL cuts short keeps the line end it had.
    // The list is opened for reading too, to see its last byte; one that cannot be read
    // leaves the list as the import found it.
    int last = filelastbyte(to.fd, whole);
    bool open = last >= 0 && last != '\n';
    bool inline_ = false;  // the last piece appended was the start of a longer line
    bool written = true;
    char line[kLineRoom];
    int n = 0;
    while (written && readlistline(from, line, nullptr, &n)) {
        if (door.debug) {
            sendfmt("\naccount = %s.", line);
            pausekey();
        }
        // An ID of 6 or 7 characters with its LF; shorter lines (headers, blanks) are
        // no IDs.
        size_t k = std::strlen(line);
        if (k < 7 && !inline_) continue;
        if (open) written = textputs(to, "\n");
        open = false;
        bool lf = line[n - 1] == '\n';
        written = written && textputs(to, line) && (k == static_cast<size_t>(n) || !lf || textputs(to, "\n"));
        inline_ = !lf;
        if (written && !inline_) whole = filelength(to.fd);
    }
    // A long last line that the file ends without a line end gets one, for the same reason.
    if (written && inline_) {
        written = textputs(to, "\n");
        if (written) whole = filelength(to.fd);
    }
    // An import that stopped (a full disk) keeps the IDs that went in whole; half of one
    // would run into the next ID appended, so it is cut off again. A failed cut leaves
    // nothing more to tell than the report below.
    if (!written && whole >= 0) filetruncate(to.fd, whole);
    fileclose(to.fd);
    fileclose(from.fd);
    // A list that stopped taking IDs (a full disk) is reported like a failed open,
    // after both files are closed: the pause must not keep ID entry out of the list.
    if (!written) {
        openfailreport("write", list);
        return 0;
    }
    return 1;
}
