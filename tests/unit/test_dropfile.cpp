// The drop-file loader: fields from XTRN.DAT by its line table, INTRSBBS.DAT, NODE.DAB
// and the name length of USER\NAME.DAT, and the ways it refuses to start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "platform/files.h"

#include <functional>

namespace fs = std::filesystem;

namespace {

// A drop file as the BBS writes it: every line up to 44+N, CR LF.
std::vector<std::string> dropfile(int progs = 2) {
    std::vector<std::string> l = {
        "Jane Caller", "Test BBS", "The Sysop", "The Guru", "..\\ctrl\\", "..\\data\\",
        "4", "2", "1800", "Y", "24", "0", "50", "", "12/22/26", "Y", "7", "x", "0",
        "0", "0", "0", "N", "N", "", "", "", "", "", "", "0",
    };
    l.push_back(std::to_string(progs));
    for (int i = 1; i <= progs; i++) l.push_back("Prog " + std::to_string(i) + "   ");
    for (int i = 0; i < 4; i++) l.push_back("");
    l.push_back("64f1a2b0");
    for (int i = 38; i <= 42; i++) l.push_back("");
    l.push_back("3");
    l.push_back("");
    return l;
}

// Binary mode keeps CR LF and zero bytes as given. The temporary stream closes at the end of the
// statement, so the file is complete before the loader opens it.
void writefile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void writelines(const std::string& path, const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    writefile(path, s);
}

class DropFile : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        fakeinstall();
        root = scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root + "node");
        fs::create_directories(root + "ctrl");
        fs::create_directories(root + "data/USER");
        writefile(root + "ctrl/NODE.DAB", std::string(60, '\0'));
        // A record is a 25-byte name field, 11 bytes of text and 14 of padding, then CR LF. That
        // 25 is what namefieldlen is checked against.
        std::string rec = std::string("Jane Caller") + std::string(14, '\x03') + "\r\n";
        writefile(root + "data/USER/NAME.DAT", rec + rec);
        cd.nodepath.set("node/");
    }
    void TearDown() override { fakeremove(); }
    // runs gives -1 when the loader returns by itself and the exit code when it ends the door, so
    // -1 means loaded and 1 means refused.
    int load(const std::vector<std::string>& lines) {
        writelines(root + "node/XTRN.DAT", lines);
        return runs([] { loaddropfile(); });
    }
};

TEST_F(DropFile, LoadsEveryFieldByItsLine) {
    ASSERT_EQ(load(dropfile()), -1);
    EXPECT_STREQ(cd.callername.c_str(), "Jane Caller");
    EXPECT_STREQ(cd.bbsname.c_str(), "Test BBS");
    EXPECT_STREQ(cd.sysopname.c_str(), "The Sysop");
    EXPECT_STREQ(cd.chatname.c_str(), "The Guru");
    // A relative directory gets the node directory put before it. The backslashes stay in the
    // field and are dealt with when a file is opened.
    EXPECT_STREQ(cd.controldir.c_str(), "node/..\\ctrl\\");
    EXPECT_STREQ(cd.datadir.c_str(), "node/..\\data\\");
    EXPECT_EQ(cd.nodecount, 4);
    EXPECT_EQ(cd.thisnode, 2);
    EXPECT_EQ(cd.secondsleft, 1800);
    EXPECT_EQ(cd.termflags, 3);
    EXPECT_EQ(cd.screenrows, 24);
    EXPECT_EQ(cd.seclevel, 50);
    EXPECT_EQ(cd.callernum, 7);
    ASSERT_EQ(cd.progcount, 2);
    EXPECT_STREQ(cd.prognames[0], "Prog 1");
    EXPECT_STREQ(cd.prognames[1], "Prog 2");
    EXPECT_EQ(cd.expiredate, 0x64f1a2b0u);
    EXPECT_EQ(cd.yieldflags, 3);
    EXPECT_EQ(cd.namefieldlen, 25);
    EXPECT_GE(cd.nodehandle, 3);
    EXPECT_EQ(cd.warnsecs, 180);
    EXPECT_EQ(cd.timeoutsecs, 300);
    EXPECT_EQ(cd.hotkeyattr, 0x0F);
    EXPECT_EQ(cd.menuattr, 2);
    EXPECT_EQ(cd.curattr, 7);
}

TEST_F(DropFile, LineRules) {
    struct Case {
        int line;  // 1-based line to replace
        std::string text;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {1, "A name that is thirty chars!!", [] { EXPECT_STREQ(cd.callername.c_str(), "A name that is thirty cha"); }},
        {1, "Short   \t tab rest", [] { EXPECT_STREQ(cd.callername.c_str(), "Short"); }},
        {10, "M", [] { EXPECT_EQ(cd.termflags, 1); }},
        {10, "y", [] { EXPECT_EQ(cd.termflags, 0); }},
        {10, "N", [] { EXPECT_EQ(cd.termflags, 0); }},
        {10, "", [] { EXPECT_EQ(cd.termflags, 0); }},
        {8, "  258", [] { EXPECT_EQ(cd.thisnode, 2); }},  // low 8 bits
        // A time-exempt caller's seconds can pass what the field holds: held, not wrapped.
        {9, "70000", [] { EXPECT_EQ(cd.secondsleft, 65535); }},
        {9, "65535", [] { EXPECT_EQ(cd.secondsleft, 65535); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.text);
        auto lines = dropfile();
        lines[static_cast<size_t>(c.line - 1)] = c.text;
        EXPECT_EQ(load(lines), -1);
        c.check();
        // A successful load leaves NODE.DAB open. It is closed while cd still holds the handle,
        // because freshcall starts cd anew and the number would be lost.
        if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
        freshcall();
        cd.nodepath.set("node/");
    }
}

// The BBS writes its directories absolute, ending in "/", and they can be long: kept
// whole up to the field's 127 characters; longer, or a relative one that does not fit
// with the node directory before it, is refused with the line named.
TEST_F(DropFile, DirectoryLines) {
    std::string base = fs::absolute(root).string();  // ends in "/"
    struct Case {
        const char* name;
        int line;
        size_t length;  // of the directory written there (an absolute one)
        std::string relative;  // instead: a relative line
        std::string refusal;   // empty: loads
    };
    const Case cases[] = {
        {"control directory of 44", 5, 44, "", ""},
        {"control directory of 127", 5, 127, "", ""},
        {"control directory of 128", 5, 128, "", "XTRN.DAT line 5, the control directory, is longer than 127 characters\r\n"},
        {"data directory of 200", 6, 200, "", "XTRN.DAT line 6, the data directory, is longer than 127 characters\r\n"},
        {"relative, too long with the node directory", 6, 0, std::string(".").append(125, 'r').append("/"),
         "XTRN.DAT line 6, the data directory with the node directory before it, is longer than 127 characters\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = c.relative;
        if (dir.empty()) {
            // An absolute directory of exactly that length, ending in "/", that holds
            // the file the door reads there.
            dir = base + "long";
            while (dir.size() < c.length - 1) dir += dir.size() % 40 == 0 ? '/' : 'x';
            dir += "/";
            if (c.refusal.empty()) {
                fs::create_directories(dir + (c.line == 5 ? "" : "USER"));
                if (c.line == 5) {
                    writefile(dir + "NODE.DAB", std::string(60, '\0'));
                }
            }
        }
        ASSERT_EQ(dir.size(), c.relative.empty() ? c.length : c.relative.size());
        auto lines = dropfile();
        lines[static_cast<size_t>(c.line - 1)] = dir;
        takeout();
        EXPECT_EQ(load(lines), c.refusal.empty() ? -1 : 1);
        if (c.refusal.empty()) {
            EXPECT_EQ(std::string((c.line == 5 ? cd.controldir : cd.datadir).c_str()), dir);
        } else {
            EXPECT_EQ(takeout(), "\r\n" + c.refusal);  // on a fresh line after the sysop's line
        }
        if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
        freshcall();
        cd.nodepath.set("node/");
    }
}

TEST_F(DropFile, NoProgramNamesAndNoOptionalTail) {
    auto lines = dropfile(0);
    lines.resize(37);  // ends right after the expiration date
    ASSERT_EQ(load(lines), -1);
    EXPECT_EQ(cd.progcount, 0);
    EXPECT_EQ(cd.expiredate, 0x64f1a2b0u);
    EXPECT_EQ(cd.yieldflags, 0);
}

TEST_F(DropFile, IntrsbbsOverridesTheLineStatusAndIsConsumed) {
    writefile(root + "node/INTRSBBS.DAT", "123456\r\n");
    ASSERT_EQ(load(dropfile()), -1);
    EXPECT_EQ(cd.linestatusaddr, 123456u);
    EXPECT_FALSE(fs::exists(root + "node/INTRSBBS.DAT"));
}

TEST_F(DropFile, NameFieldLength) {
    // The length is the number of bytes before the CR LF. An empty file, or ten bytes without a
    // line end, gives no length, and 30 is used.
    const std::vector<std::pair<std::string, int>> cases = {
        {std::string(25, 'x') + "\r\n", 25},
        {std::string(30, 'x') + "\r\n", 30},
        {"", 30},
        {std::string(10, 'x'), 30},
    };
    for (const auto& [bytes, want] : cases) {
        SCOPED_TRACE(want);
        writefile(root + "data/USER/NAME.DAT", bytes);
        ASSERT_EQ(load(dropfile()), -1);
        EXPECT_EQ(cd.namefieldlen, want);
        fileclose(cd.nodehandle);
        cd.nodehandle = -1;
    }
}

TEST_F(DropFile, LowerCaseBbsFilesAreFound) {
    fs::rename(root + "ctrl/NODE.DAB", root + "ctrl/node.dab");
    fs::rename(root + "data/USER", root + "data/user");
    fs::rename(root + "data/user/NAME.DAT", root + "data/user/name.dat");
    // Written here and not through load, which would create the file under its upper-case name.
    writelines(root + "node/xtrn.dat", dropfile());
    EXPECT_EQ(runs([] { loaddropfile(); }), -1);
    EXPECT_STREQ(cd.callername.c_str(), "Jane Caller");
}

TEST_F(DropFile, RefusesToStart) {
    struct Case {
        const char* what;
        std::function<void()> breakit;
        std::string message;  // as it reaches the caller: each LF as CR LF
    };
    const std::vector<Case> cases = {
        {"no drop file", [&] { fs::remove(root + "node/XTRN.DAT"); },
         "Can't open node/XTRN.DAT\r\n"},
        {"no NODE.DAB", [&] { fs::remove(root + "ctrl/NODE.DAB"); },
         "\r\r\n\aError opening node/..\\ctrl\\NODE.DAB\r\r\n"},
        {"no NAME.DAT", [&] { fs::remove(root + "data/USER/NAME.DAT"); },
         "\r\r\n\aError opening node/..\\data\\USER\\NAME.DAT\r\r\n"},
        {"cut short", [&] {
             auto l = dropfile();
             l.resize(20);
             writelines(root + "node/XTRN.DAT", l);
         },
         "Drop file incomplete: 20 lines, 37 needed\r\n"},
        // The expiration date is the last line the door needs: a file that stops just
        // before it would give the caller a date of 0, and the next redemption's days
        // would count from today, losing the days the caller still had.
        {"no expiration line", [&] {
             auto l = dropfile();
             l.resize(38);
             writelines(root + "node/XTRN.DAT", l);
         },
         "Drop file incomplete: 38 lines, 39 needed\r\n"},
        {"no expiration line, no program names", [&] {
             auto l = dropfile(0);
             l.resize(36);
             writelines(root + "node/XTRN.DAT", l);
         },
         "Drop file incomplete: 36 lines, 37 needed\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        writelines(root + "node/XTRN.DAT", dropfile());
        c.breakit();
        EXPECT_EQ(runs([] { loaddropfile(); }), 1);
        std::string out = takeout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_FALSE(fake.err.empty());  // the sysop's line in the BBS's log
        EXPECT_EQ(cd.nodehandle, -1);  // the way out closed NODE.DAB
    }
}

TEST_F(DropFile, BreakDuringStartUpIsCleared) {
    // Set by hand, as if a break had come before the load. The onbreak call afterwards shows that
    // a later break still counts.
    cd.aborted = 1;
    ASSERT_EQ(load(dropfile()), -1);
    EXPECT_EQ(cd.aborted, 0);
    onbreak();
    EXPECT_EQ(cd.aborted, 1);
}

}  // namespace
