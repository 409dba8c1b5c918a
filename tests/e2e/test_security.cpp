// The real door keeps its sysop tools from callers below sysop level: every sysop key
// pressed at the menu is ignored and leaves the door's files as they were, while the
// same keys work for a sysop. A caller's name full of format directives and path
// pieces stays text in the logs and messages, and names no file.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::prompt;
using e2e::hitakey;

namespace fs = std::filesystem;


// What each sysop tool shows first, or the marked content of a log it displays.
const char* const traces[] = {
    "Import $",           "VALID UNUSED",          "ACTIVITY-MARK", "This will wipe out",
    "VALIDATION-MARK",    "Create/Update Statistics", "Report Date and Time", "Delete Activity Log File",
    "SysOp Level Commands",
};

std::map<std::string, std::string> filesunder(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = readfile(e.path().string());
    return files;
}

struct Door {
    Bbs bbs;
    PtyDoor door;
    testing::AssertionResult start(const std::string& level, const std::string& name, bool sysopmenu) {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--level", level, "--term", "N", "--name", name});
        if (!r) return r;
        // A profit file already there: a sysop would otherwise start in its editor.
        if (!(r = bbs.writefile("door/profit2.dat", e2e::ProfitBytes::fresh(2026, 0).bytes))) return r;
        if (!(r = bbs.writefile("door/activity.log", "ACTIVITY-MARK\r\n"))) return r;
        if (!(r = bbs.writefile("door/zolp_log.txt", "VALIDATION-MARK\r\n"))) return r;
        if (sysopmenu && !(r = bbs.writefile("door/sysop.mnu", "SYSOP MENU FILE\r\n"))) return r;
        if (!(r = door.start(bbs.doordir(), {"15"}, "../node1/"))) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }
};

TEST(E2eSecurity, SysopKeysAreIgnoredBelowSysopLevel) {
    struct Case {
        const char* level;
        bool sysopmenu;
    };
    const Case cases[] = {{"0", false}, {"50", true}, {"89", false}, {"89", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level ") + c.level + (c.sysopmenu ? " with sysop.mnu" : ""));
        Door d;
        ASSERT_TRUE(d.start(c.level, "Jo Caller", c.sysopmenu));
        auto before = filesunder(d.bbs.doordir());
        size_t from = d.door.cursor();
        // Each key alone, as a caller tries them one by one, then the lower-case ones.
        for (char k : std::string(",./[]\\ACLMPZaclmpz")) d.door.send(std::string(1, k));
        // D answers after all of them: the door read them and is still at the menu.
        d.door.send("D");
        ASSERT_TRUE(d.door.waitfor("Kivado demo"));
        ASSERT_TRUE(d.door.waitfor(hitakey));
        d.door.send("x");
        ASSERT_TRUE(d.door.waitfor(prompt));
        d.door.send("Q");
        EXPECT_EQ(d.door.waitexit(), "exit 0");
        std::string out = d.door.output().substr(from);
        for (const char* t : traces) EXPECT_EQ(out.find(t), std::string::npos) << t << "\n" << escaped(out);
        // The menu file is shown to every caller; its keys are not theirs.
        EXPECT_EQ(out.find("SYSOP MENU FILE") != std::string::npos, c.sysopmenu);
        auto after = filesunder(d.bbs.doordir());
        for (const auto& [path, bytes] : before) {
            ASSERT_TRUE(after.count(path)) << path << " is gone";
            if (path.ends_with("activity.log")) {
                EXPECT_EQ(after[path].rfind(bytes, 0), 0u) << "the activity log only grows";
            } else {
                EXPECT_EQ(after[path], bytes) << path;
            }
        }
        EXPECT_EQ(after.size(), before.size());
    }
}

// The control: at sysop level the same keys open the tools.
TEST(E2eSecurity, SysopKeysWorkAtSysopLevel) {
    Door d;
    ASSERT_TRUE(d.start("90", "Jo Caller", false));
    d.door.send("[");
    ASSERT_TRUE(d.door.waitfor("VALID UNUSED $10 account id numbers left!"));
    ASSERT_TRUE(d.door.waitfor(hitakey));
    d.door.send("x");
    ASSERT_TRUE(d.door.waitfor(prompt));
    d.door.send("a");
    ASSERT_TRUE(d.door.waitfor("ACTIVITY-MARK"));
    ASSERT_TRUE(d.door.waitfor(hitakey));
    d.door.send("x");
    ASSERT_TRUE(d.door.waitfor(prompt));
    d.door.send("Q");
    EXPECT_EQ(d.door.waitexit(), "exit 0");
}

// A caller's name from the drop file, through a view, a redemption and the exit.
TEST(E2eSecurity, HostileCallerNameStaysText) {
    const std::string name = "%s%n%x ../../etc/passwd;";
    Door d;
    ASSERT_TRUE(d.start("50", name, false));
    d.door.send("D");
    ASSERT_TRUE(d.door.waitfor(hitakey));
    d.door.send("x");
    ASSERT_TRUE(d.door.waitfor(prompt));
    d.door.send("1");
    ASSERT_TRUE(d.door.waitfor("Subscription ID given by ZOLP? "));
    d.door.send("1000001\r");
    ASSERT_TRUE(d.door.waitfor("(Y/n) ? "));
    d.door.send("Y");
    ASSERT_TRUE(d.door.waitfor("Number #"));
    d.door.send("1\r");
    ASSERT_TRUE(d.door.waitfor(hitakey));
    d.door.send("x");
    ASSERT_TRUE(d.door.waitfor(prompt));
    d.door.send("Q");
    EXPECT_EQ(d.door.waitexit(), "exit 0");

    std::string log = readfile(d.bbs.path("door/activity.log"));
    EXPECT_NE(log.find("! User: " + name + " entered Kivado on "), std::string::npos) << escaped(log);
    EXPECT_NE(log.find("D User: " + name + " viewed Intro File on "), std::string::npos) << escaped(log);
    EXPECT_NE(log.find("* " + name + " picked subscription option 1."), std::string::npos) << escaped(log);
    EXPECT_NE(log.find("~ User: " + name + " exited Kivado on "), std::string::npos) << escaped(log);
    EXPECT_NE(readfile(d.bbs.path("door/zolp_log.txt")).find(name.substr(0, 20)), std::string::npos);
    std::string msgs = readfile(d.bbs.path("data/msgs/0001.msg"));
    EXPECT_NE(msgs.find(name + "\x01N\x01G used Kivado!"), std::string::npos) << escaped(msgs);
    EXPECT_NE(msgs.find(name + " \x01N\x01Ghas entered valid"), std::string::npos) << escaped(msgs);
    EXPECT_TRUE(fs::exists(d.bbs.path("node1/MODUSER.DAT")));
    // No file anywhere in the BBS is named after a piece of the name.
    for (const auto& e : fs::recursive_directory_iterator(d.bbs.root())) {
        std::string p = e.path().string().substr(d.bbs.root().size());
        EXPECT_EQ(p.find("passwd"), std::string::npos) << p;
        EXPECT_EQ(p.find('%'), std::string::npos) << p;
        EXPECT_EQ(p.find("etc"), std::string::npos) << p;
    }
}

}  // namespace
