// The door's start-up, the command line, the banner and the main loop.
//   - doormain: the start-up steps in order, then the loop, then the shutdown.
//   - parseoption, the usage text and showbanner.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "bbs/calldata.h"
#include "door/doorexit.h"
#include "door/doorstate.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "term/display.h"
#include "term/keys.h"
#include "term/output.h"

// Runs the door from process start to exit. doormain sets up the console and keyboard, stores the
// node directory in cd, loads the drop file, turns the command line into flags in the shared door
// object, then repeats banner, menu and prompt until door.choice is 'Q'. Failures in the set-up
// steps here leave through doorexit, so later steps can rely on the earlier ones.
DoorState door;

namespace {

// showusage prints these lines in order. The option words must match those compared in
// parseoption, so a new option needs a change in both places.
const char* const usage[] = {
    "\x01H\x01Rusage: kivado <Alternate ID Amount$> [debug][nolog]\x01N\n",
    "\x01H\x01R       Alternate ID Amount$ is a number between 1-999, without a $\x01N\n",
    "\x01H\x01Roptions: debug   prints info on the screen to help find problems.\x01N\n",
    "\x01H\x01R         nolog   turns off the Activity Log reporting.\x01N\n",
    "\x01H\x01R         nosysop turns off the Activity Log reporting for sysop level users.\x01N\n",
    "\x01H\x01R         hacker  turns on checking for users trying to hack valid IDs.\x01N\n",
    "\x01H\x01YOrder of the options is very important!!\x01N\n",
};

bool endsinseparator(const char* path) {
    // The length test keeps an empty path from reading the byte before the string.
    size_t n = std::strlen(path);
    return n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/');
}

// SBBSNODE into nodepath, with its final separator. A value that does not fit is
// refused: a cut path would name some other directory.
void setnodepath(const char* value) {
    // Counts the separator still to be added: "..\node1" is 8 characters and needs 9, while
    // "../node1/" needs just its own 9.
    size_t need = std::strlen(value) + (endsinseparator(value) ? 0 : 1);
    if (need > decltype(cd.nodepath)::capacity) {
        sendplain("\nSBBSNODE is too long (%zu characters, at most %zu)\n", need,
                  decltype(cd.nodepath)::capacity);
        doorexit(0);
    }
    cd.nodepath.set(value);
    if (!endsinseparator(value)) cd.nodepath.append("\\");
}

[[noreturn]] void showusage() {
    for (const char* line : usage) sendstr(line);
    // Holds the usage text on screen until a byte is read, then ends with code 1 rather than the 0
    // used elsewhere here.
    conreadbyte();
    doorexit(1);
}

// Needs argc of at least 2, which doormain checks first. The arguments are upper-cased in place,
// so the debug listing shows them that way.
void readcommandline(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        for (char* p = argv[i]; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    // The amount is taken from the first argument: "25" gives 25 and "$25" as its text, while a
    // word without leading digits gives 0.
    door.altamount = static_cast<int16_t>(std::strtol(argv[1], nullptr, 10));
    door.alttext.fmt("$%d", door.altamount);
    for (int i = 2; i < argc; i++) parseoption(argv[i]);
    // Tested after the whole option loop, so DEBUG works in any position after the amount.
    if (door.debug) {
        for (int i = 1; i < argc; i++) sendfmt("Argv[%d] = %s!\n", i, argv[i]);
    }
}

void showbanner() {
    clearscreen();
    sendfmt("\n\x01Y\x01HKivado 900 Door for Synchronet %s\x01N", "Version 4.10 2/Jan/1995");
    sendfmt(" \x01R\x01H(Door Kit v%s)\x01N", "2.24");
    sendstr("\n\x01M\x01HWritten by the Kivado developers\x01N");
    sendstr("\n\x01M\x01HQuestions and bug reports: ask your sysop to contact us\x01N");
}

void showmenu() {
    sendfmt("\n\x01H\x01RQ\x01N\x01G Quit to %s", cd.bbsname.c_str());
}

char readchoice() {
    LocalTime lt = localtimeof(nowsecs());
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // LocalTime months count from 1, so 1 picks "Jan".
    sendfmt("\n\n\x01N\x01G%s %s %d, %d Enter your choice : ", days[lt.weekday % 7],
            months[(lt.month - 1) % 12], lt.day, lt.year);
    char keys[] = "Q";
    return static_cast<char>(waitkeyof(keys, 0));
}

}  // namespace

// Sets flags and never clears them; an unknown word is ignored. It upper-cases its own copy, so
// callers may pass either case.
void parseoption(const char* word) {
    char up[16];
    size_t i = 0;
    for (; word[i] && i < sizeof up - 1; i++) up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
    up[i] = 0;
    if (word[i]) return;  // longer than any option word
    if (std::strcmp(up, "DEBUG") == 0) door.debug = true;
    if (std::strcmp(up, "NOLOG") == 0) door.nolog = true;
    if (std::strcmp(up, "NOSYSOP") == 0) door.nosysop = true;
    if (std::strcmp(up, "HACKER") == 0) door.hacker = true;
}

[[noreturn]] void doormain(int argc, char** argv) {
    guardstdio();
    coninit();
    kbinit();
    door.tiertext.set("$00");
    clearscreen();
    const char* node = envvalue("SBBSNODE");
    if (!node) {
        sendplain("\nSBBSNODE environment variable must be set\n");
        doorexit(0);
    }
    setnodepath(node);
    if (argc < 2) showusage();
    loaddropfile();
    checkcarrier();
    readcommandline(argc, argv);
    char intro[] = "intro.zol";
    printfile(intro);
    pausekey();
    checkcarrier();

    // Cleared so that the loop body runs at least once.
    door.choice = 0;
    while (door.choice != 'Q') {
        showbanner();
        showmenu();
        checktime();
        door.choice = readchoice();
        checkcarrier();
        // Checked again because the wait at the prompt uses up the caller's time too.
        checktime();
    }
    sendfmt("\n\nReturning to %s...\x01N", cd.bbsname.c_str());
    doorexit(0);
}
