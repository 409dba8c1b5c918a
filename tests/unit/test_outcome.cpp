// The redemption road as the menu runs it (identry, then redeemoutcome): the abandoned
// entry, the not-valid road, the accepted road with its logs, profit2.dat, the new
// expiration date, MODUSER.DAT and the sysop's notice; and writemoduser on its own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "app/menus.h"
#include "fakeplatform.h"
#include "testfiles.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/linestatus.h"
#include "platform/syscalls.h"
#include "redeem/moduser.h"

namespace fs = std::filesystem;

namespace {


std::string prompt(const std::string& tiertext) {
    return "\r\nHit <ENTER> to abort Subscription Redemption and return to menu.\r\n"
           "\r\nEnter " + tiertext + " Subscription ID given by ZOLP? ";
}

std::string confirmed(const std::string& id) {
    return id + "\r\r\n\r\nYour Subscription ID is " + id + "?  (Y/n) ? Yes\r\r\n";
}

// The $10 redemption of 2222222 with the one-option file, up to its thanks: the screen
// both the whole road and a road whose account change fails show first.
std::string acceptedupto() {
    return prompt("$10") + confirmed("2222222") +
           "\f\r\nPlease choose the type of subscription to best fit your needs :\r\n\r\n"
           "  1)  One month\r\n\r\nNumber #1\r\r\n"
           "\r\nYour ID has been accepted and your access has been adjusted!\r\n"
           "\r\nYour old expiration date was 00/00/00\r\n"
           "Your NEW expiration date is 02/01/95\r\n"
           "\r\nThanks for supporting Test BBS!!\r\n";
}

const char* const kNow = "Mon Jan  2 12:00:00 1995\n";  // ctime of the fake clock's start
const uint32_t kDay = 86400;

// profit2.dat by hand, at the record's offsets.
size_t tierat(int t) { return static_cast<size_t>(t) * 231; }
size_t monthat(int t, int m) { return tierat(t) + static_cast<size_t>(m) * 16; }
const size_t kCounts[] = {693, 697, 701};

// A record with figures in it: every month of every tier of the given year with 4
// redeemed, 25 % and a profit of 10; totals 100, 200, 300; counts 7, 8, 9; grand
// figures that are stale on purpose; "Old User" at time 1.
Bytes record(int16_t year) {
    Bytes b(717, 0);
    for (int t = 0; t < 3; t++) {
        for (int m = 0; m < 12; m++) {
            put(b, monthat(t, m), static_cast<uint16_t>(year), 2);
            put(b, monthat(t, m) + 2, 4, 4);
            put(b, monthat(t, m) + 6, 25, 2);
            putd(b, monthat(t, m) + 8, 10.0);
        }
        putd(b, tierat(t) + 192, 100.0 * (t + 1));
        std::memcpy(&b[tierat(t) + 200], "Old User", 8);
        put(b, tierat(t) + 227, 1, 4);
        put(b, kCounts[t], static_cast<uint64_t>(7 + t), 4);
    }
    putd(b, 705, 1.5);
    put(b, 713, 2, 4);
    return b;
}

void writerecord(const Bytes& b) {
    std::ofstream("profit2.dat", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes readrecord() {
    std::string s = slurp("profit2.dat");
    return Bytes(s.begin(), s.end());
}

// An option block: newlevel 60, 30 days, 100 credits, flags AB, exemption Z removed.
Lines block(const std::string& days = "30", const std::string& notice = "") {
    return {"60", days, "100", "AB", "", "", "", "", "", "", "", "", "", "", "Z", "", notice};
}

std::string optionfile(const Lines& b) { return "cfg\r\n1\r\nOne month\r\n" + crlf(b); }

// MODUSER.DAT of that block, written on the fake clock's first day: now + 30 days.
const std::string kModuser = crlf({"100", "60", "", "AB", "", "", "", "2f2f77c0 ", "", "", "", "", "", "", "", "Z", ""});

// The sysop's notice of the first redemption that gives an account without an
// expiration date one: here the one-option file's 30 days from the fake clock's start.
std::string datednotice(const std::string& tiertext = "$10", const std::string& caller = "Jane Caller") {
    return ctla("^AY^AHKivado: ^AN^AG" + tiertext + " option 1 of kivado.cfg gave ^AH^AC" + caller +
                "^AN^AG an expiration date, 02/01/95, where the account had none: when it passes, the BBS drops "
                "the account to SCFG: System -> Expired Account Values -> Level (0 as the BBS comes) and clears the "
                "expired flags. Set that level to your callers' level, or sell options of 0 days. Told once: delete "
                "accnote.flg in the door's directory to be told again.^AN\r\n");
}

class Outcome : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories("data/MSGS");
        fs::create_directories("node");
        call();
        change = AccountChange{};
        spit("kivado.cfg", optionfile(block()));
    }
    void TearDown() override { fakeremove(); }

    // A fresh caller on a terminal without ANSI.
    void call(const char* name = "Jane Caller") {
        freshcall(0, 24);
        cd.datadir.set("data\\");
        cd.nodepath.set("node/");
        cd.callername.set(name);
        cd.bbsname.set("Test BBS");
        door.altamount = 15;
        door.alttext.set("$15");
    }

    // The menu key of a tier with the keys given; the exit code, or -1.
    int road(int tier, const std::string& typed) {
        keys(typed);
        return runs([tier] { runchoice(static_cast<char>('0' + tier)); });
    }

    // A complete redemption of the ID 2222222 in the tier, with the given option file.
    int redeem(int tier, const std::string& options = optionfile(block())) {
        static const char* const lists[] = {"10$code.dat", "25$code.dat", "XX$code.dat"};
        spit(lists[tier - 1], "2222222\r\n");
        spit("kivado.cfg", options);
        return road(tier, "2222222\rY1\rx");
    }
};

std::string validated(const std::string& id, const std::string& name20, const std::string& tiertext) {
    return ctla("^AR^AH$^AG^AN ^AH^AI^AC[VALIDATED]^AN^AG ID " + id + " ^AH^AY" + name20 + "^AN^AG ^AH^AR" +
                tiertext + "^AN^AG   ^AM^AH") +
           kNow + ctla("^AN^AG");
}

std::string notvalid(const std::string& id7, const std::string& name20, const std::string& tiertext) {
    return ctla("^AR^AH&^AG^AN ^AN^AC[NOT VALID]^AN^AG ID " + id7 + " ^AH^AY" + name20 + "^AN^AG ^AH^AR" +
                tiertext + "^AN^AG   ^AM^AH") +
           kNow + ctla("^AN^AG");
}

// Text files come back with CR LF for each LF the door wrote.
std::string ondisk(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST_F(Outcome, AbandonedEntryLeavesNoTrace) {
    struct Case {
        const char* name;
        std::string typed;
        std::string screen;
    };
    const Case cases[] = {
        {"Enter at the prompt", "\r", prompt("$10") + "\r\r\n"},
        {"No at the confirmation", "2222222\rN",
         prompt("$10") + "2222222\r\r\n\r\nYour Subscription ID is 2222222?  (Y/n) ? No\r\r\n"},
    };
    spit("10$code.dat", "2222222\r\n");
    spit("kivado.cfg", optionfile(block()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(road(1, c.typed), -1);
        EXPECT_EQ(takeout(), c.screen);
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(slurp("10$code.dat"), "2222222\r\n");
        for (const char* f : {"10$used.dat", "activity.log", "zolp_log.txt", "node/MODUSER.DAT", "data/MSGS/0001.msg"}) {
            EXPECT_FALSE(fs::exists(f)) << f;
        }
        EXPECT_FALSE(door.adjusted);
    }
}

TEST_F(Outcome, NotValidRoad) {
    struct Case {
        const char* name;
        const char* caller;
        int tier;
        const char* list;
        std::string typed;
        std::string id7;    // the ID as the logs show it
        std::string name20;
    };
    const Case cases[] = {
        {"ID not found", "Jane Caller", 1, "1111111\r\n", "12345", "12345  ", "Jane Caller         "},
        {"a used line", "Ann B", 1, "*USED* \r\n", "2222222", "2222222", "Ann B               "},
        {"a long name", "Bartholomew Q. Longname-X", 1, "1111111\r\n", "2222222", "2222222", "Bartholomew Q. Longn"},
        {"alternate tier", "Jane Caller", 3, "1111111\r\n", "123456", "123456 ", "Jane Caller         "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(c.caller);
        for (const char* f : {"10$code.dat", "XX$code.dat", "activity.log", "zolp_log.txt", "data/MSGS/0001.msg"}) {
            fs::remove(f);
        }
        const char* listname = c.tier == 1 ? "10$code.dat" : "XX$code.dat";
        spit(listname, c.list);
        EXPECT_EQ(road(c.tier, c.typed + "\rYxx"), -1);
        std::string tiertext = c.tier == 1 ? "$10" : "$15";
        EXPECT_EQ(takeout(), prompt(tiertext) + confirmed(c.typed) +
                                 "\r\nYou entered an invalid Subscription ID!\r\n" + erased());
        std::string entry = notvalid(c.id7, c.name20, tiertext);
        EXPECT_EQ(slurp("zolp_log.txt"), ondisk(entry));
        EXPECT_EQ(slurp("activity.log"), ondisk(ctla("^AN^AG") + entry));
        EXPECT_STREQ(door.subid.c_str(), c.id7.c_str());
        EXPECT_EQ(slurp(listname), c.list);
        EXPECT_FALSE(door.adjusted);
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_FALSE(fs::exists("data/MSGS/0001.msg"));
    }
}

// A list that cannot be used says nothing about the ID: after the entry's report the
// caller is back at the menu, not told the ID is invalid, not logged and, with HACKER,
// not locked out.
TEST_F(Outcome, ListThatCannotBeUsedIsNoJudgementOnTheId) {
    door.hacker = true;
    spit("hacker.cfg", std::string(16, '\n'));
    EXPECT_EQ(road(1, "2222222\rYx"), -1);
    std::string out = takeout();
    EXPECT_EQ(out.substr(out.find(prompt("$10"))),
              prompt("$10") + confirmed("2222222") + "Can't ntopen 10$code.dat. Aborting.\r\r\n" + erased());
    for (const char* f : {"zolp_log.txt", "activity.log", "node/MODUSER.DAT"}) EXPECT_FALSE(fs::exists(f)) << f;
}

TEST_F(Outcome, NotValidEndsTheDoorWhenItCannotBeRecorded) {
    spit("10$code.dat", "1111111\r\n");
    fs::create_directory("zolp_log.txt");
    EXPECT_EQ(road(1, "2222222\rYx"), 0);
    std::string out = takeout();
    EXPECT_EQ(out, prompt("$10") + confirmed("2222222") + "Can't ntopen zolp_log.txt. Aborting.\r\r\n" + erased());
    EXPECT_EQ(slurp("activity.log"), ondisk(ctla("^AN^AG") + notvalid("2222222", "Jane Caller         ", "$10")));
}

TEST_F(Outcome, AcceptedRoad) {
    spit("10$code.dat", "1111111\r\n2222222\r\n3333333\r\n");
    spit("thankyou.10", "Thank you for your support.");
    writerecord(record(1995));
    spit("kivado.cfg", optionfile(block()));
    EXPECT_EQ(road(1, "2222222\rY1\rxx"), -1);
    EXPECT_EQ(takeout(),
              acceptedupto() + erased() + "\fThank you for your support." + erased());
    EXPECT_TRUE(fake.keys.empty());

    EXPECT_EQ(slurp("10$code.dat"), "1111111\r\n*USED* \r\n3333333\r\n");
    EXPECT_EQ(slurp("10$used.dat"), "2222222\r\n");
    EXPECT_TRUE(door.adjusted);

    std::string entry = validated("2222222", "Jane Caller         ", "$10");
    EXPECT_EQ(slurp("zolp_log.txt"), ondisk(entry));
    EXPECT_EQ(slurp("activity.log"),
              ondisk(ctla("^AN^AG* Jane Caller picked subscription option 1.\n") + ctla("^AN^AG") + entry +
                     ctla("^AN^AG@ ") + ctla("^AN^AG^AN^AGYour old expiration date was 00/00/00\n") +
                     ctla("^AN^AG@ ^AN^AGYour ^AH^ARNEW^AN^AG expiration date is ^AH^AR02/01/95^AN^AG\n")));

    EXPECT_EQ(cd.expiredate, 791640000u);  // now + 30 days
    EXPECT_EQ(slurp("node/MODUSER.DAT"), kModuser);
    EXPECT_EQ(slurp("data/MSGS/0001.msg"),
              ctla("^AY^AHKivado: ^AN^AC^AHJane Caller ^AN^AGhas entered valid ^AH^AR$10^AN^AG ZOLP ID!!^AN\r\n") +
                  datednotice());
}

// Another node appends to activity.log whenever this door lets go of it: on a busy board
// a caller's validated entry and the "@" date lines after it must still stand together,
// or nobody can tell whose dates are whose.
int foreignentryopen(const char* path, int flags, mode_t mode) {
    size_t n = std::strlen(path);
    if (n >= 12 && std::strcmp(path + n - 12, "activity.log") == 0) {
        std::ofstream("activity.log", std::ios::app | std::ios::binary) << "\x01N\x01GOther node\r\n";
    }
    return realsys.open(path, flags, mode);
}

TEST_F(Outcome, EntryAndDatesInOneHoldOfTheActivityLog) {
    spit("10$code.dat", "2222222\r\n");
    writerecord(record(1995));
    sys.open = foreignentryopen;
    EXPECT_EQ(road(1, "2222222\rY1\rxx"), -1);
    sys.open = realsys.open;
    std::string together = ondisk(ctla("^AN^AG") + validated("2222222", "Jane Caller         ", "$10") +
                                  ctla("^AN^AG@ ") + ctla("^AN^AG^AN^AGYour old expiration date was 00/00/00\n") +
                                  ctla("^AN^AG@ ^AN^AGYour ^AH^ARNEW^AN^AG expiration date is ^AH^AR02/01/95^AN^AG\n"));
    EXPECT_NE(slurp("activity.log").find(together), std::string::npos) << slurp("activity.log");
}

TEST_F(Outcome, NoOptionFileEndsTheDoorBeforeTheIdIsTaken) {
    writerecord(record(1995));
    spit("10$code.dat", "2222222\r\n");
    fs::remove("kivado.cfg");
    EXPECT_EQ(road(1, "2222222\rYx"), 0);
    EXPECT_EQ(takeout(), prompt("$10") + confirmed("2222222") + "Can't ntopen kivado.cfg. Aborting.\r\r\n" + erased());
    EXPECT_EQ(slurp("10$code.dat"), "2222222\r\n");
    for (const char* f : {"10$used.dat", "node/MODUSER.DAT", "zolp_log.txt", "activity.log"}) {
        EXPECT_FALSE(fs::exists(f)) << f;
    }
    EXPECT_EQ(readrecord(), record(1995));
}

std::string nooption(const std::string& name20) {
    return ctla("^AR^AH$^AG^AN ^AH^AI^AC[NO OPTION]^AN^AG ID 2222222 ^AH^AY" + name20 + "^AN^AG ^AH^AR$10^AN^AG   ^AM^AH");
}

// The ID is marked, and then the caller never chooses: the ID stays used, and both logs
// and the sysop's short message say so; there is no account change and no sale.
TEST_F(Outcome, IdTakenWithoutAnOptionIsRecorded) {
    struct Case {
        const char* name;
        void (*arrange)();
        std::string typed;  // after the confirmation
        std::string ending;  // what the option prompt shows last
    };
    const Case cases[] = {
        {"the line drops", [] { fake.hangup = true; }, "", "Number #"},
        {"the caller stays silent", [] {}, "", "Number #\a\a\a\a\a\r\r\nInactive too long.\r\r\n\r\r\n"},
        {"the time runs out", [] { cd.secondsleft = 120; }, "3", "Number #\r\nTime's up.\r\n\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        fake.hangup = false;
        linereset();
        for (const char* f : {"10$used.dat", "activity.log", "zolp_log.txt", "data/MSGS/0001.msg"}) fs::remove(f);
        writerecord(record(1995));
        spit("10$code.dat", "2222222\r\n");
        spit("kivado.cfg", "cfg\r\n2\r\nOne\r\nTwo\r\n" + crlf(block()) + crlf(block()));
        c.arrange();
        cd.doorstart = nowsecs();
        keys("2222222\rY");
        if (!c.typed.empty()) keys(c.typed, 200 * 1000);  // typed after the time is up
        EXPECT_EQ(runs([] { runchoice('1'); }), 0);
        std::string out = takeout();
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.ending.size())), c.ending) << out;
        EXPECT_EQ(slurp("10$code.dat"), "*USED* \r\n");
        EXPECT_EQ(slurp("10$used.dat"), "2222222\r\n");
        std::string entry = nooption("Jane Caller         ");
        std::string log = slurp("zolp_log.txt");
        EXPECT_EQ(log.rfind(entry, 0), 0u) << log;
        EXPECT_EQ(slurp("activity.log").rfind(ctla("^AN^AG") + entry, 0), 0u);
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla("^AY^AHKivado: ^AN^AC^AHJane Caller ^AN^AGleft before choosing an option for "
                       "^AH^AR$10^AN^AG ZOLP ID 2222222: the door serves it at the caller's next call!!^AN\r\n"));
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_EQ(readrecord(), record(1995));
    }
}

// The files of the sale, each time one is written: whether MODUSER.DAT was in place.
struct SaleWrite {
    std::string file;
    bool placed;
};
std::vector<SaleWrite> salewrites;
ssize_t (*realwrite)(int, const void*, size_t);

ssize_t watchedwrite(int fd, const void* buf, size_t n) {
    std::string bytes(static_cast<const char*>(buf), n);
    for (const char* f : {"zolp_log.txt", "activity.log", "profit2.dat"}) {
        // activity.log's lines before the entry (the option picked) are no record of it.
        bool record = std::string(f) != "activity.log" || bytes.find("[VALIDATED]") != std::string::npos;
        if (fdnamed(fd, f) && record) salewrites.push_back({f, fs::exists("node/MODUSER.DAT")});
    }
    return realwrite(fd, buf, n);
}

// Nothing records the sale before the account change is in place: a door stopped
// between any two of its writes never leaves an entry or a count that says served
// over an account the BBS will not change.
TEST_F(Outcome, AccountChangeIsInPlaceBeforeTheSaleIsRecorded) {
    writerecord(record(1995));
    spit("10$code.dat", "2222222\r\n");
    salewrites.clear();
    realwrite = sys.write;
    sys.write = watchedwrite;
    int ended = road(1, "2222222\rY1\rx");
    sys.write = realwrite;
    EXPECT_EQ(ended, -1);
    std::vector<std::string> files;
    for (const SaleWrite& w : salewrites) {
        files.push_back(w.file);
        EXPECT_TRUE(w.placed) << w.file << " written before MODUSER.DAT was in place";
    }
    EXPECT_EQ(files, (std::vector<std::string>{"activity.log", "zolp_log.txt", "profit2.dat"}));
}

// The account change cannot be put in place: the caller is not served, so the entry
// says the ID was taken without service, owed.dat gets the debt and no sale is
// counted; the caller sees what the road always showed, with the error line after the
// thanks, and the sysop one notice that says so.
TEST_F(Outcome, AccountChangeThatCannotBePlacedLeavesTheCallerToServe) {
    struct Case {
        const char* name;
        void (*arrange)();
        const char* nodepath;
    };
    const Case cases[] = {
        {"no write fits", [] { failwritesto("MODUSER.TMP", 0); }, "node/"},
        {"the last line does not fit", [] { failwritesto("MODUSER.TMP", 16); }, "node/"},
        {"the rename fails", [] { sys.rename = [](const char*, const char*) { errno = EIO; return -1; }; }, "node/"},
        {"no node directory", [] {}, "missing/"},
    };
    const auto realrename = sys.rename;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        cd.callernum = 7;
        cd.nodepath.set(c.nodepath);
        for (const char* f : {"10$used.dat", "activity.log", "zolp_log.txt", "data/MSGS/0001.msg"}) fs::remove(f);
        writerecord(record(1995));
        spit("10$code.dat", "2222222\r\n");
        realwrite = sys.write;
        c.arrange();
        keys("2222222\rY1\rx");
        int ended = runs([] { runchoice('1'); });
        if (sys.write == failingwrite) sys.write = failwrites.next;
        sys.rename = realrename;
        EXPECT_EQ(ended, -1);
        std::string path = std::string(c.nodepath) + "MODUSER.DAT";
        EXPECT_EQ(takeout(),
                  acceptedupto() + "Error opening " + path + " for write\r\r\n" + erased());
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(std::string(c.nodepath) + "MODUSER.TMP"));
        std::string entry = nooption("Jane Caller         ") + kNow + ctla("^AN^AG");
        EXPECT_EQ(slurp("zolp_log.txt"), ondisk(entry));
        EXPECT_NE(slurp("activity.log").find(ondisk(ctla("^AN^AG") + entry)), std::string::npos);
        EXPECT_EQ(slurp("10$used.dat"), "2222222\r\n");
        EXPECT_EQ(readrecord(), record(1995));
        // One notice that says what happened, and the debt for the caller's next call.
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla("^AY^AHKivado: ^AN^AC^AHJane Caller^AN^AG's ^AH^AR$10^AN^AG ZOLP ID 2222222 was taken, but the "
                       "account change could not be written to " + path +
                       ": the door serves it at the caller's next call!!^AN\r\n"));
        EXPECT_EQ(slurp("owed.dat"), "OWED 2222222 1 $10 7 789048000 Jane Caller\r\n");
        fs::remove("owed.dat");
    }
}

// The caller picked and the line went: every file of the redemption is still written,
// every wait returns at once, and the door ends afterwards.
TEST_F(Outcome, LineThatDropsAfterThePickFinishesTheRedemption) {
    writerecord(record(1995));
    spit("10$code.dat", "2222222\r\n");
    spit("thankyou.10", "Thank you.");
    fake.hangup = true;
    EXPECT_EQ(road(1, "2222222\rY1\r"), 0);
    EXPECT_EQ(slurp("10$code.dat"), "*USED* \r\n");
    EXPECT_EQ(slurp("node/MODUSER.DAT"), kModuser);
    std::string entry = validated("2222222", "Jane Caller         ", "$10");
    EXPECT_EQ(slurp("zolp_log.txt"), ondisk(entry));
    EXPECT_NE(slurp("activity.log").find(ondisk(ctla("^AN^AG") + entry)), std::string::npos);
    EXPECT_EQ(get(readrecord(), 693, 4), 8u);
    EXPECT_EQ(slurp("data/MSGS/0001.msg"),
              ctla("^AY^AHKivado: ^AN^AC^AHJane Caller ^AN^AGhas entered valid ^AH^AR$10^AN^AG ZOLP ID!!^AN\r\n") +
                  datednotice());
}

TEST_F(Outcome, NoticeGoesToTheOptionsUser) {
    writerecord(record(1995));
    EXPECT_EQ(redeem(2, optionfile(block("30", "7"))), -1);
    EXPECT_FALSE(fs::exists("data/MSGS/0001.msg"));
    EXPECT_EQ(slurp("data/MSGS/0007.msg"),
              ctla("^AY^AHKivado: ^AN^AC^AHJane Caller ^AN^AGhas entered valid ^AH^AR$25^AN^AG ZOLP ID!!^AN\r\n") +
                  datednotice("$25"));
}

// The record after a sale must equal the one before in every byte except the fields
// the sale changes; doubles are compared within rounding and then taken over.
void expectsale(const Bytes& before, const Bytes& after, int tier, int month, double share, uint32_t now) {
    ASSERT_EQ(after.size(), 717u);
    Bytes want = before;
    int t = tier - 1;
    put(want, monthat(t, month) + 2, get(before, monthat(t, month) + 2, 4) + 1, 4);
    put(want, kCounts[t], get(before, kCounts[t], 4) + 1, 4);
    std::memset(&want[tierat(t) + 200], 0, 27);
    std::memcpy(&want[tierat(t) + 200], "Jane Caller", 11);
    put(want, tierat(t) + 227, now, 4);
    put(want, 713, get(want, 693, 4) + get(want, 697, 4) + get(want, 701, 4), 4);

    EXPECT_DOUBLE_EQ(getd(after, monthat(t, month) + 8), getd(before, monthat(t, month) + 8) + share);
    EXPECT_DOUBLE_EQ(getd(after, tierat(t) + 192), getd(before, tierat(t) + 192) + share);
    double grand = 0;
    for (int i = 0; i < 3; i++) grand += getd(i == t ? after : before, tierat(i) + 192);
    EXPECT_DOUBLE_EQ(getd(after, 705), grand);
    for (size_t at : {monthat(t, month) + 8, tierat(t) + 192, size_t{705}}) {
        std::memcpy(&want[at], &after[at], 8);
    }
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(after[i], want[i]) << "offset " << i;
}

TEST_F(Outcome, SaleIsCountedInTheTiersMonth) {
    struct Case {
        const char* name;
        int tier;
        uint16_t percent;  // of that tier's January
        double share;
    };
    const Case cases[] = {
        {"$10 at 25 %", 1, 25, 7.50},
        {"$25 at 25 %", 2, 25, 18.75},
        {"alternate 15 at 20 %", 3, 20, 12.00},
        {"alternate 15 at 40 %", 3, 40, 9.00},
        {"$10 at 0 %", 1, 0, 10.00},
        {"percent read unsigned", 1, 0xFFFF, (1 - 655.35) * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        Bytes before = record(1995);
        put(before, monthat(c.tier - 1, 0) + 6, c.percent, 2);
        writerecord(before);
        EXPECT_EQ(redeem(c.tier), -1);
        expectsale(before, readrecord(), c.tier, 0, c.share, static_cast<uint32_t>(fake.epoch));
    }
}

// A sale just before midnight on New Year's Eve, picked just after it, counts in the
// new year's January and leaves December's figures alone.
TEST_F(Outcome, SaleAcrossNewYearsMidnight) {
    fake.epoch = 820454370;  // Sun 31 Dec 1995, 23:59:30
    call();
    Bytes before = record(1995);
    writerecord(before);
    spit("10$code.dat", "2222222\r\n");
    keys("2222222\rY");
    keys("1\rxx", 60 * 1000);
    EXPECT_EQ(runs([] { runchoice('1'); }), -1);
    Bytes after = readrecord();
    uint32_t soldat = static_cast<uint32_t>(get(after, tierat(0) + 227, 4));
    EXPECT_GE(soldat, 820454400u);
    Bytes cleared = before;
    for (int t = 0; t < 3; t++) {
        put(cleared, monthat(t, 0), 1996, 2);
        put(cleared, monthat(t, 0) + 2, 0, 4);
        putd(cleared, monthat(t, 0) + 8, 0.0);
    }
    expectsale(cleared, after, 1, 0, 7.50, soldat);
}

TEST_F(Outcome, FirstSaleOfAMonthInANewYear) {
    fake.epoch = 826891200;  // Fri 15 Mar 1996, 12:00
    struct Case {
        const char* name;
        int16_t tenyear;  // the year in the $10 block's March
        bool fresh;       // March starts afresh in all three blocks
    };
    const Case cases[] = {{"the $10 March is last year's", 1995, true},
                          {"the $10 March is this year's", 1996, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        Bytes before = record(1995);
        for (int t = 0; t < 3; t++) put(before, monthat(t, 2) + 6, static_cast<uint64_t>(30 + 5 * t), 2);
        put(before, monthat(0, 2), static_cast<uint16_t>(c.tenyear), 2);
        writerecord(before);
        EXPECT_EQ(redeem(2), -1);
        Bytes after = readrecord();
        Bytes cleared = before;
        if (c.fresh) {
            for (int t = 0; t < 3; t++) {
                put(cleared, monthat(t, 2), 1996, 2);
                put(cleared, monthat(t, 2) + 2, 0, 4);
                putd(cleared, monthat(t, 2) + 8, 0.0);
            }
        }
        // The $25 share at its March's 35 %; the other months keep last year's figures.
        expectsale(cleared, after, 2, 2, 25 * (1 - 0.35), 826891200u);
    }
}

TEST_F(Outcome, ProfitFileProblemsDoNotStopTheRedemption) {
    struct Case {
        const char* name;
        bool directory;
        size_t length;
        std::string screen;   // what the sale says before the dates
        std::string message;  // the short message before the notice
    };
    const Case cases[] = {
        {"cannot be opened", true, 0, "Can't nopen profit2.dat. Aborting.\r\r\n" + erased(),
         ctla("^AH^ARCouldn't nopen profit2.dat. Jane Caller was on ") + kNow + ctla("^AN\r\n")},
        {"short", false, 716,
         "The profit file profit2.dat is damaged (716 bytes, 717 expected); this sale is not counted.\r\r\n" +
             erased(),
         ctla("^AH^ARDamaged profit2.dat (716 bytes): a sale to Jane Caller was not counted on ") + kNow +
             ctla("^AN\r\n")},
        {"long", false, 800,
         "The profit file profit2.dat is damaged (800 bytes, 717 expected); this sale is not counted.\r\r\n" +
             erased(),
         ctla("^AH^ARDamaged profit2.dat (800 bytes): a sale to Jane Caller was not counted on ") + kNow +
             ctla("^AN\r\n")},
    };
    spit("accnote.flg", "");  // the sysop knows of the expiration dates: no notice of them here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        for (const char* f : {"10$used.dat", "node/MODUSER.DAT", "data/MSGS/0001.msg"}) fs::remove(f);
        fs::remove_all("profit2.dat");
        Bytes old = record(1995);
        old.resize(c.length, 0x33);
        if (c.directory) {
            fs::create_directory("profit2.dat");
        } else {
            writerecord(old);
        }
        spit("10$code.dat", "2222222\r\n");
        spit("kivado.cfg", optionfile(block()));
        // A road of an earlier test that ended the door half-way leaves its files open.
        HeldFile left[64];
        for (int i = 0, n = heldfiles(left, 64); i < n && i < 64; i++) fileclose(left[i].fd);
        long heldbefore = heldatwaits();
        EXPECT_EQ(road(1, "2222222\rY1\rxx"), -1);
        // The report's pause and the thanks' pause come with profit2.dat let go: another
        // node's sale must not wait on this caller's key.
        EXPECT_EQ(heldatwaits(), heldbefore);
        EXPECT_EQ(heldfiles(nullptr, 0), 0);
        std::string out = takeout();
        std::string dates = "\r\nYour old expiration date was 00/00/00\r\nYour NEW expiration date is 02/01/95\r\n"
                            "\r\nThanks for supporting Test BBS!!\r\n";
        EXPECT_NE(out.find("adjusted!\r\n" + c.screen + dates), std::string::npos) << out;
        if (!c.directory) {
            EXPECT_EQ(readrecord(), old);
        }
        EXPECT_EQ(slurp("node/MODUSER.DAT"), kModuser);
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  c.message + ctla("^AY^AHKivado: ^AN^AC^AHJane Caller ^AN^AGhas entered valid ^AH^AR$10^AN^AG ZOLP ID!!^AN\r\n"));
    }
}

TEST_F(Outcome, ValidationLogFailureStillChangesTheAccount) {
    writerecord(record(1995));
    fs::create_directory("zolp_log.txt");
    spit("10$code.dat", "2222222\r\n");
    spit("kivado.cfg", optionfile(block()));
    EXPECT_EQ(road(1, "2222222\rY1\rxx"), -1);
    EXPECT_NE(takeout().find("adjusted!\r\nCan't ntopen zolp_log.txt. Aborting.\r\r\n" + erased() +
                             "\r\nYour old expiration date was 00/00/00\r\n"),
              std::string::npos);
    EXPECT_EQ(slurp("activity.log").find(ondisk(ctla("^AN^AG") + validated("2222222", "Jane Caller         ", "$10"))),
              ondisk(ctla("^AN^AG* Jane Caller picked subscription option 1.\n")).size());
    EXPECT_EQ(get(readrecord(), 693, 4), 8u);
    EXPECT_EQ(cd.expiredate, 791640000u);
    EXPECT_EQ(slurp("node/MODUSER.DAT"), kModuser);
    std::string msgs = slurp("data/MSGS/0001.msg");
    EXPECT_EQ(msgs.rfind(ctla("^AH^ARCouldn't ntopen zolp_log.txt. Jane Caller was on "), 0), 0u) << msgs;
    EXPECT_NE(msgs.find("has entered valid"), std::string::npos);
}

TEST_F(Outcome, NewExpirationDate) {
    const uint32_t now = 789048000;
    struct Case {
        const char* name;
        uint32_t old;
        const char* days;
        uint32_t want;
        const char* oldtext;
        const char* newtext;
        bool today;         // the debug line with today's date
        const char* offer;  // the extra days of a special offer of every day; nullptr: none
    };
    const Case cases[] = {
        {"no date yet", 0, "30", now + 30 * kDay, "00/00/00", "02/01/95", true, nullptr},
        {"ten days ahead", now + 10 * kDay, "30", now + 40 * kDay, "01/12/95", "02/11/95", false, nullptr},
        {"yesterday", now - kDay, "30", now + 30 * kDay, "01/01/95", "02/01/95", true, nullptr},
        {"right now", now, "30", now + 30 * kDay, "01/02/95", "02/01/95", false, nullptr},
        {"fewer days", now + 10 * kDay, "-5", now + 5 * kDay, "01/12/95", "01/07/95", false, nullptr},
        // No days to add: the date stays as it was, none included; "now" would expire
        // an account that never expired at the BBS's next daily run.
        {"0 days, no date", 0, "0", 0, "00/00/00", "00/00/00", false, nullptr},
        {"0 days, expired yesterday", now - kDay, "0", now - kDay, "01/01/95", "01/01/95", false, nullptr},
        {"0 days, ten days ahead", now + 10 * kDay, "0", now + 10 * kDay, "01/12/95", "01/12/95", false, nullptr},
        {"30 days and an offer of -30", 0, "30", 0, "00/00/00", "00/00/00", false, "-30"},
        {"0 days and an offer of 5", 0, "0", now + 5 * kDay, "00/00/00", "01/07/95", true, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        door.debug = true;
        cd.screenrows = 0;  // the debug listings run long; no paging
        cd.expiredate = c.old;
        fs::remove("specials.cfg");
        if (c.offer) spit("specials.cfg", crlf({"All", "0", c.offer, "0", "0"}));
        writerecord(record(1995));
        EXPECT_EQ(redeem(1, optionfile(block(c.days))), -1);
        EXPECT_EQ(cd.expiredate, c.want);
        std::string out = takeout();
        std::string lines = "\r\nYour old expiration date was " + std::string(c.oldtext) + "\r\n" +
                            (c.today ? "Today's date and time: " + ondisk(kNow) + "\r\n" : "") +
                            "Your NEW expiration date is " + c.newtext + "\r\n";
        EXPECT_NE(out.find(lines), std::string::npos) << out;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x ", c.want);
        Lines file = {"100", "60", "", "AB", "", "", "", hex, "", "", "", "", "", "", "", "Z", ""};
        EXPECT_EQ(slurp("node/MODUSER.DAT"), crlf(file));
    }
}

const char* const kValidMsg = "^AY^AHKivado: ^AN^AC^AHJane Caller ^AN^AGhas entered valid ^AH^AR$10^AN^AG ZOLP ID!!^AN\r\n";
const char* const kDated =
    "an expiration date, 02/01/95, where the account had none: when it passes, the BBS drops the account to SCFG: "
    "System -> Expired Account Values -> Level (0 as the BBS comes) and clears the expired flags. Set that level to "
    "your callers' level, or sell options of 0 days";
const char* const kLower =
    "level 20, below the level 50 the caller had: the BBS applies it when the door ends (the option's level line; "
    "an empty one keeps the caller's level)";

// The notice of a redemption that takes access away, as the sysop reads it.
std::string lostnotice(const std::string& what, const std::string& once) {
    return ctla("^AY^AHKivado: ^AN^AG$10 option 1 of kivado.cfg gave ^AH^ACJane Caller^AN^AG " + what + ". " + once +
                "^AN\r\n");
}
const char* const kOnce = "Told once: delete accnote.flg in the door's directory to be told again.";

// What the door can tell from the option, the offer and the drop file: an expiration
// date where there was none, or a level below the caller's, is told the sysop, once.
TEST_F(Outcome, RedemptionThatTakesAccessAwayIsToldOnce) {
    const uint32_t ahead = 789048000 + 10 * kDay;
    struct Case {
        const char* name;
        uint32_t old;
        const char* days;
        const char* level;       // the option's level line
        uint8_t seclevel;        // the caller's
        const char* offerlevel;  // a special offer of every day with that level; nullptr: none
        std::string told;        // what the notice says was taken; empty: no notice
    };
    const Case cases[] = {
        {"a date where there was none", 0, "30", "60", 50, nullptr, kDated},
        {"a lower level", ahead, "30", "20", 50, nullptr, kLower},
        {"both", 0, "30", "20", 50, nullptr, std::string(kDated) + "; and " + kLower},
        {"an offer's lower level", ahead, "30", "60", 50, "20",
         "level 20, below the level 50 the caller had: the BBS applies it when the door ends (the special offer's "
         "level in specials.cfg; 0 there keeps the option's)"},
        {"a later date and a higher level", ahead, "30", "60", 50, nullptr, ""},
        {"no days for an account without a date", 0, "0", "60", 50, nullptr, ""},
        {"the caller's own level", ahead, "30", "50", 50, nullptr, ""},
        {"no level line", ahead, "30", "", 50, nullptr, ""},
        {"a level the BBS ignores", ahead, "30", "95", 99, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        cd.seclevel = c.seclevel;
        cd.expiredate = c.old;
        for (const char* f : {"accnote.flg", "specials.cfg", "data/MSGS/0001.msg"}) fs::remove(f);
        if (c.offerlevel) spit("specials.cfg", crlf({"All", "0", "0", c.offerlevel, "0"}));
        writerecord(record(1995));
        Lines b = block(c.days);
        b[0] = c.level;
        EXPECT_EQ(redeem(1, optionfile(b)), -1);
        std::string notice = c.told.empty() ? "" : lostnotice(c.told, kOnce);
        EXPECT_EQ(slurp("data/MSGS/0001.msg"), ctla(kValidMsg) + notice);
        EXPECT_EQ(fs::exists("accnote.flg"), !c.told.empty());
    }
    // Of two callers in a row who lose access, only the first is told of.
    fs::remove("accnote.flg");
    for (int caller = 1; caller <= 2; caller++) {
        SCOPED_TRACE(caller);
        call();
        fs::remove("data/MSGS/0001.msg");
        writerecord(record(1995));
        EXPECT_EQ(redeem(1, optionfile(block())), -1);
        EXPECT_EQ(slurp("data/MSGS/0001.msg"), ctla(kValidMsg) + (caller == 1 ? lostnotice(kDated, kOnce) : ""));
    }
}

int refusedmarkeropen(const char* path, int flags, mode_t mode) {
    size_t n = std::strlen(path);
    if (n >= 11 && std::strcmp(path + n - 11, "accnote.flg") == 0) {
        errno = EACCES;
        return -1;
    }
    return realsys.open(path, flags, mode);
}

// A marker that cannot be made: the sysop is told so, and told again next time rather
// than never.
TEST_F(Outcome, NoticeWithoutItsMarkerSaysSoAndComesAgain) {
    sys.open = refusedmarkeropen;
    for (int pass = 1; pass <= 2; pass++) {
        SCOPED_TRACE(pass);
        call();
        fs::remove("data/MSGS/0001.msg");
        writerecord(record(1995));
        EXPECT_EQ(redeem(1, optionfile(block())), -1);
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla(kValidMsg) + lostnotice(kDated, "(accnote.flg cannot be created: Permission denied; this "
                                                       "notice comes again at the next such redemption.)"));
    }
    sys.open = realsys.open;
    EXPECT_FALSE(fs::exists("accnote.flg"));
}

// writemoduser on its own.
TEST_F(Outcome, ModuserLines) {
    struct Case {
        const char* name;
        void (*fill)(AccountChange&);
        uint32_t expiredate;
        Lines lines;
    };
    const Case cases[] = {
        {"all empty", [](AccountChange&) {}, 0, {"", "", "", "", "", "", "", "0 ", "", "", "", "", "", "", "", "", ""}},
        {"date 255", [](AccountChange&) {}, 255, {"", "", "", "", "", "", "", "ff ", "", "", "", "", "", "", "", "", ""}},
        {"a few fields",
         [](AccountChange& a) {
             a.newlevel.set("60");
             a.credits.set("100");
             a.flag1.set("AB");
             a.exemptr.set("Z");
         },
         1000000, {"100", "60", "", "AB", "", "", "", "f4240 ", "", "", "", "", "", "", "", "Z", ""}},
        {"every field",
         [](AccountChange& a) {
             a.credits.set("12345678901234");
             a.newlevel.set("255");
             a.flag1.set("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
             a.flag2.set("B");
             a.exemptions.set("C");
             a.restrictions.set("D");
             a.addmin.set("999");
             a.flag3.set("E");
             a.flag4.set("F");
             a.flag1r.set("G");
             a.flag2r.set("H");
             a.flag3r.set("I");
             a.flag4r.set("J");
             a.exemptr.set("K");
             a.restrictr.set("L");
             a.extexp.set("30");  // not a line of the file
         },
         0xFFFFFFFF,
         {"12345678901234", "255", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "B", "C", "D", "ffffffff ", "999", "E", "F",
          "G", "H", "I", "J", "K", "L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change = AccountChange{};
        c.fill(change);
        cd.expiredate = c.expiredate;
        spit("node/MODUSER.DAT", std::string(3000, 'j'));  // an older, longer file is emptied first
        EXPECT_EQ(runs(writemoduser), -1);
        EXPECT_EQ(slurp("node/MODUSER.DAT"), crlf(c.lines));
        EXPECT_EQ(takeout(), "");
    }
}

TEST_F(Outcome, ModuserDebugListing) {
    door.debug = true;
    change.credits.set("100");
    change.newlevel.set("60");
    change.flag1.set("AB");
    change.flag2.set("CD");
    change.exemptions.set("E");
    change.restrictions.set("F");
    change.extexp.set("30");
    change.addmin.set("15");
    change.flag3.set("G");
    change.flag4.set("H");
    change.flag1r.set("I");
    change.flag2r.set("J");
    change.flag3r.set("K");
    change.flag4r.set("L");
    change.exemptr.set("M");
    change.restrictr.set("N");
    cd.expiredate = 255;
    EXPECT_EQ(runs(writemoduser), -1);
    EXPECT_EQ(takeout(),
              "MODUSER.DAT file written!\r\n\r\n"
              "credits to add = 100.\r\n"
              "newlevel       = 60.\r\n"
              "<Intentionally Left Blank>\r\n"
              "flag1          = AB.\r\n"
              "flag2          = CD.\r\n"
              "exemptions     = E.\r\n"
              "restrictions   = F.\r\n"
              "days to extend = 30.\r\n"
              "minutes to add = 15.\r\n"
              "flag3          = G.\r\n"
              "flag4          = H.\r\n"
              "flag1 remove   = I.\r\n"
              "flag2 remove   = J.\r\n"
              "flag3 remove   = K.\r\n"
              "flag4 remove   = L.\r\n"
              "exemptions rem = M.\r\n"
              "restriction rem= N.\r\n");
    EXPECT_EQ(slurp("node/MODUSER.DAT"),
              crlf({"100", "60", "", "AB", "CD", "E", "F", "ff ", "15", "G", "H", "I", "J", "K", "L", "M", "N"}));
}

// Line 8 as the BBS reads it: hexadecimal digits up to a NUL or a blank, every byte
// before that taken as a digit (CR as D, LF as A), the sum cut to 32 bits.
uint32_t bbshexline(const std::string& line) {
    uint32_t v = 0;
    for (unsigned char c : line) {
        if (c == 0 || c == ' ') break;
        v = v * 16 + (c >= 'A' ? (std::toupper(c) & 0x0F) + 9u : c & 0x0Fu);
    }
    return v;
}

TEST_F(Outcome, ExpirationLineReadsAsMeantByTheBbs) {
    for (uint32_t date : {0x6b7930e7u, 0x6a000000u, 0u, 0xffffffffu, 1u}) {
        SCOPED_TRACE(date);
        cd.expiredate = date;
        EXPECT_EQ(runs(writemoduser), -1);
        std::string file = slurp("node/MODUSER.DAT");
        size_t at = 0;
        for (int i = 0; i < 7; i++) at = file.find('\n', at) + 1;
        std::string line8 = file.substr(at, file.find('\n', at) + 1 - at);  // with its CR LF
        char want[16];
        std::snprintf(want, sizeof want, "%x \r\n", date);
        EXPECT_EQ(line8, want);
        EXPECT_EQ(bbshexline(line8), date);
    }
}

// A write that fails at any line leaves MODUSER.DAT as it was (here: not there), so the
// BBS never applies half a change, and nothing of the new file behind.
TEST_F(Outcome, ModuserThatCannotBeWrittenWholeIsNotThere) {
    change.credits.set("100");
    change.newlevel.set("60");
    for (int pass : {0, 3, 16}) {
        SCOPED_TRACE(pass);
        fs::remove("data/MSGS/0001.msg");
        failwritesto("MODUSER.TMP", pass);
        EXPECT_EQ(runs(writemoduser), -1);
        sys.write = failwrites.next;
        EXPECT_EQ(failwrites.refused, 1);
        EXPECT_EQ(takeout(), "Error opening node/MODUSER.DAT for write\r\r\n");
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_FALSE(fs::exists("node/MODUSER.TMP"));
        EXPECT_TRUE(fs::exists("data/MSGS/0001.msg"));
    }
}

TEST_F(Outcome, ModuserInANodeDirectoryThatIsNotThere) {
    cd.nodepath.set("missing/");
    EXPECT_EQ(runs(writemoduser), -1);  // no pause: nothing waits for a key
    EXPECT_EQ(takeout(), "Error opening missing/MODUSER.DAT for write\r\r\n");
    EXPECT_EQ(slurp("data/MSGS/0001.msg"),
              ctla("^AH^ARError opening missing/MODUSER.DAT while Jane Caller was on ") + kNow + ctla("!^AN\r\n"));
    EXPECT_FALSE(fs::exists("missing"));
    for (const auto& e : fs::recursive_directory_iterator(".")) {
        std::string n = e.path().filename().string();
        for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(n.find("MODUSER"), std::string::npos) << e.path();
    }
}

}  // namespace
