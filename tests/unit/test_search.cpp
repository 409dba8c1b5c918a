// textfind, the code-list search: its answers against a plain model of the reading
// rules, on hand-made lists and on many random ones, with reads of every size so that
// lines fall across the read buffer's ends; and where a search that found nothing left
// off, from where a search of the list with lines appended finds what was added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "platform/files.h"
#include "platform/syscalls.h"
#include "searchmodel.h"
#include "testfiles.h"

namespace {

using searchmodel::Offsets;
using searchmodel::model;

// Reads of at most this many bytes (0: as many as asked), to move the buffer's ends.
size_t chunk = 0;
std::mt19937 chunkrng(7);
ssize_t chunkyread(int fd, void* buf, size_t n) {
    if (chunk) n = std::min(n, 1 + chunkrng() % chunk);
    return realsys.read(fd, buf, n);
}

class TextFind : public ::testing::Test {
protected:
    void SetUp() override {
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        sys.read = chunkyread;
        chunk = 0;
    }
    void TearDown() override { sys.read = realsys.read; }

    // Every match of a search started again after each one: textfind's, or (reader)
    // textgets line by line with the comparison of the debug mode.
    static Offsets search(const std::string& list, const std::string& id, int max, bool reader = false) {
        std::remove("list.dat");  // a fresh file each time: overwriting one in place waits for the disk
        spit("list.dat", list);
        int fd = fileopen("list.dat", FA_READ, Share::DenyNone, nullptr);
        EXPECT_GE(fd, 0);
        auto tf = std::make_unique<TextFile>();
        EXPECT_TRUE(textattach(*tf, fd));
        Offsets found;
        for (long at; (at = reader ? readline(*tf, id, max) : textfind(*tf, id.c_str(), max)) >= 0;) {
            found.push_back(at);
            if (found.size() > list.size() + 1) break;  // a search that does not move on
        }
        fileclose(fd);
        return found;
    }

    // A search to the end of list, then the list with more appended and searched again
    // from where the first search left off: it finds the first line the whole list holds
    // from there on, and the whole list holds no match before there that list did not.
    static void leftoff(const std::string& list, const std::string& more, const std::string& id, int max) {
        std::remove("list.dat");
        spit("list.dat", list);
        int fd = fileopen("list.dat", FA_READ, Share::DenyNone, nullptr);
        auto tf = std::make_unique<TextFile>();
        ASSERT_TRUE(textattach(*tf, fd));
        for (size_t n = 0; textfind(*tf, id.c_str(), max) >= 0 && n <= list.size(); n++) {
        }
        long left = tf->left;
        EXPECT_GE(left, 0);
        EXPECT_LE(left, static_cast<long>(list.size()));
        std::ofstream(std::string("list.dat"), std::ios::binary | std::ios::app) << more;
        Offsets before = model(list, id, max), whole = model(list + more, id, max);
        Offsets wholebefore, after;
        for (long at : whole) (at < left ? wholebefore : after).push_back(at);
        Offsets beforeleft;
        for (long at : before) if (at < left) beforeleft.push_back(at);
        EXPECT_EQ(wholebefore, beforeleft);
        EXPECT_TRUE(fileseek(fd, left) && textattach(*tf, fd));
        EXPECT_EQ(textfind(*tf, id.c_str(), max), after.empty() ? -1 : after[0]);
        fileclose(fd);
    }

    static long readline(TextFile& tf, const std::string& id, int max) {
        for (;;) {
            long at = texttell(tf);
            char line[kTextFindMax];
            int n = textgets(tf, line, max);
            if (n == 0) return -1;
            bool lineend = line[n - 1] == '\n';
            if (!lineend && tf.ended) return -1;
            size_t len = std::strlen(line);
            if (lineend && len == static_cast<size_t>(n)) len--;
            if (len == id.size() && std::memcmp(line, id.data(), len) == 0) return at;
        }
    }
};

std::string bytes(const char* s, size_t n) { return std::string(s, n); }

// The list as a failure shows it: bytes outside printable ASCII as \xNN.
std::string shown(const std::string& list) {
    std::string s;
    for (unsigned char c : list) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return s;
}

TEST_F(TextFind, ReadingRules) {
    struct Case {
        const char* name;
        std::string list;
        Offsets found;  // for the ID 2222222, lines of 23 bytes
    };
    const std::string x23(23, 'x'), id = "2222222";
    const Case cases[] = {
        {"CR LF lines", "1111111\r\n2222222\r\n3333333\r\n", {9}},
        {"LF lines, twice", "2222222\n1\n2222222\n", {0, 10}},
        {"not there", "1111111\r\n222222\r\n22222222\r\n2222222 \r\n", {}},
        {"piece of a long line", x23 + id + "\r\n", {23}},
        {"third piece of a long line", x23 + x23 + id + "\n", {46}},
        {"a byte off the piece start", "x" + x23 + id + "\r\n", {}},
        {"the ID then more of its line", id + x23 + "\r\n", {}},
        {"a NUL ends the text", bytes("2222222\0junk\r\n", 14), {0}},
        {"a NUL line before", bytes("\0\r\n2222222\r\n", 12), {3}},
        {"a CR not before an LF is kept", "2222222\r2\n2222222\r\r\n", {}},
        {"CR LF after a full piece is a line of its own", x23 + "\r\n2222222\n", {25}},
        {"last line without line end", "1\n2222222", {}},
        {"last line ending in a lone CR", "1\n2222222\r", {}},
        {"a full last piece without line end is taken", id + std::string(16, '\0'), {0}},
        {"a full piece cut by the end at its CR", id + std::string(15, '\0') + "\r", {}},
        {"Ctrl-Z ends the list", "1\r\n\x1A" "2222222\r\n", {}},
        {"Ctrl-Z cuts the line", "2222222\x1A\r\n2222222\r\n", {}},
        {"the line before a Ctrl-Z", "2222222\r\n\x1A", {0}},
        {"a full piece before a Ctrl-Z", id + std::string(16, '\0') + "\x1A", {0}},
        {"empty list", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model(c.list, id, 24), c.found);
        for (size_t size : {0, 1, 5}) {
            SCOPED_TRACE(size);
            chunk = size;
            EXPECT_EQ(search(c.list, id, 24), c.found);
        }
        // What an import appends: IDs, or first the line end of an open last line.
        for (const std::string& more : {id + "\r\n", "\r\n" + id + "\r\n", std::string("\r\n"), std::string("\n")}) {
            leftoff(c.list, more, id, 24);
        }
    }
}

// A random code list around one ID: the ID, near misses of it, pieces of long lines,
// NULs, lone CRs, Ctrl-Z and every kind of line end; now and then a list of thousands
// of lines, longer than the read buffer.
struct RandomList {
    std::mt19937& rng;

    size_t below(size_t n) { return rng() % n; }
    bool oneof(size_t n) { return below(n) == 0; }

    std::string id() {
        std::string s;
        size_t len = oneof(20) ? 0 : oneof(4) ? 1 + below(9) : 7;
        while (s.size() < len) s += oneof(12) ? "x\r"[below(2)] : static_cast<char>('0' + below(3));
        return s;
    }

    std::string junk(size_t n) {
        static const char kBytes[] = "0123456789xx\0\r\n\x1A";
        std::string s;
        while (s.size() < n) s += kBytes[below(oneof(4) ? sizeof kBytes - 1 : 12)];
        return s;
    }

    std::string line(const std::string& id, int room) {
        std::string s;
        switch (below(6)) {
            case 0: s = id; break;
            case 1: s = std::string(static_cast<size_t>(room) * (1 + below(3)) + below(3) - 1, 'x') + id; break;
            case 2: s = id.substr(0, id.size() - (id.empty() ? 0 : 1)); break;
            case 3: s = id + junk(1 + below(room + 2)); break;
            case 4: s = junk(below(3 * room)); break;
            default: s = std::to_string(1000000 + below(9000000)); break;
        }
        static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\r\n", ""};
        return s + kEnds[oneof(2) ? 0 : below(5)];
    }

    std::string list(const std::string& id, int room) {
        std::string s;
        // Short lists; the ID or near misses in line after line; long lists of IDs.
        size_t lines = oneof(10) ? 20 + below(80) : oneof(40) ? 3000 + below(6000) : below(12);
        for (size_t i = 0; i < lines; i++) {
            s += lines > 100 && !oneof(500) ? std::to_string(1000000 + below(9000000)) + "\r\n" : line(id, room);
        }
        if (oneof(3) && !s.empty()) s.pop_back();  // no line end at the end
        if (oneof(8)) {
            s += '\x1A';
            s += line(id, room);
        }
        return s;
    }
};

TEST_F(TextFind, AgreesWithTheReadingRulesOnRandomLists) {
    std::mt19937 rng(2024);
    RandomList gen{rng};
    for (int i = 0; i < 3000; i++) {
        std::string id = gen.id();
        // Lines of 23 bytes, or of about the ID's length, where its end meets a piece's.
        int max = gen.oneof(2) ? 24 : gen.oneof(2) ? 2 + static_cast<int>(gen.below(30))
                                                   : static_cast<int>(id.size() + 2 + gen.below(3));
        std::string list = gen.list(id, max - 1);
        chunk = gen.oneof(3) ? 0 : 1 + gen.below(list.size() > 4096 || gen.oneof(3) ? 40000 : 30);
        Offsets want = model(list, id, max);
        Offsets got = search(list, id, max);
        Offsets read = search(list, id, max, true);
        if (gen.oneof(4)) leftoff(list, gen.line(id, max - 1), id, max);
        if (got != want || read != want) {
            FAIL() << "list " << i << " id \"" << shown(id) << "\" max " << max << " reads of " << chunk
                   << "\n  " << shown(list.substr(0, 600));
        }
    }
}

}  // namespace
