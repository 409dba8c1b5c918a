// Output, attribute codes and screen control.
//   - sendchar: the one way a byte reaches the caller; keeps the line copy and pages.
//   - sendstr/sendraw/sendfmt: texts with and without ^A codes.
//   - setattr/ctrlacode: PC attributes to ANSI sequences, only what changes.
//   - clearscreen/pausekey.
// Bytes are queued by the console and written when a top-level output call ends or
// the door waits; a write that failed ends the call through the carrier check.
#include "term/output.h"

#include <cstdarg>
#include <cstdio>

#include "bbs/calldata.h"
#include "platform/console.h"
#include "term/keys.h"

namespace {

int depth = 0;  // nesting of output calls and batches; the outermost one flushes

using OutCall = OutputBatch;

bool ansi() { return cd.termflags & 1; }

// A screen of 0 or 1 rows has no page to fill (1 row would pause before every byte):
// paging is off there, as for a window that scrolls.
bool pagingon() { return cd.screenrows >= 2; }

const char* const fgseq[8] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                              "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m"};
const char* const bgseq[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                              "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

// ^A code letters and digits to colour numbers (PC order: 0 black, 1 blue, 2 green,
// 3 cyan, 4 red, 5 magenta, 6 brown, 7 white).
int fgcolour(char c) {
    switch (c) {
        case 'K': return 0;
        case 'B': return 1;
        case 'G': return 2;
        case 'C': return 3;
        case 'R': return 4;
        case 'M': return 5;
        case 'Y': return 6;
        case 'W': return 7;
        default: return -1;
    }
}

int bgcolour(char c) {
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ^A0..^A7 to colour numbers
    return c >= '0' && c <= '7' ? map[c - '0'] : -1;
}

}  // namespace

OutputBatch::OutputBatch() { depth++; }
OutputBatch::~OutputBatch() { depth--; }

// At the end of a top-level output call: write the queue, and if the line went away
// while writing, end the call now rather than keep talking to nobody.
void outputdone() {
    if (depth > 0) return;
    conflush();
    checkcarrier();
}

static void sendcharbody(char c) {
    OutCall oc;
    conput(c);
    switch (c) {
        case '\n':
            cd.linecount++;
            cd.linelen = 0;
            cd.screencleared = 0;
            break;
        case '\f':
            cd.linecount = 0;
            cd.linelen = 0;
            cd.screencleared = 1;
            break;
        case '\b':
            if (cd.linelen > 0) cd.linelen--;
            break;
        default:
            if (cd.linelen == 0) cd.lineattr = cd.curattr;
            if (cd.linelen >= sizeof cd.linebuf) cd.linelen = 0;
            cd.linebuf[cd.linelen++] = c;
            break;
    }
    if (pagingon() && cd.linecount == static_cast<int8_t>(cd.screenrows - 1)) {
        cd.linecount = 0;
        pausekey();
    }
}

void sendchar(char c) {
    sendcharbody(c);
    outputdone();
}

static void sendstrbody(const char* text) {
    for (const char* p = text; *p && !cd.aborted; p++) {
        if (*p == '\x01') {
            if (!p[1]) break;  // a lone ^A at the end is dropped
            ctrlacode(static_cast<uint8_t>(*++p));
        } else {
            sendchar(*p);
        }
    }
}

void sendstr(const char* text) {
    {
        OutCall oc;
        sendstrbody(text);
    }
    outputdone();
}

void sendraw(const char* text) {
    {
        OutCall oc;
        for (const char* p = text; *p; p++) sendchar(*p);
    }
    outputdone();
}

void sendfmt(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    sendstr(buf);
}

void sendrawfmt(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    sendraw(buf);
}

void sendplain(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    conputs(buf);
    conflush();
}

uint16_t visiblelen(const char* text) {
    uint16_t n = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '\x01') {
            if (!p[1]) break;
            p++;
        } else {
            n++;
        }
    }
    return n;
}

static void setattrbody(uint8_t a) {
    if (!ansi()) return;
    if (!(cd.termflags & 2)) {  // monochrome: any colour shows as white
        if (a & 0x07) a |= 0x07;
        if (a & 0x70) a |= 0x70;
        if ((a & 0x07) && (a & 0x70)) a &= 0xF8;
    }
    if (a == cd.curattr) return;
    OutCall oc;
    if ((!(a & 0x08) && (cd.curattr & 0x08)) || (!(a & 0x80) && (cd.curattr & 0x80)) || a == 7) {
        sendfmt("\x1b[0m");
        cd.curattr = 7;
    }
    if (a == 7) {
        cd.curattr = 7;
        return;
    }
    if ((a & 0x80) && !(cd.curattr & 0x80)) sendfmt("\x1b[5m");
    if ((a & 0x08) && !(cd.curattr & 0x08)) sendfmt("\x1b[1m");
    if ((a & 0x07) != (cd.curattr & 0x07)) sendfmt("%s", fgseq[a & 0x07]);
    if ((a & 0x70) != (cd.curattr & 0x70)) sendfmt("%s", bgseq[(a >> 4) & 0x07]);
    cd.curattr = a;
}

void setattr(uint8_t a) {
    setattrbody(a);
    outputdone();
}

static void ctrlacodebody(uint8_t code) {
    OutCall oc;
    if (code >= 0x7F) {
        unsigned n = code - 127u;
        if (ansi()) {
            sendfmt("\x1b[%uC", n);
        } else {
            for (unsigned i = 0; i < n; i++) sendchar(' ');
        }
        return;
    }
    char c = static_cast<char>(code >= 'a' && code <= 'z' ? code - 32 : code);
    uint8_t a = cd.curattr;
    if (int fg = fgcolour(c); fg >= 0) {
        setattr(static_cast<uint8_t>((a & 0xF8) | fg));
    } else if (int bg = bgcolour(c); bg >= 0) {
        setattr(static_cast<uint8_t>((a & 0x8F) | (bg << 4)));
    } else if (c == 'H') {
        setattr(a | 0x08);
    } else if (c == 'I') {
        setattr(a | 0x80);
    } else if (c == 'N') {
        setattr(7);
    } else if (c == '-') {
        if (a & 0xF8) setattr(7);
    } else if (c == '_') {
        if (a & 0xF0) setattr(7);
    } else if (c == 'L') {
        clearscreen();
    } else if (c == 'P') {
        pausekey();
    }
}

void ctrlacode(uint8_t code) {
    ctrlacodebody(code);
    outputdone();
}

void clearscreen() {
    {
        OutCall oc;
        if (ansi()) {
            sendfmt("\x1b[2J\x1b[H");  // 2J alone leaves the cursor where it was
        } else {
            sendchar('\f');  // there is no separate local console to clear
        }
        cd.screencleared = 1;
        cd.linecount = 0;
    }
    outputdone();
}

void pausekey() {
    static const char prompt[] = "\x01_\x01r\x01h[Hit a key] ";
    uint8_t saved = cd.curattr;
    cd.linecount = 0;
    sendstr(prompt);
    uint16_t n = visiblelen(prompt);
    waitkey(0);
    {
        OutCall oc;  // the erase goes out with what follows it, not byte by byte
        for (uint16_t i = 0; i < n; i++) sendstr("\b \b");
        setattr(saved);
    }
    outputdone();
}
