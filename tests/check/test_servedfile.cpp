// served.txt as sysops write it: one table of files, each with the IDs it lists (and
// their lines) and the warnings it gets; every file read whole, in two pieces split at
// every byte, and a byte at a time, which must all give the same.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "redeem/servedfile.h"

namespace {

// ASCII text as UTF-16, little- or big-endian, with or without its byte-order mark.
std::string utf16(const std::string& text, bool little, bool mark) {
    std::string out;
    if (mark) out += little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : text) {
        out += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

// The IDs with their lines, "1000001@1 2500002@2".
std::string idsof(const ServedList& l) {
    std::string out;
    for (const ServedId& s : l.ids) out += (out.empty() ? "" : " ") + s.id + "@" + std::to_string(s.line);
    return out;
}

struct Warned {
    long line;
    std::string text;  // a part of the warning's text
};

struct ServedCase {
    const char* what;
    std::string bytes;
    const char* ids;
    std::vector<Warned> warnings;
};

std::vector<ServedCase> cases() {
    const std::string bad = "\"1500004,done\" is no ID: a blank must follow the ID before any note; write "
                            "\"1500004 done\"";
    return {
        {"LF line ends", "1000001\n2500002\n", "1000001@1 2500002@2", {}},
        {"CR LF line ends", "1000001\r\n2500002\r\n", "1000001@1 2500002@2", {}},
        {"CR alone", "1000001\r2500002\r", "1000001@1 2500002@2", {}},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" "1000001\r\n2500002\r\n", "1000001@1 2500002@2", {}},
        {"only a byte-order mark", "\xEF\xBB\xBF", "", {}},
        {"an empty file", "", "", {}},
        {"blanks and tabs around, blank lines", "  1000001  \n\t2500002\t\n\n   \n\t\n3\n", "1000001@1 2500002@2 3@6", {}},
        {"notes after a blank or tab", "1000001 served 3 Jan\n2500002\tby phone, 4 Jan\n", "1000001@1 2500002@2", {}},
        {"comments", "# served by hand\n  # indented\n#1000009\n1000001\n", "1000001@4", {}},
        {"a last line without its end", "1000001\n2500002", "1000001@1 2500002@2", {}},
        {"leading zeros make another ID", "0123\n123\n0123\n", "0123@1 123@2", {}},
        {"one to seven digits", "1\n1234567\n", "1@1 1234567@2", {}},
        {"eight digits", "12345678\n1000001\n", "1000001@2",
         {{1, "\"12345678\" starts with a number of 8 digits, and an ID has 1 to 7, as a caller types it"}}},
        {"a comma after the ID", "1500004,done\r\n", "", {{1, bad}}},
        {"the ID after a word", "ID 2500005 served\n", "",
         {{1, "\"ID 2500005 served\" does not start with an ID: put the ID first, then a blank and any note, as in "
              "\"2500005 served\""}}},
        {"a sign before the ID", "-1500004\n", "", {{1, "does not start with an ID: put the ID first, then a blank and "
                                                        "any note, as in \"1500004\""}}},
        {"a full stop after the ID", "1500004.\n", "", {{1, "write \"1500004\""}}},
        {"a no-break space after the ID", "1500004\xC2\xA0" "done\n", "",
         {{1, "\"1500004\\xc2\\xa0done\" is no ID: a blank must follow the ID before any note; write \"1500004 done\""}}},
        {"no ID at all", "done\n1000001\n", "1000001@2",
         {{1, "\"done\" holds no ID: write one ID a line (1 to 7 digits), any note after a blank, or # at the start of "
              "a comment line"}}},
        {"a byte-order mark further down", "1000001\n\xEF\xBB\xBF" "2500002\n", "1000001@1",
         {{2, "does not start with an ID: put the ID first, then a blank and any note, as in \"2500002\""}}},
        {"a Ctrl-Z at the end", "1000001\r\n\x1A", "1000001@1", {}},
        {"a Ctrl-Z at the end of the last line", "1000001\x1A", "1000001@1", {}},
        {"a Ctrl-Z with lines after it", "1000001\r\n\x1A" "2500002\r\n", "1000001@1",
         {{2, "a Ctrl-Z (a DOS end of file) ends the file here, and the lines after it are not read: remove it"}}},
        {"UTF-16 little-endian with its mark", utf16("1000001\r\n2500002 note\r\n", true, true), "1000001@1 2500002@2",
         {{0, "saved as UTF-16 (Unicode) text: save it as plain text (ASCII or UTF-8); its IDs are read all the same"}}},
        {"UTF-16 big-endian with its mark", utf16("1000001\r\n2500002\r\n", false, true), "1000001@1 2500002@2",
         {{0, "saved as UTF-16"}}},
        {"UTF-16 little-endian without a mark", utf16("1000001\n2500002\n", true, false), "1000001@1 2500002@2",
         {{0, "saved as UTF-16"}}},
        {"UTF-16 with a bad line", utf16("1500004,done\r\n1000001\r\n", true, true), "1000001@2",
         {{0, "saved as UTF-16"}, {1, bad}}},
        {"UTF-16 with a non-ASCII note and an odd last byte",
         utf16("1000001 M", true, true) + std::string("\xFC\0", 2) + utf16("ller\n2", true, false) + "\x33",
         "1000001@1 2@2", {{0, "saved as UTF-16"}}},
        {"binary bytes", std::string("\0\xFF\x10garbage\n1000001\n", 19), "1000001@2",
         {{1, "\"\\x00\\xff\\x10garbage\" holds no ID"}}},
        {"a very long number", std::string(100000, '9') + "\n1000001\n", "1000001@2",
         {{1, "starts with a number of 256 or more digits"}}},
        {"a very long note", "1000001 " + std::string(100000, 'x') + "\n2500002\n", "1000001@1 2500002@2", {}},
        {"a very long line of words", std::string(100000, 'x') + "\n2500002\n", "2500002@2",
         {{1, std::string("\"") + std::string(60, 'x') + "...\" holds no ID"}}},
    };
}

void expectwarnings(const ServedList& got, const std::vector<Warned>& want) {
    ASSERT_EQ(got.warnings.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got.warnings[i].line, want[i].line) << got.warnings[i].text;
        EXPECT_NE(got.warnings[i].text.find(want[i].text), std::string::npos) << got.warnings[i].text;
    }
}

bool same(const ServedList& a, const ServedList& b) {
    if (idsof(a) != idsof(b) || a.warnings.size() != b.warnings.size() || a.lines != b.lines ||
        a.warningsnotkept != b.warningsnotkept)
        return false;
    for (size_t i = 0; i < a.warnings.size(); i++) {
        if (a.warnings[i].line != b.warnings[i].line || a.warnings[i].text != b.warnings[i].text) return false;
    }
    return true;
}

TEST(ServedFile, ReadsTheFilesSysopsWrite) {
    for (const ServedCase& c : cases()) {
        SCOPED_TRACE(c.what);
        ServedList got = parseserved(c.bytes);
        EXPECT_EQ(idsof(got), c.ids);
        expectwarnings(got, c.warnings);
        EXPECT_EQ(got.warningsnotkept, 0);
    }
}

TEST(ServedFile, GivesTheSameInPiecesOfAnySize) {
    for (const ServedCase& c : cases()) {
        SCOPED_TRACE(c.what);
        ServedList whole = parseserved(c.bytes);
        // Split at every byte of the short files, and at a spread of places in the long.
        size_t step = c.bytes.size() > 2000 ? 997 : 1;
        for (size_t at = 0; at <= c.bytes.size(); at += step) {
            ServedReader r;
            servedbytes(r, c.bytes.data(), at);
            servedbytes(r, c.bytes.data() + at, c.bytes.size() - at);
            servedend(r);
            ASSERT_TRUE(same(r.list, whole)) << "split at " << at;
        }
        if (c.bytes.size() > 2000) continue;
        ServedReader r;
        for (char b : c.bytes) servedbytes(r, &b, 1);
        servedend(r);
        EXPECT_TRUE(same(r.list, whole)) << "a byte at a time";
    }
}

TEST(ServedFile, KeepsTheFirstWarningsAndCountsTheRest) {
    std::string bytes;
    for (int i = 0; i < 25; i++) bytes += "served " + std::to_string(1000001 + i) + "!\n";
    bytes += "1000001\n";
    ServedList got = parseserved(bytes);
    EXPECT_EQ(idsof(got), "1000001@26");
    ASSERT_EQ(got.warnings.size(), kServedWarningsKept);
    EXPECT_EQ(got.warnings.front().line, 1);
    EXPECT_EQ(got.warnings.back().line, 10);
    EXPECT_EQ(got.warningsnotkept, 15);
    EXPECT_EQ(got.lines, 26);
}

}  // namespace
