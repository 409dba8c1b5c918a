// loaddropfile: XTRN.DAT into CallData, the break handler, INTRSBBS.DAT, the starting
// terminal state, NODE.DAB held open for the run, and the name length of USER\NAME.DAT.
// Every failure here ends the door with exit code 1, before the account is touched:
// without these files the door serves nobody, so each is a set-up fault, told to the
// sysop on stderr before the caller's screen says anything of it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "term/doorexit.h"
#include "platform/breaksignal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/multitasker.h"
#include "term/display.h"
#include "term/output.h"

CallData cd;

void onbreak() { cd.aborted = 1; }

void freeprognames() {
    if (!cd.prognames) return;
    for (unsigned k = 0; k < cd.progcount; k++) delete[] cd.prognames[k];
    delete[] cd.prognames;
    cd.prognames = nullptr;
    cd.progcount = 0;
}

namespace {

// One line of the drop file, fgets-style: at most 80 bytes with the line end. Lines
// past the end of the file read as empty.
struct DropReader {
    TextFile tf;
    int lines = 0;  // lines actually present so far
    char line[81];

    const char* next() {
        if (textgets(tf, line, sizeof line)) {
            lines++;
        } else {
            line[0] = 0;
        }
        return line;
    }
    const char* trimmed() {
        next();
        trimright(line);
        return line;
    }
};

long decimal(const char* s) { return std::strtol(s, nullptr, 10); }

template <size_t N>
void settext(Text<N>& field, const char* line, size_t n) {
    field.setn(line, n);
    trimright(field.data());
}

// A directory line, read whole. An absolute one is kept as written, up to the field's
// 127 characters; one that starts with "." is relative to the node directory and must
// fit with it. A directory that does not fit is refused: cut, it would name another.
void setdir(DropReader& r, Text<127>& field, int lineno, const char* what) {
    char dir[256];
    int n = textgets(r.tf, dir, sizeof dir);
    bool whole = n == 0 || dir[n - 1] == '\n' || r.tf.ended;
    if (n) {
        r.lines++;
    } else {
        dir[0] = 0;
    }
    trimright(dir);
    bool relative = dir[0] == '.';
    size_t need = std::strlen(dir) + (relative ? cd.nodepath.len() : 0);
    if (!whole || need > field.capacity) {
        setupfault("drop file %sXTRN.DAT: line %d, the %s directory%s, is longer than %zu characters: the BBS's "
                   "directories need a shorter path", cd.nodepath.c_str(), lineno, what,
                   relative ? " with the node directory before it" : "", field.capacity);
        sendplain("XTRN.DAT line %d, the %s directory%s, is longer than %zu characters\n", lineno, what,
                  relative ? " with the node directory before it" : "", field.capacity);
        doorexit(1);
    }
    field.set(relative ? cd.nodepath.c_str() : "");
    field.append(dir);
}

// The drop file, or INTRSBBS.DAT beside it, exists but will not open; or the drop file
// is not there at all, which is the BBS's settings for the door.
[[noreturn]] void cantopen(const char* path, bool dropfile) {
    int why = errno;  // the open's own reason, before anything else runs
    if (dropfile && why == ENOENT) {
        setupfault("no drop file %s: in SCFG set BBS Drop File Type to Synchronet XTRN.DAT, placed in the Node "
                   "Directory", path);
    } else {
        setupfault("cannot open %s: %s", path, std::strerror(why));
    }
    sendplain("Can't open %s\n", path);
    doorexit(1);
}

void readlines(DropReader& r) {
    settext(cd.callername, r.next(), 25);
    settext(cd.bbsname, r.next(), 40);
    settext(cd.sysopname, r.next(), 40);
    settext(cd.chatname, r.next(), 40);
    setdir(r, cd.controldir, 5, "control");
    setdir(r, cd.datadir, 6, "data");
    cd.nodecount = static_cast<uint8_t>(decimal(r.next()));
    cd.thisnode = static_cast<uint8_t>(decimal(r.next()));
    // A time-exempt caller can have more seconds than the field holds: held at its
    // largest value rather than wrapped to a few seconds.
    long seconds = decimal(r.next());
    cd.secondsleft = seconds > 65535 ? 65535 : static_cast<uint16_t>(seconds);
    char t = r.next()[0];
    cd.termflags = t == 'Y' ? 3 : t == 'M' ? 1 : 0;
    cd.screenrows = static_cast<uint8_t>(decimal(r.next()));
    r.next();  // 12: not used
    cd.seclevel = static_cast<uint8_t>(decimal(r.next()));
    for (int i = 14; i <= 16; i++) r.next();
    cd.callernum = static_cast<uint16_t>(decimal(r.next()));
    r.next();  // 18
    cd.commport = static_cast<uint8_t>(decimal(r.next()));
    for (int i = 20; i <= 30; i++) r.next();
    cd.linestatusaddr = static_cast<uint32_t>(decimal(r.next()));
    int before = r.lines;
    cd.progcount = static_cast<uint16_t>(decimal(r.next()));
    if (r.lines == before) cd.progcount = 0;  // the file ended before the count
}

void readprognames(DropReader& r) {
    uint16_t n = cd.progcount;
    if (n == 0) return;
    cd.prognames = new (std::nothrow) char*[n];
    if (!cd.prognames) {
        setupfault("out of memory reading the drop file %sXTRN.DAT", cd.nodepath.c_str());
        sendplain("Allocation error 1: %u\r\n", 4u * n);
        doorexit(1);
    }
    for (unsigned k = 0; k < n; k++) {
        const char* name = r.trimmed();
        size_t len = std::strlen(name) + 1;
        cd.prognames[k] = new (std::nothrow) char[len];
        if (!cd.prognames[k]) {
            setupfault("out of memory reading the drop file %sXTRN.DAT", cd.nodepath.c_str());
            sendplain("Allocation error 2 (%u): %u\r\n", k, static_cast<unsigned>(len));
            doorexit(1);
        }
        std::memcpy(cd.prognames[k], name, len);
    }
}

void readtail(DropReader& r) {
    for (int i = 0; i < 4; i++) r.next();  // 33+N..36+N
    int needed = 37 + cd.progcount;
    cd.expiredate = hextoul(r.trimmed());
    if (r.lines < needed) {
        // A drop file cut short would leave the caller without a name or level; the
        // BBS wrote it wrongly, and the door must not guess.
        setupfault("drop file %sXTRN.DAT has %d lines, %d needed: it is not a whole Synchronet XTRN.DAT",
                   cd.nodepath.c_str(), r.lines, needed);
        sendplain("Drop file incomplete: %d lines, %d needed\n", r.lines, needed);
        doorexit(1);
    }
    for (int i = 38; i <= 42; i++) r.next();
    int before = r.lines;
    uint16_t yf = static_cast<uint16_t>(decimal(r.next()));
    if (r.lines > before) cd.yieldflags = yf;
    r.next();  // 44+N
}

void readintrsbbs() {
    char path[256];
    std::snprintf(path, sizeof path, "%sINTRSBBS.DAT", cd.nodepath.c_str());
    if (!fileexists(path)) return;
    int fd = fileopen(path, FA_READ, Share::DenyNone, nullptr);
    if (fd < 0) cantopen(path, false);
    TextFile tf;
    textattach(tf, fd);
    char line[81] = "";
    textgets(tf, line, sizeof line);
    cd.linestatusaddr = static_cast<uint32_t>(decimal(line));
    fileclose(fd);
    fileremove(path);
}

void startterminal() {
    cd.wrapcarry[0] = 0;
    setattr(7);  // from the zero of a fresh record: sends the reset on ANSI terminals
    cd.hotkeyattr = 15;
    cd.menuattr = 2;
    cd.warnsecs = 180;
    cd.timeoutsecs = 300;
    cd.linecount = 0;
    cd.screencleared = 0;
    cd.defaultnode = 0;
    cd.aborted = 0;
}

void opennodes() {
    char path[256];
    std::snprintf(path, sizeof path, "%sNODE.DAB", cd.controldir.c_str());
    cd.nodehandle = fileopen(path, FA_RDWR, Share::DenyNone, nullptr);
    if (cd.nodehandle < 0) {
        setupfault("cannot open the BBS's node file %s: %s", path, std::strerror(errno));
        sendfmt("\r\n\aError opening %s\r\n", path);
        doorexit(1);
    }
}

void findnamelength() {
    char path[256];
    std::snprintf(path, sizeof path, "%sUSER\\NAME.DAT", cd.datadir.c_str());
    FileError e;
    OpenLines lines;  // the open's access-denied line waits until the sysop's line is out
    int fd = openquiet(path, FA_READ, "NOPEN", lines, &e);
    if (fd < 0) {
        setupfault("cannot open the BBS's user name file %s (%s)", path, openerrortext(e));
        sendopenlines(lines);
        sendplain("\r\n\aError opening %s\r\n", path);
        doorexit(1);
    }
    char buf[30] = {};
    long got = 0;
    while (got < 26) {
        long n = fileread(fd, buf + got, static_cast<size_t>(26 - got));
        if (n <= 0) break;
        got += n;
    }
    fileclose(fd);
    sendopenlines(lines);  // a collision line, once the file is let go
    cd.namefieldlen = buf[25] == '\r' ? 25 : 30;
}

}  // namespace

void loaddropfile() {
    installbreak(onbreak);
    cd.dvversion = dvquery();
    char path[256];
    std::snprintf(path, sizeof path, "%sXTRN.DAT", cd.nodepath.c_str());
    int fd = fileopen(path, FA_READ, Share::DenyNone, nullptr);
    if (fd < 0) cantopen(path, true);
    freeprognames();
    DropReader r;
    textattach(r.tf, fd);
    readlines(r);
    readprognames(r);
    readtail(r);
    fileclose(fd);
    readintrsbbs();
    cd.doorstart = nowsecs();
    startterminal();
    opennodes();
    findnamelength();
}
