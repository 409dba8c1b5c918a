// hackerlockout: hacker.cfg holds one 16-line account-change block (the option files'
// reading rules, no count and no notice line). It goes into MODUSER.DAT, the caller is
// told (hacker.ext or the built-in lines), the sysop gets a short message, the activity
// log its two lines, and the door ends at once with exit code -9.
#include "redeem/hacker.h"

#include <cstdio>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "platform/clock.h"
#include "redeem/moduser.h"
#include "redeem/options.h"
#include "term/display.h"
#include "term/doorexit.h"
#include "term/output.h"

[[noreturn]] void hackerlockout() {
    const char* name = "hacker.cfg";
    TextFile tf;
    int fd = ntopentext(name, NT_READ, tf);
    // Without hacker.cfg there is no change to apply: the account stays as it is.
    if (fd < 0) doorexit(0);
    readaccountblock(tf, change);
    fileclose(fd);
    change.iextexp = static_cast<int16_t>(cfgnumber(change.extexp.c_str()));
    extendexpiration(change.iextexp);
    writemoduser();

    if (fileexists("hacker.ext")) {
        char file[] = "hacker.ext";
        printfile(file);
        pausekey();
    } else {
        sendstr("\n\x01H\x01RFor security purposes you account has been limited until");
        sendfmt("\n%s can determine the problem with your invalid subscription ID.", cd.sysopname.c_str());
        sendstr("\nIf you have any questions please leave Feedback to the SysOp.\x01N\x01W\n\n");
    }
    char when[26];
    ctimetext(nowsecs(), when);
    char line[256];
    std::snprintf(line, sizeof line, "\x01H\x01YKivado: \x01N\x01GPossible ID hacking by \x01H\x01" "C%s\x01N\x01G on %s\x01N\r\n",
                  cd.callername.c_str(), when);
    putusermsg(door.imsguser, line);
    std::snprintf(line, sizeof line,
                  "\x01H\x01RH\x01H\x01Y Kivado: \x01N\x01GPossible ID hacking by \x01H\x01" "C%s\x01N\x01G on %s\x01N\r\n",
                  cd.callername.c_str(), when);
    logactivity(line);
    sendstr("\x01N\x01W");
    ctimetext(nowsecs(), when);
    std::snprintf(line, sizeof line, "~ User: %s exited Kivado on %s\n", cd.callername.c_str(), when);
    logactivity(line);
    doorexit(-9);
}
