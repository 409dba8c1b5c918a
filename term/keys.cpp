// Key input, time limits and prompts.
//   - pollkey: the put-back ring, then the keyboard; scan codes; the hot keys Ctrl-P
//     (node message) and Ctrl-U (node list), whose actions start-up hands in; Ctrl-C.
//   - waitkey: blocks in the keyboard's poll between checks, so waiting costs no CPU;
//     rings at warnsecs, ends the door at timeoutsecs, on time up or lost carrier (or,
//     while a redemption holds the door's end, takes the keys a dead line left and then
//     returns Enter at once instead).
//   - the prompts: askyes, askno, waitkeyof, asknum, hotkeymenu.
#include "term/keys.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "bbs/calldata.h"
#include "term/doorexit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/linestatus.h"
#include "platform/multitasker.h"
#include "term/output.h"

namespace {

HotKeys hotkeys = {nullptr, nullptr};

// Set by pollkey when it took a hot key: a key the caller pressed, so the wait it came
// in starts its inactivity clock over. Set after the action, whose own waits run first.
bool hotkeytaken = false;

// curattr with each saved line: what the terminal is left in once the line's bytes,
// escape sequences and all, have been drawn again from its lineattr.
uint8_t savedcurattr[4];

// The longest the wait ever blocks: a bound against a clock that is set back, since
// the deadlines are read from the wall clock.
constexpr uint64_t kLongestWaitMs = 60000;

// How long the wait may block before it has something to do: the bell, the inactivity
// limit or the end of the caller's time, whichever comes first. A key, a hang-up or a
// signal (SIGINT, SIGHUP and SIGTERM interrupt the poll) ends the block at once, so
// the door wakes only when there is work.
int untilnextcheck(uint32_t start, bool warned) {
    uint64_t next = (static_cast<uint64_t>(start) + cd.timeoutsecs) * 1000;
    if (!warned) next = std::min<uint64_t>(next, (static_cast<uint64_t>(start) + cd.warnsecs) * 1000);
    // Time is up once more seconds have passed than were left: at the second after.
    if (!issysop())
        next = std::min<uint64_t>(next, (static_cast<uint64_t>(cd.doorstart) + cd.secondsleft + 1) * 1000);
    uint64_t now = nowms();
    uint64_t ms = next > now ? next - now : 1;
    return static_cast<int>(std::min(ms, kLongestWaitMs));
}

bool isdigitkey(uint8_t k) { return k >= '0' && k <= '9'; }
bool isletterkey(uint8_t k) { return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z'); }
// Neither letter, digit, punctuation nor space.
bool iscontrolkey(uint8_t k) { return k < 0x20 || k >= 0x7F; }
// The keys a digits-only field takes besides the digits: the control bytes and 0x7F
// (Delete, or Backspace on most terminals). Bytes from 0x80 are characters of the
// caller's code page and are refused there like letters.
bool isdigitfieldkey(uint8_t k) { return isdigitkey(k) || k < 0x20 || k == 0x7F; }

// Backspace, or 0x7F, which most terminals send for it: in a number the cursor is
// always at the end, so there is nothing for a Delete to take but the digit before it.
bool isrubout(uint8_t k) { return k == '\b' || k == 0x7F; }

uint8_t scankey(uint8_t scan) {
    switch (scan) {
        case 0x47: return 0x02;  // Home
        case 0x48: return 0x1E;  // Up
        case 0x4B: return 0x1D;  // Left
        case 0x4D: return 0x06;  // Right
        case 0x4F: return 0x05;  // End
        case 0x50: return 0x0D;  // Down acts as Enter
        case 0x52: return 0x1F;  // Insert
        case 0x53: return 0x7F;  // Delete
        default: return 0;
    }
}

// Digit entry shared by waitkeyof and asknum: false when the digit is refused (a
// leading zero, or a value above max).
bool takedigit(uint8_t k, int16_t max, int& value, int& digits) {
    int d = k - '0';
    if (value * 10 + d > max || (d == 0 && digits == 0)) return false;
    value = value * 10 + d;
    digits++;
    sendchar(static_cast<char>(k));
    return true;
}

// A key for a wait while the door's end is held: on a dead line, the next of the keys
// the line left, taken as pollkey takes it; 0 when none is left, and always 0 while
// the line is up (the end was asked for by a time limit). The hot keys do not run:
// their dialogues would wait on a line nobody is on. Ctrl-U is dropped by itself;
// Ctrl-P drops what follows it as well, since that was typed into the message
// dialogue and is no answer to the road's prompts.
uint8_t keyleft() {
    if (carrierpresent()) return 0;
    kbtakeleft();
    for (;;) {
        bool inring = cd.keyring_out != cd.keyring_in;
        if (!inring && !kbhit()) return pollkey();  // 0, or 3 after a Ctrl-C
        uint8_t next = inring ? cd.keyring[cd.keyring_out] : kbpeek();
        if (next != 0x10 && next != 0x1E && next != 0x15) return pollkey();
        if (next == 0x15) {
            if (inring) cd.keyring_out = static_cast<uint16_t>((cd.keyring_out + 1) % 256);
            else kbread();
            continue;
        }
        cd.keyring_out = cd.keyring_in;
        while (kbhit()) kbread();  // nothing more is read from the dead line
        return pollkey();
    }
}

}  // namespace

void hotkeyaction(void (*action)()) {
    // Four slots: a fifth nested action overwrites the deepest slot and redraws it.
    uint8_t slot = cd.saveddepth < 4 ? cd.saveddepth : 3;
    cd.savedlineattr[slot] = cd.lineattr;
    savedcurattr[slot] = cd.curattr;
    size_t n = 0;
    for (; n < cd.linelen && n < 512 && cd.linebuf[n]; n++) cd.savedline[slot][n] = cd.linebuf[n];
    cd.savedline[slot][n] = 0;
    if (cd.saveddepth < 4) cd.saveddepth++;
    sendchar('\n');
    action();
    // A Ctrl-C inside the action (at a pause in the node list) ended the action's
    // output; the line below is drawn again and the interrupted wait goes on. What was
    // cut short may have left the terminal in a colour the door did not record, so the
    // redraw starts from normal.
    bool cut = cd.aborted;
    cd.aborted = 0;
    sendchar('\n');
    if (cut) resetattr();
    if (cd.saveddepth > 0) cd.saveddepth--;
    uint8_t d = cd.saveddepth;
    if (cd.savedline[d][0]) {
        setattr(cd.savedlineattr[d]);
        sendstr(cd.savedline[d]);
        // The line's own colour sequences have taken the terminal on from lineattr to
        // the attribute it stood in when the key came; the door must think so too, or
        // its next colour change is worked out from the wrong place (a field's blue
        // background would stay under the next prompt).
        cd.curattr = savedcurattr[d];
    } else {
        // Nothing to draw: lineattr is still the last line's, and the terminal goes back
        // to the attribute it stood in.
        setattr(savedcurattr[d]);
    }
    cd.linecount = 0;
}

void sethotkeys(const HotKeys& actions) { hotkeys = actions; }

uint8_t pollkey() {
    uint8_t k = 0;
    if (cd.keyring_out != cd.keyring_in) {
        k = cd.keyring[cd.keyring_out];
        cd.keyring_out = static_cast<uint16_t>((cd.keyring_out + 1) % 256);
    } else if (kbhit()) {
        Key key = kbread();
        if (key.ch == 0) return scankey(key.scan);
        k = key.ch;
    }
    if (k == 0x10 || k == 0x1E) {
        // Ctrl-P: a message to another node, from any prompt; not inside itself.
        if (!cd.innodemsg && hotkeys.nodemsg) {
            cd.innodemsg = 1;
            hotkeyaction(hotkeys.nodemsg);
            cd.innodemsg = 0;
        }
        hotkeytaken = true;
        return 0;
    } else if (k == 0x15) {
        // Ctrl-U: the list of nodes, this one included.
        if (hotkeys.nodelist) hotkeyaction(hotkeys.nodelist);
        hotkeytaken = true;
        return 0;
    } else if (k == 0x03) {
        cd.aborted = 1;
    } else if (cd.aborted) {
        k = 3;
    }
    if (k == 0 && cd.dvversion != 0) yieldslice();
    return k;
}

uint8_t waitkey(uint16_t mode) {
    assertnoneheld(cd.linebuf, cd.linelen);  // no other node's caller waits on this one's reading
    // The screen goes out before the first look at the keyboard: the caller reads it
    // while the door waits.
    conflush();
    cd.linecount = 0;
    cd.aborted = 0;
    bool warned = false;
    uint32_t start = nowsecs();
    // With nothing here yet, the first look at the line is the blocking poll itself
    // (one system call, not a quick look and then the poll); a key that is already
    // there still comes before any check, as it would from a quick look.
    if (cd.keyring_out == cd.keyring_in && !kbbuffered() && !endasked()) kbwait(untilnextcheck(start, warned));
    for (;;) {
        // A held end (a road finishing its files) takes the keys the dead line left,
        // then answers every wait with Enter.
        bool held = endasked();
        uint8_t k = held ? keyleft() : pollkey();
        if (k == 0 && held) {
            endanswered();
            return '\r';
        }
        uint32_t now = nowsecs();
        if (hotkeytaken) {  // a hot key is a key: the wait starts over, bell and all
            hotkeytaken = false;
            start = now;
            warned = false;
        }
        if (k == 0) {
            checktime();
            if (now - start >= cd.warnsecs && !warned) {
                sendraw("\a\a\a\a\a");
                warned = true;
            }
            checkcarrier();
            if (endasked()) continue;
        } else {
            bool skip = k == '\n' ||
                        ((mode & WK_DIGITS) && !isdigitfieldkey(k)) ||
                        ((mode & WK_LETTERS) && !isletterkey(k) && !iscontrolkey(k));
            if (!skip) return (mode & WK_UPPER) && k >= 'a' && k <= 'z' ? k - 32 : k;
            // A key this prompt does not take still shows a caller who is there: the
            // wait starts over, as after a hot key.
            start = now;
            warned = false;
        }
        if (now - start >= cd.timeoutsecs) {
            cd.ending = true;  // no page pause that would wait another 300 s
            sendstr("\r\nInactive too long.\r\n");
            requestend(0);
            endanswered();
            return '\r';
        }
        if (k == 0) kbwait(untilnextcheck(start, warned));
    }
}

void checktime() {
    if (issysop() || endasked() || cd.ending) return;
    uint32_t elapsed = nowsecs() - cd.doorstart;
    if (elapsed > cd.secondsleft) {
        // Said once, and without a page pause: the pause would wait for a key, and
        // that wait would find the time up and say it again, without end.
        cd.ending = true;
        sendstr("\x01_\n\x01r\x01hTime's up.\n");
        requestend(0);
    }
}

// The carrier is watched whatever the comm port: with stdin gone nobody can type again.
void checkcarrier() {
    if (carrierpresent()) return;
    requestend(0);
}

void yieldslice() { giveslice(); }

void putkey(uint8_t k) {
    cd.keyring[cd.keyring_in] = k;
    cd.keyring_in = static_cast<uint16_t>((cd.keyring_in + 1) % 256);
}

bool askyes(const char* question) {
    sendfmt("\x01_\x01" "b\x01h%s (Y/n) ? \x01w", question);  // split: "\x01b" is ESC
    for (;;) {
        uint8_t k = waitkey(WK_UPPER);
        if (k == 'Y' || k == '\r') {
            sendstr("Yes\r\n");
            return true;
        }
        if (k == 'N' || cd.aborted) {
            cd.aborted = 0;  // first, or a Ctrl-C would hold back its own answer
            sendstr("No\r\n");
            return false;
        }
    }
}

bool askno(const char* question) {
    sendfmt("\x01_\x01" "b\x01h%s (y/N) ? \x01w", question);
    for (;;) {
        uint8_t k = waitkey(WK_UPPER);
        if (k == 'N' || k == '\r' || cd.aborted) {
            cd.aborted = 0;
            sendstr("No\r\n");
            return true;
        }
        if (k == 'Y') {
            sendstr("Yes\r\n");
            return false;
        }
    }
}

void hotkeymenu(const char* text) {
    {
        OutputBatch batch;  // the line goes out in one write
        bool ansi = cd.termflags & 1;
        setattr(cd.menuattr);
        for (const char* p = text; *p; p++) {
            if (*p == '~' && p[1]) {
                if (!ansi) sendchar('(');
                setattr(cd.hotkeyattr);
                sendchar(*++p);
                if (!ansi) sendchar(')');
                setattr(cd.menuattr);
            } else {
                sendchar(*p);
            }
        }
        setattr(7);
    }
    outputdone();
}

uint16_t waitkeyof(char* keys, int16_t max) {
    for (char* p = keys; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    int value = 0, digits = 0;
    for (;;) {
        uint8_t k = waitkey(WK_UPPER);
        if (max != 0 && k > 0x7F) continue;
        if (k != 0 && digits == 0 && std::strchr(keys, k)) {
            sendchar(static_cast<char>(k));
            setattr(7);
            sendchar('\n');
            return k;
        }
        if (k == '\r' && max != 0) {
            setattr(7);
            sendchar('\n');
            return digits ? static_cast<uint16_t>(value | 0x8000) : 0;
        }
        if (isrubout(k) && digits > 0) {
            sendstr("\b \b");
            value /= 10;
            digits--;
            continue;
        }
        if (max == 0 || !isdigitkey(k) || !takedigit(k, max, value, digits)) continue;
        if (value * 10 > max) {
            setattr(7);
            sendchar('\n');
            return static_cast<uint16_t>(value | 0x8000);
        }
    }
}

int16_t asknum(int16_t max) {
    int value = 0, digits = 0;
    for (;;) {
        uint8_t k = waitkey(WK_UPPER);
        if (k > 0x7F) continue;
        if (k == 'Q') {
            sendchar('Q');
            sendchar('\n');
            return -1;
        }
        if (k == 3) {
            sendchar('\n');
            return -1;
        }
        if (k == '\r') {
            sendchar('\n');
            return static_cast<int16_t>(value);
        }
        if (isrubout(k) && digits > 0) {
            sendstr("\b \b");
            value /= 10;
            digits--;
        } else if (isdigitkey(k) && takedigit(k, max, value, digits) && value * 10 > max) {
            sendchar('\n');
            return static_cast<int16_t>(value);
        }
    }
}
