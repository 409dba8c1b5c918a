// identry and the code lists.
//   - The entry: the hacker warning, the prompt, the ID in a digits-only field, the
//     confirmation.
//   - The search: the code list is read for the ID without a hold (23 bytes a line at
//     most), then held deny-all only to confirm the line still is the ID, so two nodes
//     can never redeem the same ID; the matching line is overwritten in place with
//     "*USED* ", never past its line end.
//   - The used list gets the ID appended while it too is held; a failed append is told
//     to the sysop and the redemption goes on, since the mark is what counts.
#include "redeem/identry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "bbs/messages.h"
#include "bbs/nopen.h"
#include "door/logs.h"
#include "redeem/options.h"
#include "redeem/tiers.h"
#include "platform/clock.h"
#include "term/display.h"
#include "term/doorexit.h"
#include "term/editline.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

// The code list is read 23 bytes a line at most: textgets with room for the NUL.
constexpr int kIdLineMax = 24;

void hackerwarning() {
    if (!door.hacker) return;
    if (fileexists("hacker.ent")) {
        char name[] = "hacker.ent";
        printfile(name);
        return;
    }
    sendstr("\n\x01H\x01YEntering an invalid Subscription ID will cause your account");
    sendstr("\nstatus to be lowered until the SysOp can check if there is a problem");
    sendstr("\nwith your Subscription ID.  You must call ZOLP to get a valid ID.\x01N\x01G\n");
}

// What the entry has to say while it holds the code list (an open's collision line,
// the debug lines of the search) is kept and said once the list is let go: a page of it
// would pause for a key with every other node's caller of the tier kept out of the
// list. Each text is kept whole and sent on its own, as it would have been.
struct HeldWords {
    std::unique_ptr<char[]> text;  // the texts one after another, each with its NUL
    size_t len = 0, cap = 0;

    void add(const char* s) {
        if (!*s) return;
        size_t n = std::strlen(s) + 1;
        if (len + n > cap) {
            size_t want = std::max(cap * 2, len + n + 4096);
            std::unique_ptr<char[]> more(new (std::nothrow) char[want]);
            if (!more) {  // no room to keep it: said now, as it always was
                sendstr(s);
                return;
            }
            if (len) std::memcpy(more.get(), text.get(), len);
            text = std::move(more);
            cap = want;
        }
        std::memcpy(text.get() + len, s, n);
        len += n;
    }
    void say() {
        for (size_t at = 0; at < len; at += std::strlen(text.get() + at) + 1) sendstr(text.get() + at);
        len = 0;
    }
};

// Find subid in the code list: the offset of its line, or -1. The list is read in
// lines of at most 23 bytes (a longer line comes in pieces, each compared on its own);
// a line that ends at the end of the file without a line end is never compared. The
// search runs in place in the read buffer; debug mode reads it line by line instead,
// to show each line it compares.
long findid(TextFile& tf, HeldWords& words) {
    const char* id = door.subid.c_str();
    if (!door.debug) return textfind(tf, id, kIdLineMax);
    size_t idlen = door.subid.len();
    for (;;) {
        long at = texttell(tf);
        char line[kIdLineMax];
        int n = textgets(tf, line, sizeof line);
        if (n == 0) return -1;
        bool lineend = line[n - 1] == '\n';
        if (!lineend && tf.ended) return -1;
        // The line up to its first LF (or NUL, as a C string ends) must be the ID.
        size_t len = std::strlen(line);
        if (lineend && len == static_cast<size_t>(n)) len--;
        line[len] = 0;
        char shown[64];
        std::snprintf(shown, sizeof shown, "\nsubid = %s. actid = %s.", id, line);
        words.add(shown);
        if (len == idlen && std::memcmp(line, id, idlen) == 0) return at;
    }
}

// With the list held: decide what the unheld read found. Every line before where the
// read left off was compared while other nodes worked on the list, and those can only
// have turned a matching line into a marked one (a mark never makes an ID) or added
// lines after it (an import appends, and gives an open last line its line end first).
// So a candidate is the first match if its piece still is the ID, and with no
// candidate only the part from where the read left off is left to search, held. A
// list replaced meanwhile (another file now), or one the read could not read, is
// searched whole, held, as the only search. left is where a read that found nothing
// left off. The match's offset goes into at (-1 for none); false when the candidate's
// line has changed and the search must go on.
bool confirmheld(int codefd, TextFile& codelist, int viewfd, long candidate, long left, HeldWords& words,
                 long& at) {
    long from = candidate >= 0 ? candidate : left;
    // A list shorter than the read found it was cut or rewritten: no longer the file read.
    if (candidate == -2 || viewfd < 0 || !filesame(viewfd, codefd) || filelength(codefd) < from) {
        at = findid(codelist, words);
        return true;
    }
    if (!fileseek(codefd, from) || !textattach(codelist, codefd)) {
        codelist.failed = true;
        at = -1;
        return true;
    }
    if (candidate >= 0) {
        at = candidate;
        return textpieceis(codelist, door.subid.c_str(), kIdLineMax) || codelist.failed;
    }
    at = findid(codelist, words);
    return true;
}

// The ID is marked, but the used list did not take it (a full disk): the sysop is told
// so that the ID can be added by hand.
void usedlistfailed(const char* used) {
    char when[26];
    ctimetext(nowsecs(), when);
    char msg[256];
    std::snprintf(msg, sizeof msg, "\x01H\x01R" "Couldn't write ID %s to %s. %s was on %s\x01N\r\n",
                  door.subid.c_str(), used, cd.callername.c_str(), when);
    putusermsg(door.imsguser, msg);
}

}  // namespace

int16_t identry(int tier) {
    checkcarrier();
    settiertext(tier);
    hackerwarning();
    sendstr("\n\x01H\x01YHit <ENTER> to abort Subscription Redemption and return to menu.\x01N\x01G\n");
    sendfmt("\n\x01N\x01G" "Enter %s Subscription ID given by ZOLP? ", door.tiertext.c_str());
    char typed[8] = "";
    editline(typed, 7, 0x44);
    door.subid.set(typed);
    if (door.subid.empty()) return ID_ABANDONED;
    sendfmt("\n\x01N\x01" "CYour Subscription ID is %s?", door.subid.c_str());
    if (!askyes(" ")) return ID_ABANDONED;

    // An option file that cannot serve ends the door before the ID is taken.
    if (!optionsready(tier)) doorexit(0);

    // The line is found first without holding the list (see confirmheld), so that the
    // hold another node's caller may wait for lasts as long as a confirmation and a mark,
    // whatever the list's length. Debug mode shows every line it compares, and searches
    // the held list as it always did.
    const char* codes = tiercodelist(tier);
    TextFile view;  // the unheld read, deny-none: it keeps nobody out
    int viewfd = door.debug ? -1 : fileopen(codes, FA_READ, Share::DenyNone, nullptr);
    if (viewfd >= 0 && !textattach(view, viewfd)) {
        fileclose(viewfd);
        viewfd = -1;
    }
    HeldWords words;
    OpenLines lines;
    TextFile codelist;
    int codefd = -1;
    long at = -1;
    for (;;) {
        // The next match of the unheld read goes on from the last one's line; -2 when
        // there is no read (debug mode, or a list it could not open or read).
        long candidate = viewfd < 0 ? -2 : textfind(view, door.subid.c_str(), kIdLineMax);
        if (candidate < 0 && viewfd >= 0 && view.failed) candidate = -2;
        // From the open of the code list to its close nothing is said: see HeldWords. A
        // failure is reported once the list is let go, and its pause keeps nobody out.
        codefd = openquiet(codes, NT_RDWR, "NTOPEN", lines);
        if (codefd < 0 || !textattach(codelist, codefd)) {
            fileclose(codefd);
            fileclose(viewfd);
            sendopenlines(lines);
            openfailreport(codefd < 0 ? "ntopen" : "fdopen", codes);
            return ID_FILEERROR;
        }
        words.add(lines.c_str());
        if (!confirmheld(codefd, codelist, viewfd, candidate, view.left, words, at)) {
            // Another node took the line between the read and the hold: the search goes
            // on after it, unheld again.
            fileclose(codefd);
            words.say();
            continue;
        }
        break;
    }
    fileclose(viewfd);
    // A list that could not be read to its end says nothing of the ID: it is no
    // judgement that the ID is invalid (with HACKER, a lock-out).
    if (codelist.failed) {
        fileclose(codefd);
        words.say();
        openfailreport("read", codes);
        return ID_FILEERROR;
    }
    if (at < 0) {
        fileclose(codefd);
        words.say();
        return ID_NOTFOUND;
    }

    const char* used = tierusedlist(tier);
    TextFile usedlist;
    int usedfd = openquiet(used, NT_APPEND, "NTOPEN", lines);
    words.add(lines.c_str());
    if (usedfd < 0 || !textattach(usedlist, usedfd)) {
        fileclose(usedfd);
        fileclose(codefd);
        words.say();
        openfailreport(usedfd < 0 ? "ntopen" : "fdopen", used);
        return ID_FILEERROR;
    }
    // The mark must be on disk before the caller gets anything for the ID: if it
    // cannot be written, the ID stays unredeemed and the entry fails like a bad file.
    // The matched line holds exactly the ID, so the mark stops at the ID's length.
    size_t marklen = std::min(door.subid.len(), sizeof kUsedMark - 1);
    if (!fileseek(codefd, at) || !filewrite(codefd, kUsedMark, marklen)) {
        fileclose(usedfd);
        fileclose(codefd);
        words.say();
        openfailreport("write", codes);
        return ID_FILEERROR;
    }
    // From the mark on, the redemption finishes its files whatever the line does.
    holdends();
    char entry[16];
    std::snprintf(entry, sizeof entry, "%s\n", door.subid.c_str());
    long start = filelength(usedfd);
    bool listed = textputs(usedlist, entry);
    // Half an ID would join the next one appended into a line of neither: what went in
    // is cut off again (a failed cut leaves nothing more to tell the sysop).
    if (!listed && start >= 0) filetruncate(usedfd, start);
    door.adjusted = true;
    fileclose(usedfd);
    fileclose(codefd);
    words.say();
    if (!listed) usedlistfailed(used);
    return ID_REDEEMED;
}

bool ismarked(const char* line) {
    size_t len = std::strlen(line);
    return len > 0 && len < sizeof kUsedMark && std::memcmp(line, kUsedMark, len) == 0;
}
