// libFuzzer target for sendstr: any text with ^A codes on each kind of terminal, with
// paging on screens of any height answered by typed keys. sendstr takes its text in
// runs; it must send what sendchar and ctrlacode send byte by byte, and end in the same
// state. Also: no 0x01 ever reaches the caller, a terminal without ANSI gets no escape
// byte the text did not hold, and a monochrome one no colour other than black and white.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzkit.h"
#include "term/output.h"

namespace {

struct Start {
    uint8_t termflags, rows, attr;
    int8_t linecount;
    uint16_t linelen;
    std::string keys;
};

struct After {
    int code;
    std::string out;
    uint8_t curattr, screencleared, lineattr;
    int8_t linecount;
    std::string line;
    bool operator==(const After&) const = default;
};

After run(const Start& s, const std::string& text, bool bybyte) {
    fuzzbegin(s.termflags, s.rows);
    cd.curattr = s.attr;
    cd.linecount = s.linecount;
    cd.linelen = s.linelen;
    std::memset(cd.linebuf, 'q', cd.linelen);
    cd.lineattr = 7;
    keys(s.keys);
    After a;
    a.code = runs([&] {
        if (!bybyte) {
            sendstr(text.c_str());
            return;
        }
        for (const char* p = text.c_str(); *p && !cd.aborted;) {
            if (*p == '\x01') {
                if (!p[1]) break;
                ctrlacode(static_cast<uint8_t>(p[1]));
                p += 2;
            } else {
                sendchar(*p++);
            }
        }
    });
    a.out = takeout();
    a.curattr = cd.curattr;
    a.screencleared = cd.screencleared;
    a.linecount = cd.linecount;
    a.lineattr = cd.linelen ? cd.lineattr : 0;
    a.line.assign(cd.linebuf, cd.linelen);
    fuzzend();
    return a;
}

size_t count(const std::string& s, char c) {
    size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    static const uint8_t kinds[3] = {3, 1, 0};  // ANSI colour, ANSI monochrome, no ANSI
    Start s;
    s.termflags = kinds[in.byte() % 3];
    s.rows = in.byte() % 40;
    s.attr = in.byte();
    s.linecount = static_cast<int8_t>(in.byte() % 40);
    s.linelen = static_cast<uint16_t>(in.byte() * 2 % 513);
    s.keys = in.upto('\0');
    std::string text = in.upto('\0');

    After fast = run(s, text, false);
    After slow = run(s, text, true);
    fuzzcheck(fast == slow, "sendstr sends what sendchar and ctrlacode send");
    fuzzcheck(count(fast.out, '\x01') == 0, "no ^A byte reaches the caller");
    // (A hot key redraws the line, escape bytes of the text with it.)
    if (s.termflags == 0 && count(text, '\x1b') == 0) fuzzcheck(count(fast.out, '\x1b') == 0, "no ANSI, no escape");
    if (s.termflags == 1 && count(text, '\x1b') == 0) {
        for (size_t i = 0; (i = fast.out.find("\x1b[", i)) != std::string::npos; i++) {
            std::string seq = fast.out.substr(i, 5);
            bool colour = seq.size() == 5 && (seq[2] == '3' || seq[2] == '4') && seq[4] == 'm';
            fuzzcheck(!colour || seq[3] == '0' || seq[3] == '7', "monochrome: black and white only");
        }
    }
    return 0;
}
