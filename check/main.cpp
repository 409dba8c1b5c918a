// kivado-check [--html FILE] [--low N] [--amount N] [--ctrl DIR] [--tz ZONE] [DIR] (or --help, --version):
// the sysop's file checker. Lists what the door will see in the files of DIR, or writes it as one web
// page. Exit code 0: no warnings; 1: warnings; 2: it cannot run, or its listing or page was not
// written. The listing and the page give the same code for the same files and options.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/checkfiles.h"
#include "check/doorzone.h"
#include "check/figures.h"
#include "check/htmlpage.h"
#include "check/listing.h"
#include "check/pagefile.h"
#include "check/texts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

const char* const usagetext =
    "usage: kivado-check [--html FILE] [--low N] [--amount N] [--ctrl DIR] [--tz ZONE] [DIR]\n"
    "       kivado-check --help | --version\n"
    "  DIR:         the door's working directory (default: the current one)\n"
    "  --html FILE: write the web page to FILE (replaced whole) instead of the listing;\n"
    "               FILE ending in / (or a folder that exists) gets kivado.html in it, and\n"
    "               the page's folder, when missing, is made for the sysop alone (mode\n"
    "               0700, with a webctrl.ini for level 90 and Digest login)\n"
    "  --low N:     warn of a tier with fewer than N unused IDs\n"
    "  --amount N:  the alternate tier's amount in dollars (else read from the BBS's xtrn.ini)\n"
    "  --ctrl DIR:  the BBS's control directory (node.dab, xtrn.ini; else $SBBSCTRL, else ../../ctrl)\n"
    "  --tz ZONE:   the time zone the door runs in, as the BBS runs it (Europe/Berlin, or a POSIX TZ\n"
    "               text such as CET-1CEST,M3.5.0,M10.5.0/3); else the BBS's own zone when the BBS\n"
    "               runs the check, else told from zolp_log.txt's last entry and when it was written\n";

// One line on stderr, in one write so that a reader of the pipe gets it whole. The BBS,
// which runs the check as a timed event (SBBSNODE set), logs each line under the
// program's name itself; run by hand or from cron, the line names the program.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char* format, ...) {
    const char* node = envvalue("SBBSNODE");
    std::string line = node == nullptr || *node == 0 ? "kivado-check: " : "";
    va_list ap;
    va_start(ap, format);
    line += vfmtstring(format, ap);
    va_end(ap);
    writestd(2, (line + "\n").c_str());
}

// A command line it cannot take: the usage on stderr, exit code 2.
int usage() {
    std::fputs(usagetext, stderr);
    return 2;
}

// Asked for: the text on stdout, exit code 0 (2 when it cannot be written).
int answer(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        complain("cannot write to standard output");
        return 2;
    }
    return 0;
}

struct Args {
    const char* dir = ".";
    std::string html;   // empty: the text listing
    long low = -1;      // -1: no stock warnings asked for
    long amount = 0;    // 0: not given
    std::string ctrl;   // empty: not given
    std::string tz;     // the door's zone; empty: not given
};

// A whole number of 0 or more, all of the text.
bool countarg(const char* s, long& n) {
    char* end = nullptr;
    errno = 0;
    n = std::strtol(s, &end, 10);
    return *s != 0 && *end == 0 && errno == 0 && n >= 0;
}

bool parseargs(int argc, char** argv, Args& a) {
    bool dirgiven = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--html") == 0 && i + 1 < argc && argv[i + 1][0] != 0) {
            a.html = argv[++i];
        } else if (std::strcmp(argv[i], "--low") == 0 && i + 1 < argc) {
            if (!countarg(argv[++i], a.low)) return false;
        } else if (std::strcmp(argv[i], "--amount") == 0 && i + 1 < argc) {
            if (!countarg(argv[++i], a.amount) || a.amount < 1 || a.amount > 32767) return false;
        } else if (std::strcmp(argv[i], "--ctrl") == 0 && i + 1 < argc && argv[i + 1][0] != 0) {
            a.ctrl = argv[++i];
        } else if (std::strcmp(argv[i], "--tz") == 0 && i + 1 < argc) {
            a.tz = argv[++i];
            std::string why;
            if (!parsezone(a.tz, why)) {
                complain("--tz: %s", why.c_str());
                return false;
            }
        } else if (argv[i][0] != '-' && !dirgiven) {
            a.dir = argv[i];
            dirgiven = true;
        } else {
            return false;
        }
    }
    return true;
}

// A path as given, made absolute: the check runs inside the door's directory, and a
// relative FILE or --ctrl DIR means one relative to where kivado-check was started.
bool absolutepath(std::string& path) {
    if (path[0] == '/') return true;
    char cwd[4096];
    if (!workingdirectory(cwd, sizeof cwd)) return false;
    path = std::string(cwd) + "/" + path;
    return true;
}

// Enter the door's directory: the door's readers open their files by name in the
// working directory, as the door does. The directory must also list, since the door
// finds its files by name without regard to case.
bool enterdir(const char* dir) { return enterdirectory(dir); }

// The exit code of a check, whether listed or written as a page: 2 when it could not
// run, 1 with warnings, 0 without.
int checkexit(bool ran, const Figures& f) {
    if (!ran) return 2;
    return f.warnings == 0 ? 0 : 1;  // those counted under their kind too
}

// The page from the report and its figures; 2 when it cannot be written.
int writehtml(const CheckReport& r, const Args& a, uint32_t now) {
    PageExtras x;
    x.now = doornow(r.zone, now);
    x.low = a.low;
    Figures f = checkfigures(r, x.now, a.low);
    char cwd[4096];
    x.dir = workingdirectory(cwd, sizeof cwd) ? std::string(cwd) : r.dir;
    char when[26];
    ctimetext(now, when);
    when[24] = 0;  // the ctime text without its line end
    x.generated = when;
    std::string why;
    if (!pagefolder(a.html, why) || !writepage(a.html, htmlpage(r, f, x), why)) {
        complain("the page is not written (the old one stays): %s", why.c_str());
        return 2;
    }
    return checkexit(true, f);
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return answer(usagetext);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return answer("kivado-check " KIVADO_VERSION "\n");
    if (!parseargs(argc, argv, a)) return usage();
    for (std::string* path : {&a.html, &a.ctrl}) {
        if (!path->empty() && !absolutepath(*path)) {
            complain("cannot tell the current directory for %s", path->c_str());
            return 2;
        }
    }
    if (!a.html.empty()) a.html = pagefile(a.html);
    CheckReport r;
    r.dir = a.dir;
    r.bbs.ctrldir = a.ctrl;
    if (a.amount > 0) {
        r.bbs.altamount = static_cast<int>(a.amount);
        r.bbs.altamountfrom = "--amount";
    }
    if (!enterdir(r.dir.c_str())) {
        complain("cannot enter the directory %s", r.dir.c_str());
        return 2;
    }
    bool ran = checkfiles(r, CheckAsked{a.low, !a.html.empty(), a.tz});
    uint32_t now = nowsecs();  // when the check was made: this month, the last 30 days, by the door's clock
    if (!a.html.empty()) {
        if (ran) return writehtml(r, a, now);
        complain("%s: cannot check: %s; the page is not written", r.dir.c_str(), r.fatal.c_str());
        return 2;
    }
    // The door's zone is found only once the check runs.
    Figures f = checkfigures(r, ran ? doornow(r.zone, now) : localtimeof(now), a.low);
    printreport(r, f, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        complain("cannot write the listing");
        return 2;
    }
    return checkexit(ran, f);
}
