// The door's start-up, the command line, the banner and the main loop.
//   - doormain: the start-up steps in order, then the loop, then the shutdown.
//   - parseoption, the usage text and showbanner.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/startup.h"

#include "bbs/calldata.h"
#include "term/doorexit.h"
#include "bbs/messages.h"
#include "bbs/nodes.h"
#include "bbs/nopen.h"
#include "door/config.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "app/menus.h"
#include "redeem/outcome.h"
#include "sysop/profitfile.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "term/display.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

const char* const usage[] = {
    "\x01H\x01Rusage: kivado <Alternate ID Amount$> [debug][nolog]\x01N\n",
    "\x01H\x01R       Alternate ID Amount$ is a number between 1-999, without a $\x01N\n",
    "\x01H\x01Roptions: debug   prints info on the screen to help find problems.\x01N\n",
    "\x01H\x01R         nolog   turns off the Activity Log reporting.\x01N\n",
    "\x01H\x01R         nosysop turns off the Activity Log reporting for sysop level users.\x01N\n",
    "\x01H\x01R         hacker  turns on checking for users trying to hack valid IDs.\x01N\n",
    "\x01H\x01YOrder of the options is very important!!\x01N\n",
};

// For a sysop at a shell prompt; the BBS never passes these words.
const char* const helptext =
    "usage: kivado AMOUNT [DEBUG] [NOLOG] [NOSYSOP] [HACKER] [BYHAND]\n"
    "       kivado --help | --version\n"
    "  AMOUNT   the alternate ID tier's price in whole dollars, 1 to 999, without a $\n"
    "  DEBUG    show the values the door reads and computes on the caller's screen\n"
    "  NOLOG    write nothing to activity.log\n"
    "  NOSYSOP  write nothing to activity.log while a caller of sysop level is on\n"
    "  HACKER   warn before ID entry and lock out a caller who enters an invalid ID\n"
    "  BYHAND   the sysop serves by hand a caller whose ID was taken and who was not\n"
    "           served; without it the door records the debt in owed.dat and serves\n"
    "           it at that caller's next call\n"
    "The option words follow the amount, in any order and any case.\n"
    "SBBSNODE must name the node directory, where the BBS writes XTRN.DAT; the door\n"
    "runs in its own directory and talks to the caller on standard input and output.\n";

// --help and --version: the text on stdout, exit code 0. A failed write is exit code 2,
// like any other that cannot do what it was asked.
void answerwords(int argc, char** argv) {
    if (argc != 2) return;
    const char* text = nullptr;
    if (std::strcmp(argv[1], "--help") == 0) text = helptext;
    if (std::strcmp(argv[1], "--version") == 0) text = "kivado " KIVADO_VERSION "\n";
    if (!text) return;
    if (!writestd(1, text)) {
        setupfaultonly("cannot write to standard output");
        doorexit(2);
    }
    doorexit(0);
}

// The caller's line is a terminal, a pipe or a socket. Anything else (the BBS gives
// /dev/null when the door's I/O method is not Standard) is no line at all: the door says
// so to the sysop and ends before it writes a byte.
void checkstdio() {
    const char* in = notaline(0);
    const char* out = notaline(1);
    if (!in && !out) return;
    const char* fix = "not the caller's line: set the door's I/O Method to Standard in SCFG";
    if (in && out && std::strcmp(in, out) == 0) {
        setupfaultonly("standard input and output are %s, %s", in, fix);
    } else if (in) {
        setupfaultonly("standard input is %s, %s", in, fix);
    } else {
        setupfaultonly("standard output is %s, %s", out, fix);
    }
    doorexit(1);
}

bool endsinseparator(const char* path) {
    size_t n = std::strlen(path);
    return n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/');
}

// SBBSNODE into nodepath, with its final separator. A value that does not fit is
// refused: a cut path would name some other directory.
void setnodepath(const char* value) {
    size_t need = std::strlen(value) + (endsinseparator(value) ? 0 : 1);
    if (need > decltype(cd.nodepath)::capacity) {
        setupfault("SBBSNODE is too long (%zu characters, at most %zu): the BBS's node directories need a shorter path",
                   need, decltype(cd.nodepath)::capacity);
        sendplain("\nSBBSNODE is too long (%zu characters, at most %zu)\n", need,
                  decltype(cd.nodepath)::capacity);
        doorexit(0);
    }
    cd.nodepath.set(value);
    if (!endsinseparator(value)) cd.nodepath.append("\\");
}

// A log line or notice, formatted into a buffer that lives until the next call.
const char* fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
const char* fmt(const char* f, ...) {
    static char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// The ctime text of the current time, with its line feed.
const char* now() {
    static char text[26];
    ctimetext(nowsecs(), text);
    return text;
}

[[noreturn]] void showusage() {
    setupfault("no alternate ID amount on the command line: the door's Command Line in SCFG should read ./kivado 15");
    for (const char* line : usage) sendstr(line);
    conreadbyte();
    doorexit(1);
}

void readcommandline(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        for (char* p = argv[i]; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    door.altamount = static_cast<int16_t>(std::strtol(argv[1], nullptr, 10));
    door.alttext.fmt("$%d", door.altamount);
    for (int i = 2; i < argc; i++) parseoption(argv[i]);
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

}  // namespace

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
    if (std::strcmp(up, "BYHAND") == 0) door.byhand = true;
}

void registerhandlers() {
    sethotkeys({sendnodemsg, [] { listnodes(true); }});
    setdisplayopen([](const char* name, DisplayLines& lines) { return openquiet(name, FA_READ, "NOPEN", lines); });
}

[[noreturn]] void doormain(int argc, char** argv) {
    registerhandlers();  // before any wait for a key or screen: the hot keys work everywhere
    answerwords(argc, argv);
    checkstdio();  // before guardstdio, which would put /dev/null on a closed one
    guardstdio();
    kbinit();
    coninit();
    door.tiertext.set("$00");
    clearscreen();
    const char* node = envvalue("SBBSNODE");
    if (!node) {
        setupfault("not started by the BBS: SBBSNODE is not set (the BBS sets it to the node directory)");
        sendplain("\nSBBSNODE environment variable must be set\n");
        doorexit(0);
    }
    setnodepath(node);
    if (argc < 2) showusage();
    loaddropfile();
    checkcarrier();
    menu.hasbenefits = fileexists("benefits.zol");
    menu.hasspecials = fileexists("specials.zol");
    loadconfig();
    readcommandline(argc, argv);
    char intro[] = "intro.zol";
    printfile(intro);
    pausekey();
    syncnode();  // what waits for the caller and the node; an interrupted node ends here
    checkcarrier();
    putusermsg(door.imsguser, fmt("\x01H\x01YKivado: \x01N\x01G\x01H\x01" "C%s\x01N\x01G used Kivado!\x01N\r\n",
                                  cd.callername.c_str()));
    logactivity(fmt("! User: %s entered Kivado on %s", cd.callername.c_str(), now()));
    menu.has10 = fileexists("10$code.dat");
    menu.has25 = fileexists("25$code.dat");
    menu.hasxx = fileexists("XX$code.dat");
    // Empty too: a door stopped between creating the file and writing it leaves it so.
    if (filesize("profit2.dat") < 1) createprofitifmissing();
    settledebt();  // a caller who paid at an earlier call and was not served

    door.choice = 0;
    while (door.choice != 'Q') {
        showbanner();
        showmenus();
        checktime();
        readchoice();
        checkcarrier();
        checktime();
        runchoice(door.choice);
    }
    logactivity(fmt("~ User: %s exited Kivado on %s\n", cd.callername.c_str(), now()));
    sendfmt("\n\nReturning to %s...\x01N", cd.bbsname.c_str());
    doorexit(0);
}
