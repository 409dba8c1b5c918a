// entertestdrive and applytestdrive.
//   - testdrv.dat is held only while it is read, and again while the name is appended,
//     never while the caller types the code: a caller on another node who presses T
//     meanwhile must get the prompt, not the open-failure report.
//   - The append looks for the name once more under deny-all, so two nodes that both
//     got the right code record a name once: the second one is told it had its drive.
//   - From the recorded name on, the door's ends are held until MODUSER.DAT is written:
//     a used-up test drive is never left without its account change.
#include "redeem/testdrive.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "redeem/moduser.h"
#include "redeem/options.h"
#include "term/display.h"
#include "term/doorexit.h"
#include "term/editline.h"
#include "term/output.h"

bool readdrivehead(TextFile& tf, Text<10>& code, int16_t& level, LineWatch* watch) {
    Text<3> levelline;
    bool complete = cfgline(tf, code, 10, watch) && cfgline(tf, levelline, 3, watch);
    level = static_cast<int16_t>(cfgnumber(levelline.c_str()));
    return complete;
}

bool readdrivename(TextFile& tf, Text<25>& name, LineWatch* watch) { return cfgline(tf, name, 25, watch); }

namespace {

const char* const kList = "testdrv.dat";
const char* const kBlock = "testdrv.cfg";

// What one reading of testdrv.dat found.
struct DriveList {
    Text<10> code;
    int16_t level = 0;
    bool complete = false;  // both the code line and the level line are there
    bool listed = false;    // the caller's name is one of the names
};

// The code and level lines, then the names until the caller's (case counts). Names are
// only compared, never used as text to format.
void readlist(TextFile& tf, DriveList& d) {
    d.complete = readdrivehead(tf, d.code, d.level);
    Text<25> name;
    while (!d.listed && readdrivename(tf, name)) {
        d.listed = std::strcmp(name.c_str(), cd.callername.c_str()) == 0;
    }
}

// Open one of the test drive's files with its text stream; a failure is reported and
// ends the door.
int openordie(const char* name, unsigned access, TextFile& tf) {
    int fd = ntopentext(name, access, tf);
    if (fd < 0) doorexit(0);
    return fd;
}

void showfile(const char* file) {
    char name[16];
    std::snprintf(name, sizeof name, "%s", file);
    printfile(name);
}

int alreadyhad() {
    if (fileexists("testdrv.not")) {
        showfile("testdrv.not");
        pausekey();
    }
    return 0;
}

// A testdrv.dat without its code or level line would accept any answer against a code
// nobody set: the feature is refused, and the sysop told which file to mend.
int notsetup() {
    sendstr("\n\x01H\x01RThe Test Drive is not available right now.\x01N\x01G\n");
    char when[26];
    ctimetext(nowsecs(), when);
    char msg[256];
    std::snprintf(msg, sizeof msg, "\x01H\x01R%s has no code or level line. %s was on %s\x01N\r\n", kList,
                  cd.callername.c_str(), when);
    putusermsg(door.imsguser, msg);
    pausekey();
    return 0;
}

// Append the caller's name, held deny-all from the last look to the write. False when
// another node recorded the name since the first reading. Ctrl-Z bytes that end the
// file are cut first (the reading stops at one, so a name after it would never be
// seen and the caller would get another drive), and a last line without its line end
// gets one, so that the name stands on a line of its own.
bool recordname() {
    TextFile tf;
    int fd = openordie(kList, static_cast<unsigned>(NT_RDWR) | FA_APPEND, tf);
    DriveList d;
    readlist(tf, d);
    if (d.listed) {
        fileclose(fd);
        return false;
    }
    long len = filecuteofmarks(fd, filelength(fd));
    if (len < 0) {
        fileclose(fd);
        openfailreport("truncate", kList);
        doorexit(0);
    }
    int last = filelastbyte(fd, len);
    char entry[32];
    std::snprintf(entry, sizeof entry, "%s%s\n", last == '\n' ? "" : "\n", cd.callername.c_str());
    bool written = textputs(tf, entry);  // one write, at the end of the file
    // Half a name that did go in (a full disk) is cut off again, so the list keeps whole
    // names; a failed cut leaves nothing more to tell than the report below.
    if (!written && len >= 0) filetruncate(fd, len);
    fileclose(fd);
    if (!written) {
        openfailreport("write", kList);
        doorexit(0);
    }
    return true;
}

}  // namespace

int entertestdrive() {
    if (!fileexists(kList)) return 0;
    DriveList d;
    {
        TextFile tf;
        int fd = openordie(kList, NT_READ, tf);
        readlist(tf, d);
        fileclose(fd);
    }
    if (!d.complete) return notsetup();
    if (static_cast<int8_t>(cd.seclevel) >= d.level) {
        sendstr("\n\x01H\x01RYou are already a subscribing user.\n\x01H\x01G");
        pausekey();
        return 0;
    }
    if (d.listed) return alreadyhad();

    clearscreen();
    if (fileexists("testdrv.ent")) showfile("testdrv.ent");
    sendstr("\n\x01N\x01" "CPlease enter Test Drive Code : \x01N\x01G");
    char answer[10] = "";
    editline(answer, 9, EL_FIELD | EL_EDIT);
    cutlineend(answer);
    if (std::strcmp(answer, d.code.c_str()) != 0) {
        sendstr("\n\x01H\x01RYou have entered an invalid Test Drive Code.\x01N\x01G\n");
        pausekey();
        return 0;
    }
    if (!recordname()) return alreadyhad();
    holdends();
    return 1;
}

void applytestdrive() {
    TextFile tf;
    int fd = openordie(kBlock, NT_READ, tf);
    readaccountblock(tf, change);  // lines missing at the end keep the values they had
    fileclose(fd);
    change.iextexp = static_cast<int16_t>(cfgnumber(change.extexp.c_str()));
    extendexpiration(change.iextexp);
    writemoduser();

    char when[26];
    ctimetext(nowsecs(), when);
    char text[256];
    std::snprintf(text, sizeof text,
                  "\x01H\x01YKivado: \x01N\x01GTest Drive issued to \x01H\x01" "C%s\x01N\x01G on %s\x01N\r\n",
                  cd.callername.c_str(), when);
    putusermsg(door.imsguser, text);
    std::snprintf(text, sizeof text,
                  "\x01H\x01RT\x01H\x01Y Kivado: \x01N\x01GTest Drive issued to \x01H\x01" "C%s\x01N\x01G on %s\x01N\r\n",
                  cd.callername.c_str(), when);
    logactivity(text);
    if (fileexists("testdrv.ext")) {
        showfile("testdrv.ext");
        pausekey();
    }
    sendstr("\x01N\x01W");
    // The same line as the normal quit's: the log shows where the test drive ended.
    ctimetext(nowsecs(), when);
    std::snprintf(text, sizeof text, "~ User: %s exited Kivado on %s\n", cd.callername.c_str(), when);
    logactivity(text);
    door.adjusted = true;
    releaseends();
}
