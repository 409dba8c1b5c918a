// writemoduser: MODUSER.DAT's 17 lines in text mode, line 8 the expiration date in
// lower-case hexadecimal followed by a blank. The node directory is this node's own, so the file is opened
// plainly, without sharing or retries; it is written aside and renamed into place. The
// writing and its report are apart, so a redemption can put the change in place before
// it records the sale and still tell the caller where it always has.
//
// No fsync: the BBS reads the file on the running system as soon as the door has ended
// (a killed door's writes are in the page cache all the same), and after a crash of the
// machine it deletes MODUSER.DAT before the next door starts, synced or not. A sync
// would only widen the moments in which a killed door leaves its caller unserved.
#include "redeem/moduser.h"

#include <cstdio>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "door/doorstate.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "term/output.h"

AccountChange change;

namespace {

bool writelines(TextFile& tf) {
    const AccountChange& a = change;
    char date[16];
    // The BBS reads this line with a hex reader that stops only at a NUL or a blank: the
    // blank keeps it from taking the CR and LF as two more digits.
    std::snprintf(date, sizeof date, "%lx \n", static_cast<unsigned long>(cd.expiredate));
    const char* lines[17] = {a.credits.c_str(), a.newlevel.c_str(), "", a.flag1.c_str(),
                             a.flag2.c_str(), a.exemptions.c_str(), a.restrictions.c_str(), nullptr,
                             a.addmin.c_str(), a.flag3.c_str(), a.flag4.c_str(), a.flag1r.c_str(),
                             a.flag2r.c_str(), a.flag3r.c_str(), a.flag4r.c_str(), a.exemptr.c_str(),
                             a.restrictr.c_str()};
    for (const char* line : lines) {
        bool ok = line ? textputs(tf, line) && textputs(tf, "\n") : textputs(tf, date);
        if (!ok) return false;
    }
    return true;
}

void showdebug() {
    const AccountChange& a = change;
    sendfmt("MODUSER.DAT file written!\n\n");
    sendfmt("credits to add = %s.\n", a.credits.c_str());
    sendfmt("newlevel       = %s.\n", a.newlevel.c_str());
    sendfmt("<Intentionally Left Blank>\n");
    sendfmt("flag1          = %s.\n", a.flag1.c_str());
    sendfmt("flag2          = %s.\n", a.flag2.c_str());
    sendfmt("exemptions     = %s.\n", a.exemptions.c_str());
    sendfmt("restrictions   = %s.\n", a.restrictions.c_str());
    sendfmt("days to extend = %s.\n", a.extexp.c_str());
    sendfmt("minutes to add = %s.\n", a.addmin.c_str());
    sendfmt("flag3          = %s.\n", a.flag3.c_str());
    sendfmt("flag4          = %s.\n", a.flag4.c_str());
    sendfmt("flag1 remove   = %s.\n", a.flag1r.c_str());
    sendfmt("flag2 remove   = %s.\n", a.flag2r.c_str());
    sendfmt("flag3 remove   = %s.\n", a.flag3r.c_str());
    sendfmt("flag4 remove   = %s.\n", a.flag4r.c_str());
    sendfmt("exemptions rem = %s.\n", a.exemptr.c_str());
    sendfmt("restriction rem= %s.\n", a.restrictr.c_str());
}

}  // namespace

void extendexpiration(int16_t days) {
    uint32_t now = nowsecs();
    uint32_t base = cd.expiredate != 0 && cd.expiredate >= now ? cd.expiredate : now;
    // 32-bit arithmetic: a negative count moves the date back.
    cd.expiredate = base + static_cast<uint32_t>(static_cast<int32_t>(days)) * 86400u;
}

bool putmoduser() {
    // Written whole beside it, then renamed over it: the BBS applies either the old
    // state or the whole new change, never half of one, whenever the door is stopped.
    char path[256], temp[256];
    std::snprintf(path, sizeof path, "%sMODUSER.DAT", cd.nodepath.c_str());
    std::snprintf(temp, sizeof temp, "%sMODUSER.TMP", cd.nodepath.c_str());
    int fd = fileopen(temp, FA_WRITE | FA_CREATE | FA_TRUNC, Share::DenyNone, nullptr);
    if (fd < 0) return false;
    TextFile tf;
    bool ok = textattach(tf, fd) && writelines(tf);
    ok = filecloseok(fd) && ok && filerename(temp, path);
    if (!ok) fileremove(temp);
    return ok;
}

void moduserpath(char (&path)[256]) { std::snprintf(path, sizeof path, "%sMODUSER.DAT", cd.nodepath.c_str()); }

void sayunplaced() {
    char path[256];
    moduserpath(path);
    sendfmt("Error opening %s for write\r\n", path);
}

void reportmoduser(bool placed) {
    if (!placed) {
        sayunplaced();
        char path[256];
        moduserpath(path);
        char when[26];
        ctimetext(nowsecs(), when);
        char msg[512];
        std::snprintf(msg, sizeof msg, "\x01H\x01R" "Error opening %s while %s was on %s!\x01N\r\n", path,
                      cd.callername.c_str(), when);
        putusermsg(door.imsguser, msg);
        return;
    }
    if (door.debug) showdebug();
}

void writemoduser() { reportmoduser(putmoduser()); }
