// Output, attribute codes and screen control.
//   - sendchar: the one way a byte reaches the caller; keeps the line copy and pages.
//   - sendstr/sendraw/sendfmt: texts with and without ^A codes.
//   - setattr/ctrlacode: PC attributes to ANSI sequences, only what changes.
//   - clearscreen/pausekey.
// Bytes are queued by the console and written when a top-level output call ends or
// the door waits; a write that failed ends the call through the carrier check.
// sendstr does not take a text byte by byte: the bytes that sendchar would only store
// in the line copy (ordinary text, and the escape sequences of the ^A colour codes)
// are stored there a stretch at a time and queued from there once per line. Only the
// bytes that count lines or page (LF, form feed, backspace), and the ^A codes that
// clear or pause, go through sendchar and ctrlacode.
#include "term/output.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "platform/console.h"
#include "term/keys.h"

namespace {

int depth = 0;  // nesting of output calls and batches; the outermost one flushes

using OutCall = OutputBatch;

bool ansi() { return cd.termflags & 1; }

// A screen of 0 or 1 rows has no page to fill (1 row would pause before every byte):
// paging is off there, as for a window that scrolls.
// No page pauses once the door is saying its last words: nobody is there to answer.
bool pagingon() { return cd.screenrows >= 2 && !cd.ending; }

// The pause is due once the page is full. Only an LF fills it, but a count set from
// outside can make it due before any byte, which then takes the byte-by-byte way.
bool pagedue() {
    return pagingon() && cd.linecount == static_cast<int8_t>(cd.screenrows - 1);
}

const char* const fgseq[8] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                              "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m"};
const char* const bgseq[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                              "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

// Lengths of the attribute sequences: ESC [ digit m (reset, blink, high intensity)
// and ESC [ two digits m (the colours).
constexpr size_t kModeLen = 4;
constexpr size_t kColourLen = 5;
constexpr size_t kMaxSeq = 32;  // room for the longest: 4 + 4 + 4 + 5 + 5 bytes

// The most a ^A cursor move gives on a terminal without ANSI: 128 spaces.
const char kSpaces[] =
    "                                                                "
    "                                                                ";
static_assert(sizeof kSpaces == 129);

// The bytes that end a run in a text: the end of the text, a ^A code, and those that
// sendchar does more with than store (LF, form feed, backspace).
struct RunStops {
    bool stop[256] = {};
    constexpr RunStops() {
        stop[0] = stop[0x01] = stop[static_cast<unsigned char>('\n')] = true;
        stop[static_cast<unsigned char>('\f')] = stop[static_cast<unsigned char>('\b')] = true;
    }
};
constexpr RunStops runstops;

// A run is cut at this length, so a break (which sets aborted at any moment) stops a
// text without line ends within a kilobyte, as it stops a text of lines.
constexpr size_t kMaxRun = 1024;

// The length of the run of ordinary bytes at p (p[0] is one), at most kMaxRun; end is
// the text's NUL. Eight bytes are looked at together where eight are left before it:
// every run stop is below 0x0D, and the first byte below 0x0D in a word is found
// exactly; only there is the byte itself looked up.
size_t runlength(const char* p, const char* end) {
    size_t n = 1;
    size_t left = p < end ? static_cast<size_t>(end - p) : 0;
    size_t limit = left < kMaxRun ? left : kMaxRun;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        while (n + 8 <= limit) {
            uint64_t w;
            std::memcpy(&w, p + n, 8);
            uint64_t low = (w - ones * 0x0D) & ~w & highs;  // the bytes below 0x0D, from the first
            if (low == 0) {
                n += 8;
                continue;
            }
            n += static_cast<size_t>(std::countr_zero(low)) / 8;
            if (runstops.stop[static_cast<unsigned char>(p[n])]) return n;
            n++;
        }
    }
    while (n < limit && !runstops.stop[static_cast<unsigned char>(p[n])]) n++;
    return n;
}

// The sequences that take the terminal from curattr to a, each worked out against the
// attribute as the one before leaves it; *to is the attribute they reach. None when a
// (after the monochrome mapping) is curattr already. Only for an ANSI terminal.
size_t attrbytes(uint8_t a, char* seq, uint8_t* to) {
    if (!(cd.termflags & 2)) {  // monochrome: any colour shows as white
        if (a & 0x07) a |= 0x07;
        if (a & 0x70) a |= 0x70;
        if ((a & 0x07) && (a & 0x70)) a &= 0xF8;
    }
    *to = a;
    uint8_t cur = cd.curattr;
    if (a == cur) return 0;
    // Each sequence is written where it would go and counted only when it is needed;
    // so bytes past the count may be written too (seq has room: kMaxSeq).
    bool reset = (cur & ~a & 0x88) || a == 7;  // high intensity or blink dropped, or normal
    std::memcpy(seq, "\x1b[0m", kModeLen);
    size_t n = reset ? kModeLen : 0;
    if (reset) cur = 7;
    if (a == 7) return n;
    std::memcpy(seq + n, "\x1b[5m", kModeLen);
    n += (a & ~cur & 0x80) ? kModeLen : 0;
    std::memcpy(seq + n, "\x1b[1m", kModeLen);
    n += (a & ~cur & 0x08) ? kModeLen : 0;
    std::memcpy(seq + n, fgseq[a & 0x07], kColourLen);
    n += ((a ^ cur) & 0x07) ? kColourLen : 0;
    std::memcpy(seq + n, bgseq[(a >> 4) & 0x07], kColourLen);
    n += ((a ^ cur) & 0x70) ? kColourLen : 0;
    return n;
}

// What a ^A code does. The colour letters give PC colour numbers (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 white); the background digits have an
// order of their own. An attribute code sets (curattr AND keep) OR set, and - and _
// only when curattr has one of the bits of `unless0` (0: always).
enum CodeKind : uint8_t { CK_NONE, CK_ATTR, CK_CLEAR, CK_PAUSE, CK_CURSOR };
struct CodeAction {
    uint8_t kind, keep, set, unless0;
};
struct CodeTable {
    CodeAction of[256] = {};
    constexpr void attr(char c, uint8_t keep, uint8_t set, uint8_t unless0 = 0) {
        CodeAction act = {CK_ATTR, keep, set, unless0};
        of[static_cast<unsigned char>(c)] = act;
        if (c >= 'A' && c <= 'Z') of[static_cast<unsigned char>(c + 32)] = act;  // case-blind
    }
    constexpr CodeTable() {
        const char fg[] = "KBGCRMYW";
        for (int i = 0; i < 8; i++) attr(fg[i], 0xF8, static_cast<uint8_t>(i));
        const uint8_t bg[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ^A0..^A7 to colour numbers
        for (int i = 0; i < 8; i++) attr(static_cast<char>('0' + i), 0x8F, static_cast<uint8_t>(bg[i] << 4));
        attr('H', 0xFF, 0x08);
        attr('I', 0xFF, 0x80);
        attr('N', 0x00, 0x07);
        attr('-', 0x00, 0x07, 0xF8);  // only from high, blink or a background
        attr('_', 0x00, 0x07, 0xF0);  // only from blink or a background
        of[uint8_t{'L'}] = of[uint8_t{'l'}] = {CK_CLEAR, 0, 0, 0};
        of[uint8_t{'P'}] = of[uint8_t{'p'}] = {CK_PAUSE, 0, 0, 0};
        for (int c = 0x7F; c < 256; c++) of[c] = {CK_CURSOR, 0, 0, 0};
    }
};
constexpr CodeTable codes;

// The attribute an attribute code sets from cur; -1 when it makes no setattr call.
int codeattr(const CodeAction& act, uint8_t cur) {
    if (act.unless0 && !(cur & act.unless0)) return -1;
    return (cur & act.keep) | act.set;
}

// ESC [ n C: the cursor n columns (0 to 128) to the right.
size_t cursorbytes(unsigned n, char* seq) {
    char* q = seq;
    *q++ = '\x1b';
    *q++ = '[';
    if (n >= 100) *q++ = static_cast<char>('0' + n / 100);
    if (n >= 10) *q++ = static_cast<char>('0' + n / 10 % 10);
    *q++ = static_cast<char>('0' + n % 10);
    *q++ = 'C';
    return static_cast<size_t>(q - seq);
}

// The line copy doubles as the place where a walk through a text gathers its ordinary
// bytes: they are stored there exactly as sendchar stores them, and the ones from
// `from` on are not queued yet.
struct Staged {
    uint16_t from;
};

// memcpy for the few bytes of a word or a sequence, without a call: two copies of a
// fixed size that overlap in the middle cover any length from 4 to 16.
inline void copybytes(char* to, const char* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; i++) to[i] = from[i];
    }
}

// Queue what the walk has stored and not queued.
void queuestaged(Staged& st) {
    if (cd.linelen > st.from) conputrun(cd.linebuf + st.from, cd.linelen - st.from);
    st.from = cd.linelen;
}

// The bytes of stage that reach past the line copy's end: it starts over at its first
// byte whenever it is full, and what it held is queued first.
void stagewrapping(Staged& st, const char* p, size_t n) {
    while (n > 0) {
        if (cd.linelen >= sizeof cd.linebuf) {
            queuestaged(st);
            cd.linelen = 0;
            st.from = 0;
        }
        size_t k = sizeof cd.linebuf - cd.linelen;
        if (k > n) k = n;
        std::memcpy(cd.linebuf + cd.linelen, p, k);
        cd.linelen = static_cast<uint16_t>(cd.linelen + k);
        p += k;
        n -= k;
    }
}

// Store n ordinary bytes as n calls of sendchar would, with no pause due: the line's
// first byte takes lineattr from curattr.
inline void stage(Staged& st, const char* p, size_t n) {
    if (n == 0) return;
    if (cd.linelen == 0) cd.lineattr = cd.curattr;
    if (cd.linelen + n <= sizeof cd.linebuf) {  // the usual case: it fits
        copybytes(cd.linebuf + cd.linelen, p, n);
        cd.linelen = static_cast<uint16_t>(cd.linelen + n);
    } else {
        stagewrapping(st, p, n);
    }
}

// The sequences of setattr(a), staged, and curattr moved to what they reach. Where the
// line copy has room they are written straight into it (reading them back from a
// buffer just written piece by piece would stall the copy).
void stageattr(Staged& st, uint8_t a) {
    uint8_t to;
    if (cd.linelen + kMaxSeq <= sizeof cd.linebuf) {
        size_t n = attrbytes(a, cd.linebuf + cd.linelen, &to);
        if (n > 0 && cd.linelen == 0) cd.lineattr = cd.curattr;
        cd.linelen = static_cast<uint16_t>(cd.linelen + n);
    } else {
        char seq[kMaxSeq];
        stage(st, seq, attrbytes(a, seq, &to));
    }
    cd.curattr = to;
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

static void ctrlacodebody(uint8_t code);

// The walk of sendstr: returns where it stopped, at the NUL, at the first byte not
// sent once aborted was set, or at a ^A whose code byte would be the NUL. Ordinary
// runs and the sequences of colour codes are staged; anything else queues what is
// staged first and takes the byte-by-byte way, and staging starts again after it.
static const char* sendstrbody(const char* p, const char* end) {
    Staged st{cd.linelen};
    // Staging never moves the line count, so whether a pause is due changes only on the
    // byte-by-byte way; the terminal's flags are looked at again after it too.
    bool due = pagedue();
    bool ansiterm = ansi();
    while (!cd.aborted) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!due && !runstops.stop[c]) {
            size_t n = runlength(p, end);
            stage(st, p, n);
            p += n;
            continue;
        }
        if (c == 0) break;
        if (c == 0x01) {
            uint8_t code = static_cast<uint8_t>(p[1]);
            if (!code) break;  // a lone ^A at the end is dropped
            p += 2;
            const CodeAction& act = codes.of[code];
            if (!due && act.kind != CK_CLEAR && act.kind != CK_PAUSE) {
                char seq[kMaxSeq];
                if (act.kind == CK_CURSOR && ansiterm) {
                    stage(st, seq, cursorbytes(code - 127u, seq));
                } else if (act.kind == CK_CURSOR) {
                    stage(st, kSpaces, code - 127u);  // the cursor moved by spaces
                } else if (act.kind == CK_ATTR && ansiterm) {
                    if (int a = codeattr(act, cd.curattr); a >= 0) stageattr(st, static_cast<uint8_t>(a));
                }
                continue;  // any other code does nothing, nor does colour without ANSI
            }
            queuestaged(st);
            ctrlacodebody(code);
        } else {
            queuestaged(st);
            sendcharbody(*p++);
        }
        st.from = cd.linelen;
        due = pagedue();
        ansiterm = ansi();
    }
    queuestaged(st);
    return p;
}

// A text of n ordinary bytes (an escape sequence), NUL-terminated, as sendstr sends it.
static void sendseq(const char* s, size_t n) {
    if (cd.aborted) return;
    if (pagedue()) {
        sendstrbody(s, s + n);  // its first byte pauses
        return;
    }
    Staged st{cd.linelen};
    stage(st, s, n);
    queuestaged(st);
}

void sendstr(const char* text) { sendpiece(text); }

const char* sendpiece(const char* text) {
    const char* end;
    {
        OutCall oc;
        end = sendstrbody(text, text + std::strlen(text));
    }
    outputdone();
    return end;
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
    char seq[kMaxSeq];
    uint8_t to;
    size_t n = attrbytes(a, seq, &to);
    if (to == cd.curattr) return;
    // One text for all the sequences gives the bytes that one text for each gives: none
    // holds an LF, and the abort flag only changes at a pause, which only the first
    // byte can bring (and the pause puts curattr back as it found it).
    OutCall oc;
    seq[n] = 0;
    sendseq(seq, n);
    cd.curattr = to;
}

void setattr(uint8_t a) {
    setattrbody(a);
    outputdone();
}

void resetattr() {
    if (!ansi()) return;
    {
        OutCall oc;
        sendseq("\x1b[0m", kModeLen);
        if (!cd.aborted) cd.curattr = 7;  // unless a pause it brought was cut short too
    }
    outputdone();
}

static void ctrlacodebody(uint8_t code) {
    OutCall oc;
    const CodeAction& act = codes.of[code];
    if (act.kind == CK_CURSOR) {
        unsigned n = code - 127u;
        if (ansi()) {
            char seq[kMaxSeq];
            size_t k = cursorbytes(n, seq);
            seq[k] = 0;
            sendseq(seq, k);
        } else {
            for (unsigned i = 0; i < n; i++) sendchar(' ');
        }
    } else if (act.kind == CK_ATTR) {
        if (int a = codeattr(act, cd.curattr); a >= 0) setattrbody(static_cast<uint8_t>(a));
    } else if (act.kind == CK_CLEAR) {
        clearscreen();
    } else if (act.kind == CK_PAUSE) {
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
            sendseq("\x1b[2J\x1b[H", 7);  // 2J alone leaves the cursor where it was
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
