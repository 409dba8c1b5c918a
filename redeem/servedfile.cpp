// served.txt read piece by piece: the encoding told from the file's first bytes (a
// UTF-8 byte-order mark taken, UTF-16 decoded with one warning), then each line judged
// as it ends: an ID, a blank or comment line, or a warning that says what to write.
#include "redeem/servedfile.h"

#include "bbs/fixedtext.h"

namespace {

constexpr size_t kHead = 512;      // bytes enough to tell UTF-16 by its NULs
constexpr size_t kLineKept = 256;  // of a line, enough to judge it and show its start
constexpr size_t kShown = 60;      // of a line, what a warning shows
constexpr size_t kIdDigits = 7;    // the ID field a caller types into

enum Encoding { Untold = 0, Bytes = 1, Utf16Le = 2, Utf16Be = 3 };

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A line's text for a warning, in quotes: control and high bytes as \xNN, cut at kShown.
std::string quoted(const std::string& s, bool cut) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size() && i < kShown; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            Text<4> hex;
            hex.fmt("\\x%02x", c);
            out += hex.c_str();
        }
    }
    return out + (s.size() > kShown || cut ? "...\"" : "\"");
}

void warnline(ServedReader& r, long line, const std::string& text) {
    if (r.list.warnings.size() < kServedWarningsKept) {
        r.list.warnings.push_back({line, text});
    } else {
        r.list.warningsnotkept++;
    }
}

// A note as the sysop meant it: what follows the ID, its leading punctuation, blanks
// and other bytes that are not letters or digits dropped, its trailing blanks too.
std::string noteafter(const std::string& s, size_t from) {
    while (from < s.size() && !alnum(s[from])) from++;
    size_t to = s.size();
    while (to > from && blank(s[to - 1])) to--;
    return s.substr(from, to - from);
}

// "1500004 done", or the ID alone when there is no note.
std::string suggestion(const std::string& id, const std::string& note) {
    return "\"" + id + (note.empty() ? "" : " " + note) + "\"";
}

// A line that lists no ID as such: why, and what to write instead.
void judgebadline(ServedReader& r, long lineno) {
    const std::string& s = r.line;
    size_t k = 0;
    while (k < s.size() && digit(s[k])) k++;
    std::string shown = quoted(s, r.cut);
    if (k > kIdDigits) {
        warnline(r, lineno,
                 shown + " starts with a number of " + std::to_string(k) + (r.cut && k == s.size() ? " or more" : "") +
                     " digits, and an ID has 1 to 7, as a caller types it: write the ID the caller paid with");
        return;
    }
    if (k > 0) {
        std::string id = s.substr(0, k);
        warnline(r, lineno,
                 shown + " is no ID: a blank must follow the ID before any note; write " +
                     suggestion(id, noteafter(s, k)));
        return;
    }
    // The ID elsewhere on the line: the first number of 1 to 7 digits.
    for (size_t at = 0; at < s.size();) {
        if (!digit(s[at])) {
            at++;
            continue;
        }
        size_t end = at;
        while (end < s.size() && digit(s[end])) end++;
        if (end - at <= kIdDigits && !(r.cut && end == s.size())) {
            warnline(r, lineno,
                     shown + " does not start with an ID: put the ID first, then a blank and any note, as in " +
                         suggestion(s.substr(at, end - at), noteafter(s, end)));
            return;
        }
        at = end;
    }
    warnline(r, lineno,
             shown + " holds no ID: write one ID a line (1 to 7 digits), any note after a blank, or # at the start "
                     "of a comment line");
}

// A line has ended: an ID, a blank or comment line, or a warning.
void endline(ServedReader& r) {
    long lineno = ++r.list.lines;
    std::string& s = r.line;
    if (!r.cut) {
        while (!s.empty() && blank(s.back())) s.pop_back();
    }
    if (!s.empty() && s[0] != '#') {
        size_t k = 0;
        while (k < s.size() && digit(s[k])) k++;
        bool whole = k == s.size() && !r.cut;
        if (k >= 1 && k <= kIdDigits && (whole || (k < s.size() && blank(s[k])))) {
            std::string id = s.substr(0, k);
            if (r.seen.insert(id).second) r.list.ids.push_back({id, lineno});
        } else {
            judgebadline(r, lineno);
        }
    }
    s.clear();
    r.cut = false;
}

// One byte of the text (after any decoding).
void takebyte(ServedReader& r, char c) {
    if (r.stopped) {
        if (!blank(c) && c != '\r' && c != '\n' && c != 0x1A) r.afterstop = true;
        return;
    }
    bool wascr = r.cr;
    r.cr = false;
    if (c == '\n') {
        if (!wascr) endline(r);  // the LF of a CR LF ended nothing more
        return;
    }
    if (c == '\r') {
        endline(r);
        r.cr = true;
        return;
    }
    if (c == 0x1A) {  // a DOS end of file, as the door's text streams read it
        r.stopline = r.list.lines + 1;  // the line it is on
        if (!r.line.empty() || r.cut) endline(r);
        r.stopped = true;
        return;
    }
    if (r.line.empty() && !r.cut && blank(c)) return;
    if (r.line.size() < kLineKept) {
        r.line += c;
    } else {
        r.cut = true;
    }
}

// A UTF-16 code unit as one byte: ASCII as it is, anything else a '?'.
void takeunit(ServedReader& r, unsigned unit) { takebyte(r, unit < 0x80 ? static_cast<char>(unit) : '?'); }

void takedecoded(ServedReader& r, const char* p, size_t n) {
    if (r.encoding == Bytes) {
        for (size_t i = 0; i < n; i++) takebyte(r, p[i]);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        unsigned b = static_cast<unsigned char>(p[i]);
        if (r.half < 0) {
            r.half = static_cast<int>(b);
            continue;
        }
        unsigned first = static_cast<unsigned>(r.half);
        r.half = -1;
        takeunit(r, r.encoding == Utf16Le ? first | b << 8 : first << 8 | b);
    }
}

// The encoding from the first bytes: a byte-order mark, or the NULs that UTF-16 puts
// beside every ASCII character (at odd offsets in little-endian, even in big-endian).
void tellencoding(ServedReader& r) {
    const std::string& h = r.head;
    size_t skip = 0;
    auto at = [&](size_t i) { return static_cast<unsigned char>(h[i]); };
    if (h.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        r.encoding = Bytes;
        skip = 3;  // a Windows editor's mark, which the first ID must not begin with
    } else if (h.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
        r.encoding = Utf16Le;
        skip = 2;
    } else if (h.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
        r.encoding = Utf16Be;
        skip = 2;
    } else {
        size_t nul[2] = {0, 0}, count[2] = {0, 0};
        for (size_t i = 0; i < h.size(); i++) {
            count[i % 2]++;
            nul[i % 2] += h[i] == 0 ? 1 : 0;
        }
        auto most = [&](int k) { return count[k] > 0 && nul[k] * 4 >= count[k] * 3; };
        auto few = [&](int k) { return nul[k] * 8 <= count[k]; };
        r.encoding = h.size() >= 2 && most(1) && few(0) ? Utf16Le : h.size() >= 2 && most(0) && few(1) ? Utf16Be : Bytes;
    }
    if (r.encoding != Bytes) {
        warnline(r, 0,
                 "saved as UTF-16 (Unicode) text: save it as plain text (ASCII or UTF-8); its IDs are read all the "
                 "same");
    }
    std::string rest = h.substr(skip);
    r.head.clear();
    takedecoded(r, rest.data(), rest.size());
}

}  // namespace

void servedbytes(ServedReader& r, const char* bytes, size_t n) {
    if (r.encoding == Untold) {
        size_t take = kHead - r.head.size() < n ? kHead - r.head.size() : n;
        r.head.append(bytes, take);
        bytes += take;
        n -= take;
        if (r.head.size() < kHead) return;
        tellencoding(r);
    }
    takedecoded(r, bytes, n);
}

void servedend(ServedReader& r) {
    if (r.encoding == Untold) tellencoding(r);
    r.half = -1;  // an odd last byte of UTF-16 is no character
    if (!r.stopped && (!r.line.empty() || r.cut)) endline(r);
    if (r.afterstop) {
        warnline(r, r.stopline,
                 "a Ctrl-Z (a DOS end of file) ends the file here, and the lines after it are not read: remove it");
    }
}

ServedList parseserved(std::string_view bytes) {
    ServedReader r;
    servedbytes(r, bytes.data(), bytes.size());
    servedend(r);
    return std::move(r.list);
}
