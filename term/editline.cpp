// The line editor.
//   - editline: the start of a call, the key loop, and the ways a line ends (CR,
//     Ctrl-V centring, word wrap, an empty line in EL_EMPTYQUIT mode).
//   - the key actions: cursor moves, insert mode, deletions, Esc sequences.
//   - redrawline and stripcodes, which serve the editor.
// The cursor leaves the end of the text only on an ANSI terminal; without ANSI the
// cursor keys are ignored, so every edit there happens at the end of the line.
#include "term/editline.h"

#include <cstring>

#include "bbs/calldata.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

constexpr int kLineCap = 256;      // the working line
constexpr int16_t kMaxField = 80;  // the widest line a caller may ask for

// Key codes the editor acts on; the local keyboard's cursor keys arrive as these too.
enum : uint8_t {
    K_CODE = 0x01,      // Ctrl-A: an attribute code
    K_HOME = 0x02,      // Ctrl-B
    K_DELWORD = 0x04,   // Ctrl-D: the word right of the cursor
    K_END = 0x05,       // Ctrl-E
    K_RIGHT = 0x06,     // Ctrl-F
    K_BELL = 0x07,      // Ctrl-G
    K_BACK = 0x08,
    K_TAB = 0x09,
    K_NEXTWORD = 0x0E,  // Ctrl-N
    K_REDRAW = 0x12,    // Ctrl-R
    K_CENTRE = 0x16,    // Ctrl-V
    K_RUBWORD = 0x17,   // Ctrl-W: the word left of the cursor
    K_KILL = 0x18,      // Ctrl-X: the whole line
    K_CUT = 0x19,       // Ctrl-Y: to the end of the line
    K_ESC = 0x1B,
    K_PREVWORD = 0x1C,  // Ctrl-backslash
    K_LEFT = 0x1D,
    K_INSERT = 0x1F,
    K_DELETE = 0x7F,
};

// One call of the editor. Bytes of line beyond len are never NUL (the line starts as
// spaces), so an insert at the end of the text can send the byte under the cursor.
struct Edit {
    char line[kLineCap];
    int16_t pos;
    int16_t len;
    int16_t maxlen;
    uint16_t mode;
    bool insert;
};

bool ansi() { return cd.termflags & 1; }

bool isdigitkey(uint8_t k) { return k >= '0' && k <= '9'; }
bool isletterkey(uint8_t k) { return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z'); }

// The code letters that stripcodes keeps after a 0x01, taken case-blind.
bool iscodeletter(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return c != 0 && std::strchr("-_01234567BCGHIKLMNPRWY", c) != nullptr;
}

// Copy the first n bytes of line into the caller's text, NUL-terminated. n never
// exceeds maxlen, and the caller's buffer holds maxlen + 1 bytes.
void handover(char* text, const char* line, int16_t n) {
    std::memcpy(text, line, static_cast<size_t>(n));
    text[n] = 0;
}

// --- Start of a call ---

void startline(Edit& e, const char* text) {
    if ((e.mode & EL_FIELD) && ansi()) {
        setattr(0x1F);
        for (int16_t i = 0; i < e.maxlen; i++) sendchar(' ');
        sendfmt("\x1b[%dD", e.maxlen);
    }
    std::memset(e.line, ' ', sizeof e.line);
    int16_t n = 0;
    for (size_t i = 0; i < sizeof cd.wrapcarry && cd.wrapcarry[i] && n < e.maxlen; i++)
        e.line[n++] = cd.wrapcarry[i];
    cd.wrapcarry[0] = 0;
    if (e.mode & EL_EDIT) {
        for (const char* p = text; *p && n < e.maxlen; p++) e.line[n++] = *p;
    }
    sendrawfmt("%.*s", n, e.line);
    if ((e.mode & EL_EDIT) && !(e.mode & EL_FIELD) && ansi()) sendstr("\x1b[s\x1b[K\x1b[u");
    e.pos = e.len = n;
}

// --- Putting bytes ---

// Make room for one byte at the cursor: the text from the cursor moves one right, and
// when the line is already full its last byte falls off.
void openroom(Edit& e) {
    if (e.len < e.maxlen) e.len++;
    std::memmove(e.line + e.pos + 1, e.line + e.pos, static_cast<size_t>(e.len - e.pos - 1));
}

// Show the text that openroom moved, and come back to the cursor.
void drawmoved(const Edit& e) {
    int n = e.len - e.pos;
    sendrawfmt("%.*s", n, e.line + e.pos);
    sendrawfmt("\x1b[%dD", n);
}

// Put a byte typed by Ctrl-A, Ctrl-G or Ctrl-I at the cursor and echo it. In insert
// mode the text moves right first (drawn again only when draw is set); a byte put at
// the last place of the line ends insert mode, as there is nothing left to push.
void putbyte(Edit& e, char b, bool draw) {
    if (e.insert) {
        openroom(e);
        if (draw) drawmoved(e);
        if (e.pos == e.maxlen - 1) e.insert = false;
    }
    e.line[e.pos++] = b;
    sendchar(b);
}

char capitalised(const Edit& e, uint8_t k) {
    bool wordstart = e.pos == 0 || std::strchr(" -._", e.line[e.pos - 1]) != nullptr;
    if (wordstart && k >= 'a' && k <= 'z') return static_cast<char>(k - 32);
    if (!wordstart && k >= 'A' && k <= 'Z') return static_cast<char>(k + 32);
    return static_cast<char>(k);
}

void printable(Edit& e, uint8_t k) {
    if (e.pos >= e.maxlen) return;
    char c = (e.mode & EL_CAPWORDS) ? capitalised(e, k) : static_cast<char>(k);
    if (e.insert) {
        openroom(e);
        drawmoved(e);
        if (e.pos == e.maxlen - 1) {
            sendraw("  \b\b");
            e.insert = false;
        }
    }
    e.line[e.pos++] = c;
    sendchar(c);
}

// Ctrl-I: spaces to the next multiple of 4, at least one, never at or past maxlen.
void tab(Edit& e) {
    bool wasinsert = e.insert;  // the moved text is not drawn space by space
    if (e.pos % 4 == 0 && e.pos < e.maxlen) putbyte(e, ' ', false);
    while (e.pos < e.maxlen && e.pos % 4 != 0) putbyte(e, ' ', false);
    if (wasinsert) redrawline(e.line, e.pos, e.len, 0);
}

// --- Cursor moves (ANSI only) ---

void home(Edit& e) {
    if (e.pos == 0) return;
    sendfmt("\x1b[%dD", e.pos);
    e.pos = 0;
}

void end(Edit& e) {
    if (e.pos >= e.len) return;
    sendfmt("\x1b[%dC", e.len - e.pos);
    e.pos = e.len;
}

void right(Edit& e) {
    if (e.pos >= e.len) return;
    sendstr("\x1b[C");
    e.pos++;
}

void left(Edit& e) {
    if (e.pos == 0) return;
    sendstr("\x1b[D");
    e.pos--;
}

void nextword(Edit& e) {
    if (e.pos >= e.len) return;
    int16_t from = e.pos;
    while (e.pos < e.len && e.line[e.pos] != ' ') e.pos++;
    while (e.pos < e.len && e.line[e.pos] == ' ') e.pos++;
    sendfmt("\x1b[%dC", e.pos - from);
}

void prevword(Edit& e) {
    if (e.pos == 0) return;
    int16_t from = e.pos;
    while (e.pos > 0 && e.line[e.pos - 1] == ' ') e.pos--;
    while (e.pos > 0 && e.line[e.pos - 1] != ' ') e.pos--;
    sendfmt("\x1b[%dD", from - e.pos);
}

// Insert mode can only be switched on inside the text. Its indicator is a blinking
// shaded block at the right margin; switching off draws the line again, which clears it.
void toggleinsert(Edit& e) {
    if (e.insert) {
        e.insert = false;
        redrawline(e.line, e.pos, e.len, 0);
        return;
    }
    if (e.pos >= e.len) return;
    e.insert = true;
    sendfmt("\x1b[s\x1b[%dC", 80 - e.pos);
    uint8_t was = cd.curattr;
    setattr(static_cast<uint8_t>(cd.curattr | 0x88));
    sendchar(static_cast<char>(0xB0));
    setattr(was);
    sendstr("\x1b[u");
}

// --- Deletions ---

// Close a gap of n bytes at the cursor: the rest of the line moves left and is drawn
// again, the n columns it leaves are blanked, and the cursor comes back to pos.
void pullleft(Edit& e, int16_t n) {
    int16_t oldlen = e.len;
    for (int16_t i = e.pos; i + n < oldlen; i++) {
        e.line[i] = e.line[i + n];
        sendchar(e.line[i]);
    }
    for (int16_t i = 0; i < n; i++) sendchar(' ');
    sendfmt("\x1b[%dD", oldlen - e.pos);
    e.len = static_cast<int16_t>(oldlen - n);
}

void backspace(Edit& e) {
    if (e.pos == 0) return;
    e.pos--;
    if (e.pos == e.len - 1) {
        e.len--;
        sendstr("\b \b");
        return;
    }
    sendchar('\b');
    pullleft(e, 1);
}

void deletechar(Edit& e) {
    if (e.pos < e.len) pullleft(e, 1);
}

// Ctrl-D: the word under and right of the cursor with the spaces after it.
void deletewordright(Edit& e) {
    if (e.pos >= e.len) return;
    int16_t n = 0;
    while (e.pos + n < e.len && e.line[e.pos + n] != ' ') {
        sendchar(' ');
        n++;
    }
    while (e.pos + n < e.len && e.line[e.pos + n] == ' ') {
        sendchar(' ');
        n++;
    }
    sendfmt("\x1b[%dD", n);
    pullleft(e, n);
}

// Ctrl-W: the spaces left of the cursor and the word before them.
void deletewordleft(Edit& e) {
    if (e.pos == e.len) {
        while (e.pos > 0 && e.line[e.pos - 1] == ' ') {
            e.pos--, e.len--;
            sendstr("\b \b");
        }
        while (e.pos > 0 && e.line[e.pos - 1] != ' ') {
            e.pos--, e.len--;
            sendstr("\b \b");
        }
        return;
    }
    int16_t n = 0;
    while (e.pos > 0 && e.line[e.pos - 1] == ' ') {
        e.pos--, n++;
        sendchar('\b');
    }
    while (e.pos > 0 && e.line[e.pos - 1] != ' ') {
        e.pos--, n++;
        sendchar('\b');
    }
    pullleft(e, n);
}

// Ctrl-X: to the end of the text, then rub out every byte.
void killline(Edit& e) {
    for (; e.pos < e.len; e.pos++) sendchar(' ');
    for (int16_t i = 0; i < e.len; i++) sendstr("\b \b");
    e.pos = e.len = 0;
}

void cuttoend(Edit& e) {
    sendstr("\x1b[s\x1b[K\x1b[u");
    e.len = e.pos;
}

// --- Esc sequences (ANSI only) ---

// The last byte of a remote key sequence with no parameters, after Esc [ or Esc O:
// C and D move the cursor, H and F go home and to the end; the other letters (Up and
// Down among them) mean nothing to a single line and are dropped.
void sequenceletter(Edit& e, uint8_t k) {
    switch (k) {
        case 'C': right(e); break;
        case 'D': left(e); break;
        case 'H': home(e); break;
        case 'F': end(e); break;
        default: break;
    }
}

// Esc [ n ~ from the editing keys of a VT220-style keypad.
void sequencetilde(Edit& e, int n) {
    switch (n) {
        case 1: home(e); break;
        case 2: toggleinsert(e); break;
        case 3: deletechar(e); break;
        case 4: end(e); break;
        default: break;  // function keys and the like
    }
}

// Esc: a remote key. xterm and its kin send Esc [ for the cursor and editing keys
// (Esc [ C, Esc [ 3 ~), and Esc O for the cursor keys in application mode. A sequence
// the editor knows is acted on when `act` (an ANSI terminal, where the cursor can be
// moved); any other one ending in a letter or ~ is read whole and dropped, so none of
// its bytes lands in the text. A key that is no part of a sequence is put back.
void escape(Edit& e, bool act) {
    uint8_t k = waitkey(0);
    if (k == 'O') {
        k = waitkey(0);
        if (isletterkey(k)) {
            if (act) sequenceletter(e, k);
        } else {
            putkey(k);
        }
        return;
    }
    if (k != '[') {
        putkey(k);
        return;
    }
    // Parameters: digits separated by ';'. Only a lone first number is ever acted on;
    // with a second one (a modifier, as in Esc [ 3 ; 5 ~) the key is dropped.
    int first = 0;
    bool params = false, several = false;
    for (k = waitkey(0); isdigitkey(k) || k == ';'; k = waitkey(0)) {
        params = true;
        if (k == ';') {
            several = true;
        } else if (!several && first < 1000) {
            first = first * 10 + (k - '0');
        }
    }
    if (k == '~') {
        if (act && params && !several) sequencetilde(e, first);
    } else if (isletterkey(k)) {
        if (act && !params) sequenceletter(e, k);
    } else {
        putkey(k);
    }
}

// --- The ways a line ends ---

// CR: the line goes to the caller; codes it holds, or the insert indicator, make a
// redraw with the codes in effect. The result counts the codes stripcodes dropped.
int16_t endline(Edit& e, char* text) {
    if (e.pos > e.len) e.len = e.pos;
    handover(text, e.line, e.len);
    if (stripcodes(text) > 0 || e.insert) redrawline(text, e.pos, e.len, EL_MESSAGE);
    if (e.mode & EL_FIELD) setattr(7);
    if (!(e.mode & EL_NOCRLF)) {
        sendchar('\r');
        if (!(e.mode & EL_MESSAGE)) sendchar('\n');
    }
    return e.len;
}

// Ctrl-V: the line, centred in maxlen columns by its visible length, ends the input.
int16_t centre(Edit& e, char* text) {
    e.line[e.len] = 0;
    int16_t pad = static_cast<int16_t>((e.maxlen - visiblelen(e.line)) / 2);
    int16_t n = 0;
    while (n < pad && n < e.maxlen) text[n++] = ' ';
    for (int16_t i = 0; i < e.len && n < e.maxlen; i++) text[n++] = e.line[i];
    text[n] = 0;
    e.len = n;
    if (e.mode & EL_MESSAGE) {
        redrawline(text, e.pos, e.len, EL_MESSAGE);
    } else {
        for (int16_t i = 0; i < e.pos; i++) sendchar('\b');
        sendstr(text);
        if (e.mode & EL_FIELD) setattr(7);
    }
    sendchar('\n');
    return e.len;
}

// The line ends as it is; the key that did not fit starts the next line.
int16_t endunwrapped(Edit& e, char* text, uint8_t k) {
    cd.wrapcarry[0] = static_cast<char>(k);
    cd.wrapcarry[1] = 0;
    handover(text, e.line, e.pos);
    if (stripcodes(text) > 0) redrawline(text, e.pos, e.pos, EL_MESSAGE);
    sendchar('\n');
    return e.pos;
}

// A printable key at the end of a full line in EL_WRAP mode. The last word moves, with
// the key, into wrapcarry for the next call, unless the line is a space, which just ends
// the line, or its last space lies in the first half, when only the key is carried.
int16_t wrapline(Edit& e, char* text, uint8_t k) {
    e.line[e.pos] = 0;
    if (k == ' ') {
        handover(text, e.line, e.pos);
        if (stripcodes(text) > 0) redrawline(text, e.pos, e.pos, EL_MESSAGE);
        sendchar('\n');
        return e.pos;
    }
    int16_t i = static_cast<int16_t>(e.pos - 1);
    while (i > 0 && e.line[i] != ' ') i--;
    if (e.line[i] != ' ' || i < e.maxlen / 2) return endunwrapped(e, text, k);

    // The word after the space is at most maxlen - 1 bytes, so it and the key fit.
    size_t n = 0;
    for (int16_t j = static_cast<int16_t>(i + 1); j < e.pos && n < sizeof cd.wrapcarry - 2; j++)
        cd.wrapcarry[n++] = e.line[j];
    cd.wrapcarry[n++] = static_cast<char>(k);
    cd.wrapcarry[n] = 0;
    // The key was never echoed: n rub-outs take the word and the space before it.
    for (size_t j = 0; j < n; j++) sendstr("\b \b");
    handover(text, e.line, i);
    if (stripcodes(text) > 0) redrawline(text, i, i, e.mode);
    sendchar('\n');
    return i;
}

}  // namespace

int16_t editline(char* text, int16_t maxlen, uint16_t mode) {
    Edit e;
    e.maxlen = maxlen < 1 ? 1 : maxlen > kMaxField ? kMaxField : maxlen;
    e.mode = mode;
    e.insert = false;
    startline(e, text);
    bool message = mode & EL_MESSAGE;
    for (;;) {
        uint8_t k = waitkey(mode);
        bool a = ansi();
        switch (k) {
            case '\r': return endline(e, text);
            case K_CENTRE: return centre(e, text);
            case K_CODE:
                if (message && e.pos <= e.maxlen - 3) putbyte(e, '\x01', true);
                break;
            case K_BELL:
                if (message && e.pos < e.maxlen) putbyte(e, '\x07', false);
                break;
            case K_TAB: tab(e); break;
            case K_BACK: backspace(e); break;
            case K_DELETE:
                // Most terminals send 0x7F for Backspace: at the end of the text, where
                // Delete has nothing to take, it rubs out the byte before the cursor.
                if (e.pos < e.len) {
                    deletechar(e);
                } else {
                    backspace(e);
                }
                break;
            case K_DELWORD: deletewordright(e); break;
            case K_RUBWORD: deletewordleft(e); break;
            case K_KILL: killline(e); break;
            case K_REDRAW: redrawline(e.line, e.pos, e.len, 0); break;
            case K_HOME: if (a) home(e); break;
            case K_END: if (a) end(e); break;
            case K_RIGHT: if (a) right(e); break;
            case K_LEFT: if (a) left(e); break;
            case K_NEXTWORD: if (a) nextword(e); break;
            case K_PREVWORD: if (a) prevword(e); break;
            case K_CUT: if (a) cuttoend(e); break;
            case K_INSERT: if (a) toggleinsert(e); break;
            case K_ESC: escape(e, a); break;
            default:
                if (k < 0x20) break;  // other control keys, Ctrl-C included
                if ((mode & EL_WRAP) && e.pos == e.maxlen && !e.insert) return wrapline(e, text, k);
                printable(e, k);
                break;
        }
        if (e.pos > e.len) e.len = e.pos;
        if ((mode & EL_EMPTYQUIT) && e.len == 0) return 0;
    }
}

void redrawline(const char* text, int16_t pos, int16_t len, uint16_t flags) {
    char taken[kLineCap];
    if (len < 0) len = 0;
    if (len > kLineCap - 1) len = kLineCap - 1;
    int16_t n = 0;
    for (; n < len && text[n]; n++) taken[n] = text[n];
    for (; n < len; n++) taken[n] = ' ';
    taken[n] = 0;

    for (int16_t i = 0; i < pos; i++) sendchar('\b');
    if (flags & EL_MESSAGE) {
        sendstr(taken);
    } else {
        sendraw(taken);
    }
    if (ansi()) {
        sendstr("\x1b[s");
        sendstr("\x1b[K");
        sendstr("\x1b[u");
        if (pos < len) sendfmt("\x1b[%dD", len - pos);
        return;
    }
    // Without ANSI the cursor stands at the end of what was sent. Every caller passes a
    // len at least as wide as the line already on the screen, so blanking the columns
    // the vanished ^A codes leave, up to len, clears the old line; then back to the end.
    int16_t shown = (flags & EL_MESSAGE) ? static_cast<int16_t>(visiblelen(taken)) : len;
    for (int16_t i = shown; i < len; i++) sendchar(' ');
    for (int16_t i = shown; i < len; i++) sendchar('\b');
}

int16_t stripcodes(char* text) {
    int16_t seen = 0;
    size_t out = 0;
    for (size_t in = 0; text[in];) {
        if (text[in] != '\x01') {
            text[out++] = text[in++];
            continue;
        }
        seen++;
        if (iscodeletter(text[in + 1])) {
            text[out++] = text[in++];
            text[out++] = text[in++];
            continue;
        }
        in++;  // the 0x01 goes; the byte after it stays as ordinary text
        if (text[in]) {
            if (text[in] == '\x01') seen++;
            text[out++] = text[in++];
        }
    }
    text[out] = 0;
    return seen;
}
