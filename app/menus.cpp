// Menus and command dispatch.
//   - showmenus: kivado.mnu or the built-in caller menu, sysop.mnu or the built-in
//     sysop menu (sysop level only).
//   - choicekeys/readchoice: the date prompt and the key set for this caller and state.
//   - runchoice: one action per key.
#include "app/menus.h"

#include <cstdlib>
#include <cstring>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "redeem/identry.h"
#include "redeem/outcome.h"
#include "redeem/testdrive.h"
#include "redeem/tiers.h"
#include "sysop/editor.h"
#include "sysop/profitfile.h"
#include "sysop/report.h"
#include "sysop/stock.h"
#include "term/display.h"
#include "term/keys.h"
#include "term/output.h"

MenuState menu;

namespace {

void callermenu() {
    if (fileexists("kivado.mnu")) {
        char name[] = "kivado.mnu";
        printfile(name);
        return;
    }
    if (menu.hasbenefits) sendstr("\n\x01H\x01R" "B\x01N\x01G Benefits of Subscribing");
    sendstr("\n\x01H\x01R" "D\x01N\x01G Display Information about ZOLP 900");
    if (menu.hasspecials) sendstr("\n\x01H\x01R\x01IS\x01N\x01G Special Subscription Offers\x01N\x01G");
    if (fileexists("testdrv.dat") && !door.testdriven) sendstr("\n\x01H\x01RT\x01N\x01G Test Drive BBS");
    if (!door.adjusted) {
        if (menu.has10) sendstr("\n\x01H\x01R" "1\x01N\x01G Enter $10 Subscription ID");
        if (menu.has25) sendstr("\n\x01H\x01R" "2\x01N\x01G Enter $25 Subscription ID");
        if (menu.hasxx) sendfmt("\n\x01H\x01R" "3\x01N\x01G Enter %s Subscription ID", door.alttext.c_str());
    }
    sendfmt("\n\x01H\x01RQ\x01N\x01G Quit to %s", cd.bbsname.c_str());
}

void sysopmenu() {
    if (fileexists("sysop.mnu")) {
        char name[] = "sysop.mnu";
        printfile(name);
        return;
    }
    if (!issysop()) return;
    sendstr("\n\n\x01H\x01YSysOp Level Commands\x01N\x01G");
    if (menu.has10) sendstr("\n\x01H\x01Y[\x01N\x01G Inquire about Unused $10 ID Numbers");
    if (menu.has25) sendstr("\n\x01H\x01Y]\x01N\x01G Inquire about Unused $25 ID Numbers");
    if (menu.hasxx) sendfmt("\n\x01H\x01Y\\\x01N\x01G Inquire about Unused %s ID Numbers", door.alttext.c_str());
    sendstr("\n\x01H\x01Y,\x01N\x01G Add new $10 Subscription IDs        ");
    sendstr("\x01H\x01Y.\x01N\x01G Add new $25 Subscription IDs");
    sendfmt("\n\x01H\x01Y/\x01N\x01G Add new %s Subscription IDs        ", door.alttext.c_str());
    sendstr("\x01H\x01YP\x01N\x01G Profit Report");
    sendstr("\n\x01H\x01Y" "C\x01N\x01G Create/Recreate Profit Data File    ");
    sendstr("\x01H\x01YM\x01N\x01G Modify Profit Statistics\x01N\x01G");
    sendstr("\n\x01H\x01YL\x01N\x01G Display Validation Log File         ");
    sendstr("\x01H\x01Y" "A\x01N\x01G Display Activity Log");
    sendstr("\n\x01H\x01YZ\x01N\x01G Delete Activity Log");
}

// A display file on a clear screen, then the pause.
void showfile(const char* file) {
    char name[16];
    std::strncpy(name, file, sizeof name - 1);
    name[sizeof name - 1] = 0;
    clearscreen();
    printfile(name);
    pausekey();
}

// The log line names the view by its key and its file's title; the format stays a
// literal, so the caller's name is only ever text in it.
void loggedview(char key, const char* title, const char* file) {
    char when[26];
    ctimetext(nowsecs(), when);
    char line[128];
    std::snprintf(line, sizeof line, "%c User: %s viewed %s File on %s", key, cd.callername.c_str(), title, when);
    logactivity(line);
    showfile(file);
}

void deleteactivitylog() {
    if (askyes("\x01H\x01R\nDelete Activity Log File") && fileexists("activity.log")) {
        // Taken as a writer takes it, deny-all with the usual retries: an entry another
        // node is writing goes in whole first, and a log held through all the retries is
        // not removed under its holder.
        OpenLines lines;
        int fd = openquiet("activity.log", NT_RDWR, "NTOPEN", lines);
        bool removed = fd >= 0 && fileremove("activity.log");
        fileclose(fd);
        sendopenlines(lines);  // said once the log is let go
        if (removed) {
            sendstr("\x01H\x01RRemoved activity.log!\n\x01N\x01G");
        } else {
            sendstr("\x01H\x01R" "Error deleting activity.log!\x01N\x01G");
        }
    }
    pausekey();
}

}  // namespace

void showmenus() {
    callermenu();
    sysopmenu();
}

void choicekeys(char* out, bool hastestdrive) {
    out[0] = 0;
    if (issysop()) {
        if (door.adjusted) {
            std::strcpy(out, ",./[]\\ABCDLMPQSZ");
            return;
        }
        std::strcpy(out, ",./BCDLMPQSZA");
        if (hastestdrive) std::strcat(out, "T");
        if (menu.has10) std::strcat(out, "1");
        if (menu.has25) std::strcat(out, "2");
        if (menu.hasxx) std::strcat(out, "3");
        if (menu.has10) std::strcat(out, "[");
        if (menu.has25) std::strcat(out, "]");
        if (menu.hasxx) std::strcat(out, "\\");
        return;
    }
    if (door.adjusted) {
        std::strcpy(out, "BDQS");
        return;
    }
    if (menu.has10) std::strcat(out, "1");
    if (menu.has25) std::strcat(out, "2");
    if (menu.hasxx) std::strcat(out, "3");
    std::strcat(out, "BDQST");
}

char readchoice() {
    checktime();
    int day = static_cast<int>(std::strtol(datetext(3), nullptr, 10));
    int year = static_cast<int>(std::strtol(datetext(4), nullptr, 10));
    sendfmt("\n\n\x01N\x01G%s %s %d, %d Enter your choice : ", datetext(1), datetext(2), day, year);
    char keys[32];
    choicekeys(keys, fileexists("testdrv.dat"));
    door.choice = static_cast<char>(waitkeyof(keys, 0));
    return door.choice;
}

// Every sysop action tests the level here as well as in the key set, so a key that
// reaches runchoice by any other way still does nothing for a caller below sysop level.
void runchoice(char key) {
    switch (key) {
        case 'A':
            if (issysop()) showfile("activity.log");
            break;
        case 'B':
            if (menu.hasbenefits) loggedview('B', "Benefits", "benefits.zol");
            break;
        case 'D': loggedview('D', "Intro", "intro.zol"); break;
        case 'L':
            if (issysop()) showfile("ZOLP_LOG.TXT");
            break;
        case 'S':
            if (menu.hasspecials) loggedview('S', "Specials", "specials.zol");
            break;
        case 'Z':
            if (issysop()) deleteactivitylog();
            break;
        case '1':
        case '2':
        case '3':
            if (!door.adjusted) {
                int tier = key - '0';
                door.idresult = identry(tier);
                if (door.idresult != ID_ABANDONED) redeemoutcome(tier);
            }
            break;
        case 'C':
            if (issysop() && !askno("\nThis will wipe out your current profit2.dat file!  Continue?") &&
                !askno("\nAre you positive you want to restart your profit2.dat file?")) {
                createprofit();
            }
            break;
        case ',':
        case '.':
        case '/': {
            if (!issysop()) break;
            int tier = key == ',' ? 1 : key == '.' ? 2 : 3;
            importids(tier);
            // The import creates a missing list: the tier is offered from now on.
            bool& has = tier == 1 ? menu.has10 : tier == 2 ? menu.has25 : menu.hasxx;
            has = has || fileexists(tiercodelist(tier));
            break;
        }
        case '[':
        case ']':
        case '\\':
            if (issysop()) countunused(key == '[' ? 1 : key == ']' ? 2 : 3);
            break;
        case 'M':
            if (issysop()) profiteditor(0);
            break;
        case 'P':
            if (issysop()) profitreport();
            break;
        case 'T':
            door.testdriven = entertestdrive() == 1;
            if (door.testdriven) applytestdrive();
            break;
        default:  // Q ends the loop
            break;
    }
}
