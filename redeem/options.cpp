// pickoption: the tier's option file (or kivado.cfg), the numbered menu of its
// descriptions, the caller's number, and the chosen 17-line block loaded into the
// account change. The file stays open while the caller picks, and is closed after.
#include "redeem/options.h"

#include <cstdio>
#include <cstdlib>

#include "bbs/calldata.h"
#include "term/doorexit.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "redeem/moduser.h"
#include "redeem/tiers.h"
#include "term/editline.h"
#include "term/keys.h"
#include "term/output.h"

long cfgnumber(const char* text) { return std::strtol(text, nullptr, 10); }

void readaccountblock(TextFile& tf, AccountChange& a, LineWatch* w) {
    cfgline(tf, a.newlevel, 4, w);
    cfgline(tf, a.extexp, 4, w);
    cfgline(tf, a.credits, 9, w);
    cfgline(tf, a.flag1, 26, w);
    cfgline(tf, a.flag2, 26, w);
    cfgline(tf, a.flag3, 26, w);
    cfgline(tf, a.flag4, 26, w);
    cfgline(tf, a.exemptions, 26, w);
    cfgline(tf, a.restrictions, 26, w);
    cfgline(tf, a.addmin, 4, w);
    cfgline(tf, a.flag1r, 26, w);
    cfgline(tf, a.flag2r, 26, w);
    cfgline(tf, a.flag3r, 26, w);
    cfgline(tf, a.flag4r, 26, w);
    cfgline(tf, a.exemptr, 26, w);
    cfgline(tf, a.restrictr, 26, w);
}

bool readoptionhead(TextFile& tf, int16_t& count, LineWatch* watch) {
    Text<14> first;
    Text<4> countline;
    cfgline(tf, first, 14, watch);
    bool got = cfgline(tf, countline, 4, watch);
    count = static_cast<int16_t>(cfgnumber(countline.c_str()));
    return got;
}

bool readdescription(TextFile& tf, Text<70>& description, LineWatch* watch) {
    return cfgline(tf, description, 70, watch);
}

void readoptionblock(TextFile& tf, AccountChange& a, Text<9>& smsguser, LineWatch* watch) {
    readaccountblock(tf, a, watch);
    cfgline(tf, smsguser, 9, watch);
}

void setoptionnumbers(AccountChange& a) {
    a.inewlevel = static_cast<int16_t>(cfgnumber(a.newlevel.c_str()));
    a.lcredits = static_cast<int32_t>(cfgnumber(a.credits.c_str()));
    a.iextexp = static_cast<int16_t>(cfgnumber(a.extexp.c_str()));
    a.iaddmin = static_cast<int16_t>(cfgnumber(a.addmin.c_str()));
}

namespace {

// The user who gets the door's notices, from the last line of an option block. It
// keeps its value across calls like every other field.
Text<9> smsguser;

// The caller's number, or 0 when the wait was ended (the line went, the caller left
// or the time ran out) while the redemption holds the door's end.
int askchoice(int16_t count) {
    sendstr("\n");
    int choice = 0;
    while (choice < 1 || choice > count) {
        checkcarrier();
        if (endheld()) return 0;
        sendstr("\x01N\x01GNumber #\x01N\x01G");
        char answer[3] = "";
        editline(answer, 2, 0x44);
        cutlineend(answer);
        if (endheld()) return 0;
        choice = static_cast<int>(cfgnumber(answer));
    }
    return choice;
}

void showdebug() {
    const AccountChange& a = change;
    sendfmt("newlevel       = %s.\n", a.newlevel.c_str());
    sendfmt("days to extend = %s.\n", a.extexp.c_str());
    sendfmt("credits to add = %s.\n", a.credits.c_str());
    sendfmt("flag1          = %s.\n", a.flag1.c_str());
    sendfmt("flag2          = %s.\n", a.flag2.c_str());
    sendfmt("flag3          = %s.\n", a.flag3.c_str());
    sendfmt("flag4          = %s.\n", a.flag4.c_str());
    sendfmt("exemptions     = %s.\n", a.exemptions.c_str());
    sendfmt("restrictions   = %s.\n", a.restrictions.c_str());
    sendfmt("minutes to add = %s.\n", a.addmin.c_str());
    sendfmt("\ninewlevel      = %d.\n", a.inewlevel);
    sendfmt("lcredits       = %ld.\n", static_cast<long>(a.lcredits));
    sendfmt("iextexp        = %d.\n", a.iextexp);
    sendfmt("iaddmin        = %d.\n", a.iaddmin);
    sendfmt("flag1r         = %s.\n", a.flag1r.c_str());
    sendfmt("flag2r         = %s.\n", a.flag2r.c_str());
    sendfmt("flag3r         = %s.\n", a.flag3r.c_str());
    sendfmt("flag4r         = %s.\n", a.flag4r.c_str());
    sendfmt("exemptr        = %s.\n", a.exemptr.c_str());
    sendfmt("restrictr      = %s.\n", a.restrictr.c_str());
    sendfmt("smsguser       = %s.\n", smsguser.c_str());
    sendfmt("imsguser       = %d.\n", door.imsguser);
}

// Open the tier's option file and read its head (the first line, then the option
// count): the descriptor, or -1 after the report when the file cannot serve, because it
// is missing or unreadable or offers no option to choose.
int openoptions(int tier, TextFile& tf, int16_t& count) {
    const char* name = tieroptionfile(tier);
    int fd = ntopentext(name, NT_READ, tf);
    if (fd < 0) return -1;
    readoptionhead(tf, count);
    if (count < 1) {
        // No option to choose: the prompt could never be answered.
        fileclose(fd);
        openfailreport("read", name);
        return -1;
    }
    return fd;
}

}  // namespace

bool optionsready(int tier) {
    TextFile tf;
    int16_t count;
    int fd = openoptions(tier, tf, count);
    if (fd < 0) return false;
    fileclose(fd);
    return true;
}

bool pickoption(int tier) {
    TextFile tf;
    int16_t count;
    int fd = openoptions(tier, tf, count);
    if (fd < 0) {
        requestend(0);
        return false;
    }

    clearscreen();
    sendstr("\n\x01H\x01YPlease choose the type of subscription to best fit your needs :\x01N\x01G\n\n");
    // A description line missing at the end of the file shows the one before it.
    Text<70> description;
    for (int i = 1; i <= count; i++) {
        readdescription(tf, description);
        if (i < 10) sendstr(" ");
        sendfmt("\x01H\x01" "C %d\x01N\x01G)  \x01H\x01M%s\x01N\x01G\n", i, description.c_str());
    }
    int choice = askchoice(count);
    if (choice == 0) {
        fileclose(fd);
        return false;
    }

    char line[128];
    std::snprintf(line, sizeof line, "* %s picked subscription option %d.\n", cd.callername.c_str(), choice);
    logactivity(line);
    door.option = static_cast<int16_t>(choice);  // the sysop's notices name it
    for (int k = 1; k <= choice; k++) {
        readoptionblock(tf, change, smsguser);
    }
    fileclose(fd);

    setoptionnumbers(change);
    // There is no user 0: an option without a notice line keeps the notices going to
    // the user who had them, instead of to a file nobody reads.
    if (uint16_t u = static_cast<uint16_t>(cfgnumber(smsguser.c_str())); u != 0) door.imsguser = u;
    if (door.debug) showdebug();
    return true;
}
