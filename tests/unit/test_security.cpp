// The sysop's tools stay out of reach of callers below sysop level, whatever key they
// press at whatever prompt, and text typed by a caller (or a caller's name) stays text:
// it is never a format, never part of a path the door opens, never a command.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/menus.h"
#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "platform/files.h"
#include "platform/syscalls.h"
#include "sysop/profitfile.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

// What each sysop function shows as soon as it runs: its first prompt or screen, or
// the marked content of the log it displays. Any one of the texts is the trace.
struct SysopTrace {
    char key;
    std::vector<std::string> texts;
};
const SysopTrace kTraces[] = {
    {',', {"Import $10 Subscription IDs"}},
    {'.', {"Import $25 Subscription IDs"}},
    {'/', {"Import $15 Subscription IDs"}},
    {'[', {"VALID UNUSED $10 account", "Can't ntopen 10$code.dat"}},
    {']', {"VALID UNUSED $25 account", "Can't ntopen 25$code.dat"}},
    {'\\', {"VALID UNUSED $15 account", "Can't ntopen XX$code.dat"}},
    {'A', {"ACTIVITY-LOG-MARK"}},
    {'C', {"This will wipe out your current profit2.dat"}},
    {'L', {"VALIDATION-LOG-MARK"}},
    {'M', {"Create/Update Statistics"}},
    {'P', {"Report Date and Time"}},
    {'Z', {"Delete Activity Log File"}},
    {'m', {"SysOp Level Commands"}},  // the built-in sysop menu
};
const char kSysopKeys[] = ",./[]\\ACLMPZ";

// The keys of the sysop functions whose trace is in out ('m' for the sysop menu).
std::string reached(const std::string& out) {
    std::string keys;
    for (const SysopTrace& t : kTraces) {
        for (const std::string& text : t.texts) {
            if (out.find(text) != std::string::npos) {
                keys += t.key;
                break;
            }
        }
    }
    return keys;
}

// Every byte; the Esc sequences the line editor reads whole (and a few it drops); and
// every NUL + scan code pair of a doorway terminal.
std::vector<std::string> allkeys() {
    std::vector<std::string> k;
    for (int b = 0; b < 256; b++) k.push_back(std::string(1, static_cast<char>(b)));
    for (const char* seq : {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1bOA", "\x1bOB",
                            "\x1bOC", "\x1bOD", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[2~", "\x1b[3~", "\x1b[4~",
                            "\x1b[5~", "\x1b[6~", "\x1b[11~", "\x1b[3;5~", "\x1b[1;5C", "\x1b[Z"})
        k.push_back(seq);
    for (int s = 0; s < 256; s++) k.push_back(std::string(1, '\0') + static_cast<char>(s));
    return k;
}

std::string named(const std::string& key) {
    std::string s;
    for (unsigned char c : key) {
        char hex[8];
        if (c >= 0x21 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s;
}

// Every file under the working directory, by path, with its bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot() {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file()) s[e.path().string()] = slurp(e.path().string());
    return s;
}

// How the files differ, the activity log aside as long as it only grew: the views a
// caller may take append to it. Empty when nothing else changed.
std::string changes(const Snapshot& before, const Snapshot& after) {
    std::string d;
    for (const auto& [path, bytes] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            d += " gone:" + path;
        } else if (path == "./activity.log") {
            if (it->second.rfind(bytes, 0) != 0) d += " rewritten:" + path;
        } else if (it->second != bytes) {
            d += " changed:" + path;
        }
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) d += " new:" + path;
    return d;
}

// Put the files back as they were: the changed ones rewritten, the new ones removed.
void restore(const Snapshot& base) {
    Snapshot now = snapshot();
    for (const auto& [path, bytes] : now)
        if (!base.count(path)) fs::remove(path);
    for (const auto& [path, bytes] : base) {
        auto it = now.find(path);
        if (it == now.end() || it->second != bytes) spit(path, bytes);
    }
}

// The files present on the BBS in one state of the menu.
struct Layout {
    const char* name;
    const char* lists;  // the code lists there: any of 1, 2, 3
    bool testdrv, benefits, specials, menufiles;
    bool adjusted, testdriven;
};

const Layout kLayouts[] = {
    {"nothing optional", "", false, false, false, false, false, false},
    {"every file", "123", true, true, true, false, false, false},
    {"$10 list only", "1", false, false, false, false, false, false},
    {"$25 list only", "2", true, false, false, false, false, false},
    {"alternate list only", "3", false, true, false, false, false, false},
    {"$10 and alternate lists", "13", true, false, true, false, false, false},
    {"menu files", "123", true, true, true, true, false, false},
    {"after a redemption", "123", true, true, true, false, true, false},
    {"after a test drive", "123", true, true, true, false, true, true},
    {"after a redemption, no lists", "", false, false, false, false, true, false},
};

// The sysop key offered to a sysop in this state (the count keys need their list
// until the account is adjusted).
bool offered(char key, const Layout& s) {
    std::string lists = s.lists;
    if (key == '[') return s.adjusted || lists.find('1') != std::string::npos;
    if (key == ']') return s.adjusted || lists.find('2') != std::string::npos;
    if (key == '\\') return s.adjusted || lists.find('3') != std::string::npos;
    return true;
}

std::string nodedab() {
    std::string b(2 * 15, '\0');
    b[0] = 3, b[3] = 1;        // node 1: in use, user 1 (this caller)
    b[15] = 3, b[15 + 3] = 2;  // node 2: in use, user 2
    return b;
}

std::string namedat(const std::vector<std::string>& names) {
    std::string b;
    for (const std::string& n : names) b += n + std::string(25 - n.size(), '\x03') + "\r\n";
    return b;
}

// One option: level 70, 30 days, 1234 credits, flag A, 45 minutes, notices to user 1.
const char kOptions[] =
    "Tier options\r\n1\r\nFull access\r\n"
    "70\r\n30\r\n1234\r\nA\r\n\r\n\r\n\r\n\r\n\r\n45\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\n";

class Security : public ::testing::Test {
protected:
    std::string profit;  // a fresh profit2.dat

    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        createprofit();  // below sysop level: the file alone, no editor
        profit = slurp("profit2.dat");
        ASSERT_EQ(profit.size(), 717u);
        takeout();
    }
    void TearDown() override {
        closenodes();
        fakeremove();
    }

    static void closenodes() {
        if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
        cd.nodehandle = -1;
    }

    // The BBS and the door's directory for one state, laid out afresh.
    void layout(const Layout& s, const std::vector<std::string>& names = {"Jo Caller", "Ann Other"}) {
        closenodes();
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        fs::create_directories("ctrl");
        fs::create_directories("data/msgs");
        fs::create_directories("data/user");
        fs::create_directories("node1");
        spit("ctrl/node.dab", nodedab());
        spit("data/user/name.dat", namedat(names));
        spit("activity.log", "ACTIVITY-LOG-MARK\r\n");
        spit("zolp_log.txt", "VALIDATION-LOG-MARK\r\n");
        spit("profit2.dat", profit);
        spit("kivado.cfg", kOptions);
        spit("hacker.cfg", "20\r\n0\r\n");
        spit("intro.zol", "INTRO\r\n");
        std::string lists = s.lists;
        if (lists.find('1') != std::string::npos) spit("10$code.dat", "1000001\r\n1000002\r\n");
        if (lists.find('2') != std::string::npos) spit("25$code.dat", "2500001\r\n");
        if (lists.find('3') != std::string::npos) spit("XX$code.dat", "1500001\r\n");
        if (s.testdrv) {
            spit("testdrv.dat", "SECRET\r\n99\r\n");
            spit("testdrv.cfg", "70\r\n7\r\n");
        }
        if (s.benefits) spit("benefits.zol", "BENEFITS\r\n");
        if (s.specials) spit("specials.zol", "SPECIALS\r\n");
        if (s.menufiles) {
            spit("kivado.mnu", "CALLER MENU FILE\r\n");
            spit("sysop.mnu", "SYSOP MENU FILE\r\n");
        }
    }

    // A fresh call at the level, in the state's menu, on node 1 of two.
    void call(uint8_t level, const Layout& s) {
        closenodes();
        fakeinstall();
        freshcall(3, 0);  // ANSI; no page pauses, so no pause takes the key meant for a prompt
        cd.seclevel = level;
        cd.callername.set("Jo Caller");
        cd.bbsname.set("Test BBS");
        cd.thisnode = 1;
        cd.nodecount = 2;
        cd.callernum = 1;
        cd.namefieldlen = 25;
        cd.datadir.set("data/");
        cd.nodepath.set("node1/");
        cd.nodehandle = fileopen("ctrl/node.dab", FA_RDWR, Share::DenyNone, nullptr);
        door.alttext.set("$15");
        door.altamount = 15;
        door.imsguser = 1;
        door.adjusted = s.adjusted;
        door.testdriven = s.testdriven;
        std::string lists = s.lists;
        menu = MenuState{};
        menu.hasbenefits = s.benefits;
        menu.hasspecials = s.specials;
        menu.has10 = lists.find('1') != std::string::npos;
        menu.has25 = lists.find('2') != std::string::npos;
        menu.hasxx = lists.find('3') != std::string::npos;
    }
};

// The main loop as the door runs it after start-up: menus, the prompt, the action,
// until Q. The door ends (the fake's exception) when the keys run out.
void menuloop() {
    door.choice = 0;
    while (door.choice != 'Q') {
        showmenus();
        readchoice();
        runchoice(door.choice);
    }
}

// ---------------------------------------------------------------- the menu

TEST_F(Security, NoKeyAtTheMenuReachesASysopFunctionBelowSysopLevel) {
    const std::vector<std::string> keyset = allkeys();
    int failures = 0, rows = 0;
    for (const Layout& s : kLayouts) {
        layout(s);
        const Snapshot before = snapshot();
        for (uint8_t level : {0, 50, 89, 200}) {  // 200 is -56 as a signed byte
            for (const std::string& key : keyset) {
                call(level, s);
                keys(key);
                int code = runs(menuloop);
                std::string out = takeout();
                closenodes();
                rows++;
                std::string got = reached(out);
                std::string diff = changes(before, snapshot());
                bool odd = code != 0 && code != -1;  // an inactivity end, or Q
                if ((!got.empty() || !diff.empty() || odd) && failures++ < 20) {
                    ADD_FAILURE() << s.name << ", level " << int(level) << ", key " << named(key)
                                  << ": reached [" << got << "], files" << diff << ", end " << code;
                }
                if (s.menufiles && key == "Q" && out.find("SYSOP MENU FILE") == std::string::npos)
                    ADD_FAILURE() << "sysop.mnu, shown to every caller, is missing at level " << int(level);
                spit("activity.log", before.at("./activity.log"));
            }
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(rows, 10 * 4 * 534);
}

// The control: the same keys and traces at sysop level, so the table above can fail.
TEST_F(Security, EachSysopKeyReachesItsFunctionAtSysopLevel) {
    for (const Layout& s : kLayouts) {
        layout(s);
        for (uint8_t level : {90, 99}) {
            for (const char* k = kSysopKeys; *k; k++) {
                SCOPED_TRACE(std::string(s.name) + ", level " + std::to_string(level) + ", key " + *k);
                call(level, s);
                keys(std::string(1, *k));
                runs(menuloop);
                std::string out = takeout();
                closenodes();
                std::string got = reached(out);
                std::string menutrace = s.menufiles ? "" : "m";
                EXPECT_EQ(got, offered(*k, s) ? std::string(1, *k) + menutrace : menutrace);
                layout(s);  // the import's failed path or the editor may have left traces
            }
        }
    }
}

// Lower-case keys are the same keys: the prompt takes them upper-cased.
TEST_F(Security, LowerCaseSysopKeysReachTheFunctionsOnlyAtSysopLevel) {
    const Layout& s = kLayouts[1];
    for (char k : std::string("aclmpz")) {
        for (uint8_t level : {89, 90}) {
            SCOPED_TRACE(std::string("key ") + k + ", level " + std::to_string(level));
            layout(s);
            call(level, s);
            keys(std::string(1, k));
            runs(menuloop);
            std::string got = reached(takeout());
            closenodes();
            char up = static_cast<char>(k - 32);
            EXPECT_EQ(got.find(up) != std::string::npos, level >= 90);
        }
    }
}

// runchoice itself refuses the sysop actions below sysop level, whatever the key set
// let through: no output, no file touched, no wait for a key.
TEST_F(Security, RunchoiceDoesNothingForSysopKeysBelowSysopLevel) {
    const Layout& s = kLayouts[1];
    layout(s);
    const Snapshot before = snapshot();
    for (uint8_t level : {0, 50, 89}) {
        for (const char* k = kSysopKeys; *k; k++) {
            SCOPED_TRACE(std::string("level ") + std::to_string(level) + ", key " + *k);
            call(level, s);
            EXPECT_EQ(runs([&] { runchoice(*k); }), -1);
            EXPECT_EQ(takeout(), "");
            closenodes();
            EXPECT_EQ(changes(before, snapshot()), "");
        }
    }
}

// ---------------------------------------------------------------- the other prompts

// Where a caller waits for a key or types a line, one step from the menu.
struct Prompt {
    const char* name;
    const char* before;  // the keys that lead there from the menu
    const char* shows;   // what proves the prompt was reached
};
const Prompt kPrompts[] = {
    {"ID entry", "1", "Enter $10 Subscription ID given by ZOLP? "},
    {"ID confirmation", "11000001\r", "Your Subscription ID is 1000001?"},
    {"invalid ID pause", "11999999\rY", "You entered an invalid Subscription ID!"},
    {"option menu", "11000001\rY", "Number #"},
    {"thank-you pause", "11000001\rY1\r", "Thanks for supporting"},
    {"test drive code", "T", "Please enter Test Drive Code : "},
    {"wrong test drive code pause", "Twrong\r", "You have entered an invalid Test Drive Code."},
    {"information screen pause", "D", "INTRO"},
    {"node number", "\x10", "Number of node to send message to"},
    {"node message text", "\x10" "2", "Message: "},
    {"all-nodes message text", "\x10" "A", "Message: "},
};

TEST_F(Security, NoKeyAtACallersPromptReachesASysopFunction) {
    const std::vector<std::string> keyset = allkeys();
    const Layout& s = kLayouts[1];
    int failures = 0, rows = 0;
    layout(s);
    const Snapshot base = snapshot();
    for (const Prompt& p : kPrompts) {
        for (uint8_t level : {0, 50, 89}) {
            for (const std::string& key : keyset) {
                restore(base);
                call(level, s);
                keys(p.before);
                keys(key);
                int code = runs(menuloop);
                std::string out = takeout();
                closenodes();
                rows++;
                std::string got = reached(out);
                bool there = out.find(p.shows) != std::string::npos;
                bool logthere = fs::exists("activity.log");
                if ((!got.empty() || !there || !logthere || (code != 0 && code != -1)) && failures++ < 20) {
                    ADD_FAILURE() << p.name << ", level " << int(level) << ", key " << named(key) << ": reached ["
                                  << got << "], prompt " << (there ? "shown" : "not shown") << ", activity.log "
                                  << (logthere ? "there" : "gone") << ", end " << code;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(rows, 11 * 3 * 534);
}

// ---------------------------------------------------------------- caller text

// Every path the door hands to the system while the recorder is on.
std::vector<std::string> paths;
int recordopen(const char* p, int flags, mode_t mode) {
    paths.push_back(p);
    return realsys.open(p, flags, mode);
}
int recordstat(const char* p, struct stat* st) {
    paths.push_back(p);
    return realsys.stat(p, st);
}
int recordunlink(const char* p) {
    paths.push_back(p);
    return realsys.unlink(p);
}
int recordrename(const char* from, const char* to) {
    paths.push_back(from);
    paths.push_back(to);
    return realsys.rename(from, to);
}
DIR* recordopendir(const char* p) {
    paths.push_back(p);
    return realsys.opendir(p);
}
void recordpaths() {
    paths.clear();
    sys.open = recordopen;
    sys.stat = recordstat;
    sys.unlink = recordunlink;
    sys.rename = recordrename;
    sys.opendir = recordopendir;
}

// A path made of caller text: absolute, climbing out, or holding a piece of the text.
std::string hostilepaths() {
    if (paths.empty()) return "nothing recorded";
    std::string bad;
    for (const std::string& p : paths) {
        bool foreign = p.empty() || p[0] == '/' || p.find("..") != std::string::npos;
        for (const char* piece : {"passwd", "etc", "rm ", "%", "`", "$(", ";", "|", "Hostile", "hostile"})
            foreign = foreign || p.find(piece) != std::string::npos;
        if (foreign) bad += " [" + p + "]";
    }
    return bad;
}

struct Hostile {
    const char* name;
    std::string text;
};
std::vector<Hostile> hostiletexts() {
    std::string longtext;
    while (longtext.size() < 300) longtext += "%n%s../";
    return {
        {"format directives", "%s%n%x%p%s%n%1$s%2$n%99999999d"},
        {"a path", "../../etc/passwd"},
        {"a command", "; rm -rf / `id` $(id) | sh"},
        {"attribute codes", "\x01L\x01" "C\x01R hostile \x01Q\x01"},
        {"a very long line", longtext},
    };
}

// What a line field keeps of typed text: printable bytes up to its width (Ctrl-A makes
// a code only in the message editor, which these fields are not).
std::string kept(const std::string& typed, size_t width) {
    std::string k;
    for (unsigned char c : typed)
        if (c >= 0x20 && c != 0x7F && k.size() < width) k += static_cast<char>(c);
    return k;
}

TEST_F(Security, TypedTextStaysText) {
    const Layout& s = kLayouts[1];
    for (const Hostile& h : hostiletexts()) {
        // Node messages: the text lands in the other node's message file as typed.
        for (const char* to : {"2", "A"}) {
            SCOPED_TRACE(std::string(h.name) + ", node message to " + to);
            layout(s);
            call(50, s);
            recordpaths();
            keys(std::string("\x10") + to + h.text + "\r");
            EXPECT_EQ(runs(menuloop), 0);
            std::string out = takeout();
            closenodes();
            std::string want = kept(h.text, 70);
            EXPECT_NE(out.find(want), std::string::npos) << "the echo";
            EXPECT_EQ(slurp("data/msgs/n002.msg"),
                      "\a\x01_\x01w\x01hNode  1: \x01gJo Caller\x01n\x01g sent " + std::string(*to == 'A' ? "all nodes" : "you") +
                          " a message:\r\n\x01w\x01h\x01" "4" + want + "\x01n\r\n");
            EXPECT_EQ(hostilepaths(), "");
            EXPECT_EQ(reached(out), "");
        }
        // The test drive code: compared, refused, and the list left as it was.
        {
            SCOPED_TRACE(std::string(h.name) + ", test drive code");
            layout(s);
            call(50, s);
            recordpaths();
            keys("T" + h.text + "\r");
            EXPECT_EQ(runs(menuloop), 0);
            std::string out = takeout();
            closenodes();
            EXPECT_NE(out.find(kept(h.text, 9)), std::string::npos) << "the echo";
            EXPECT_NE(out.find("You have entered an invalid Test Drive Code."), std::string::npos);
            EXPECT_EQ(slurp("testdrv.dat"), "SECRET\r\n99\r\n");
            EXPECT_EQ(hostilepaths(), "");
        }
        // The ID and the option number: digit fields. Whatever digits the text holds make
        // an ID that is judged, logged and shown as digits; with the lock-out on, the
        // guesser is locked out by the account-change file in the node directory.
        for (bool hacker : {false, true}) {
            SCOPED_TRACE(std::string(h.name) + ", ID entry" + (hacker ? ", hacker" : ""));
            layout(s);
            call(50, s);
            door.hacker = hacker;
            recordpaths();
            keys("1" + h.text + "\rY ");  // the space answers the pause after the verdict
            int code = runs(menuloop);
            std::string out = takeout();
            closenodes();
            std::string digits;
            for (char c : h.text)
                if (c >= '0' && c <= '9' && digits.size() < 7) digits += c;
            EXPECT_EQ(code, hacker && !digits.empty() ? -9 : 0);
            EXPECT_EQ(std::string(door.subid.c_str()).substr(0, digits.size()), digits);
            for (char c : std::string(door.subid.c_str())) EXPECT_TRUE((c >= '0' && c <= '9') || c == ' ');
            if (!digits.empty()) {
                EXPECT_NE(slurp("zolp_log.txt").find("[NOT VALID]\x01N\x01G ID " + digits), std::string::npos);
                EXPECT_NE(out.find("You entered an invalid Subscription ID!"), std::string::npos);
            }
            EXPECT_EQ(fs::exists("node1/MODUSER.DAT"), hacker && !digits.empty());
            EXPECT_EQ(hostilepaths(), "");
        }
        {
            SCOPED_TRACE(std::string(h.name) + ", option number");
            layout(s);
            call(50, s);
            recordpaths();
            keys("11000001\rY" + h.text + "\r1\r");
            runs(menuloop);
            takeout();
            closenodes();
            EXPECT_EQ(hostilepaths(), "");
            EXPECT_EQ(slurp("10$code.dat").substr(0, 7), "*USED* ");
        }
    }
}

// A caller's name (from the drop file) and another user's (from NAME.DAT) are text in
// every log line, message and listing that holds them, and in no path.
TEST_F(Security, NamesStayText) {
    const Layout& s = kLayouts[1];
    const std::string name = "%s%n%x ../../etc/passwd;";  // 24 of the 25 characters
    const std::string other = "%n%n`rm -rf /` %s";
    struct Flow {
        const char* name;
        std::string keys;
    };
    const Flow flows[] = {
        {"information screen", "D"},
        {"node message", "\x10" "2hi\r"},
        {"node list", "\x15"},
        {"test drive", "TSECRET\r"},
        {"redemption", "11000001\rY1\r"},
        {"invalid ID", "11999999\rY"},
    };
    for (const Flow& f : flows) {
        SCOPED_TRACE(f.name);
        layout(s, {name, other});
        call(50, s);
        cd.callername.set(name.c_str());
        ASSERT_EQ(cd.callername.c_str(), name);
        recordpaths();
        keys(f.keys);
        EXPECT_EQ(runs(menuloop), 0);
        std::string out = takeout();
        closenodes();
        EXPECT_EQ(hostilepaths(), "");
        EXPECT_EQ(reached(out), "");
        std::string log = slurp("activity.log");
        std::string msgs = slurp("data/msgs/0001.msg");
        if (f.keys == "D") {
            EXPECT_NE(log.find("D User: " + name + " viewed Intro File on "), std::string::npos) << log;
        }
        if (f.keys[0] == '\x10') {
            EXPECT_NE(slurp("data/msgs/n002.msg").find("Node  1: \x01g" + name + "\x01n\x01g sent you a message"),
                      std::string::npos);
            EXPECT_NE(out.find("Node  2: "), std::string::npos);
        }
        if (f.keys == "\x15") {
            EXPECT_NE(out.find(other), std::string::npos) << "the listing";
        }
        if (f.keys[0] == 'T') {
            EXPECT_EQ(slurp("testdrv.dat"), "SECRET\r\n99\r\n" + name + "\r\n");
            EXPECT_NE(msgs.find("Test Drive issued to \x01H\x01" "C" + name + "\x01N"), std::string::npos) << msgs;
            EXPECT_TRUE(fs::exists("node1/MODUSER.DAT"));
        }
        if (f.keys == "11000001\rY1\r") {
            EXPECT_NE(slurp("zolp_log.txt").find(name.substr(0, 20)), std::string::npos);
            EXPECT_NE(msgs.find(name + " \x01N\x01Ghas entered valid"), std::string::npos) << msgs;
        }
        if (f.keys == "11999999\rY") {
            EXPECT_NE(slurp("zolp_log.txt").find("ID 1999999 \x01H\x01Y" + name.substr(0, 20)), std::string::npos);
        }
    }
}

}  // namespace
