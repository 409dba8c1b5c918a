// profiteditor: what each field does to profit2.dat (checked at the record's offsets),
// the amount rule, No at "Continue?", create mode, and who gets the editor when the
// file is created.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "sysop/editor.h"
#include "sysop/profitfile.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

size_t tierat(int t) { return static_cast<size_t>(t) * 231; }
size_t monthat(int t, int m) { return tierat(t) + static_cast<size_t>(m) * 16; }
const size_t kCounts[] = {693, 697, 701};

// Every month of every kind in 1995 with 4 redeemed at 25 % and 10.00 profit; totals
// 100, 200, 300; counts 7, 8, 9; grand figures that agree with them.
Bytes record() {
    Bytes b(717, 0);
    for (int t = 0; t < 3; t++) {
        for (int m = 0; m < 12; m++) {
            put(b, monthat(t, m), 1995, 2);
            put(b, monthat(t, m) + 2, 4, 4);
            put(b, monthat(t, m) + 6, 25, 2);
            putd(b, monthat(t, m) + 8, 10.0);
        }
        putd(b, tierat(t) + 192, 100.0 * (t + 1));
        std::memcpy(&b[tierat(t) + 200], "Old User", 8);
        put(b, tierat(t) + 227, 1, 4);
        put(b, kCounts[t], static_cast<uint64_t>(7 + t), 4);
    }
    putd(b, 705, 600.0);
    put(b, 713, 24, 4);
    return b;
}

void writerecord(const Bytes& b) {
    std::ofstream("profit2.dat", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), 717);
}
Bytes readrecord() {
    std::string s = slurp("profit2.dat");
    return Bytes(s.begin(), s.end());
}

// The keys of one month page: nine fields, then the answer to "Continue?".
std::string page(const std::vector<std::string>& fields, char more) {
    std::string k;
    for (const std::string& f : fields) k += f + "\r";
    return k + more;
}
const std::vector<std::string> kKeep(9, "");
// Ctrl-X empties a field that shows its old value, so the typing replaces it.
std::string typed(const std::string& text) { return "\x18" + text; }

// The questions after the pages, all kept: three dates not reset, three names as they
// are, three counts and three totals kept, and the closing pause.
const std::string kKeepRest = "N\rN\rN\r" "\r\r\r" "\r\r\r" "x";

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories("data/msgs");
        freshcall(0, 0);
        cd.datadir.set("data/");
        cd.callername.set("The Sysop");
        cd.seclevel = 90;
        door.alttext.set("$15");
        writerecord(record());
    }
    void TearDown() override { fakeremove(); }
    int edit(const std::string& k, uint16_t createmode = 0) {
        keys(k);
        int result = 0;
        EXPECT_EQ(runs([&] { result = profiteditor(createmode); }), -1);
        EXPECT_TRUE(fake.keys.empty()) << "keys left over";
        return result;
    }
};

TEST_F(Editor, EnterEverywhereChangesNothing) {
    EXPECT_EQ(edit(page(kKeep, 'N') + kKeepRest), 1);
    EXPECT_EQ(readrecord(), record());
    std::string out = takeout();
    // The first page as the sysop sees it: old values as the fields' texts.
    EXPECT_NE(out.find("Create/Update Statistics for Jan 1995.\r\n\r\n\r\nPercent ZOLP takes for $10 IDs (25 = 25%) : 25\r"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Percent ZOLP takes for $15 IDs (25 = 25%) : 25\r"), std::string::npos);
    EXPECT_NE(out.find("Profit from $15 IDs:     10.00 <CR> Keep Old or -1 to Zero: \r"), std::string::npos);
}

TEST_F(Editor, FieldsOfAMonthPage) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        int tier;
        uint16_t percent;
        uint32_t redeemed;
        double profit;
    };
    auto with = [](size_t at, const std::string& v) {
        std::vector<std::string> f(9, "");
        f[at] = v;
        return f;
    };
    const Case cases[] = {
        {"a percentage", with(0, typed("40")), 0, 40, 4, 10.0},
        {"a percentage of 100 keeps two digits", with(1, typed("100")), 1, 10, 4, 10.0},
        {"a count", with(5, typed("12")), 2, 25, 12, 10.0},
        {"a count of six digits keeps five", with(3, typed("123456")), 0, 25, 12345, 10.0},
        {"an amount", with(6, "12.5"), 0, 25, 4, 12.5},
        {"-1 zeroes an amount", with(7, "-1"), 1, 25, 4, 0.0},
        {"0 keeps it", with(8, "0"), 2, 25, 4, 10.0},
        {"text worth 0 keeps it", with(8, "abc"), 2, 25, 4, 10.0},
        {"an empty count stores 0", with(4, typed("")), 1, 25, 0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writerecord(record());
        EXPECT_EQ(edit(page(c.fields, 'N') + kKeepRest), 1);
        Bytes b = readrecord();
        EXPECT_EQ(get(b, monthat(c.tier, 0) + 6, 2), c.percent);
        EXPECT_EQ(get(b, monthat(c.tier, 0) + 2, 4), c.redeemed);
        EXPECT_DOUBLE_EQ(getd(b, monthat(c.tier, 0) + 8), c.profit);
        takeout();
    }
}

TEST_F(Editor, NoAtContinueStillAsksTheRestAndWrites) {
    // January and February go on, March's page ends the pages with a new $10 count.
    std::vector<std::string> march(9, "");
    march[3] = typed("9");
    std::string k = page(kKeep, 'Y') + page(kKeep, 'Y') + page(march, 'N') +
                    "N\r" "Y\r" "N\r" + typed("70") + "\r\r\r" "\r-1\r\r" "x";
    EXPECT_EQ(edit(k), 1);
    Bytes b = readrecord();
    EXPECT_EQ(get(b, monthat(0, 2) + 2, 4), 9u);
    EXPECT_EQ(get(b, monthat(0, 3) + 2, 4), 4u);  // April untouched
    // Only the $25 date was reset; the $10 count and the $25 total changed.
    EXPECT_EQ(get(b, tierat(0) + 227, 4), 1u);
    EXPECT_EQ(get(b, tierat(1) + 227, 4), static_cast<uint64_t>(fake.epoch));
    EXPECT_EQ(get(b, tierat(2) + 227, 4), 1u);
    EXPECT_EQ(get(b, kCounts[0], 4), 70u);
    EXPECT_DOUBLE_EQ(getd(b, tierat(1) + 192), 0.0);
    // The grand figures follow: 70 + 8 + 9, and 100 + 0 + 300.
    EXPECT_EQ(get(b, 713, 4), 87u);
    EXPECT_DOUBLE_EQ(getd(b, 705), 400.0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[tierat(0) + 200])), "Old User");
}

TEST_F(Editor, CreateModeAddsTheMonthCountsToTheAllTimeCounts) {
    // A fresh file's figures: no counts anywhere; January gets 3, 2 and 1.
    Bytes fresh = record();
    for (int t = 0; t < 3; t++) {
        for (int m = 0; m < 12; m++) put(fresh, monthat(t, m) + 2, 0, 4);
        put(fresh, kCounts[t], 0, 4);
    }
    writerecord(fresh);
    std::vector<std::string> jan(9, "");
    jan[3] = typed("3");
    jan[4] = typed("2");
    jan[5] = typed("1");
    EXPECT_EQ(edit(page(jan, 'N') + kKeepRest, 1), 1);
    Bytes b = readrecord();
    EXPECT_EQ(get(b, kCounts[0], 4), 3u);
    EXPECT_EQ(get(b, kCounts[1], 4), 2u);
    EXPECT_EQ(get(b, kCounts[2], 4), 1u);
    EXPECT_EQ(get(b, 713, 4), 6u);
}

TEST_F(Editor, NamesAreEditedInPlace) {
    EXPECT_EQ(edit(page(kKeep, 'N') + "N" + typed("New Name") + "\rN\rN\r" "\r\r\r" "\r\r\r" "x"), 1);
    Bytes b = readrecord();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[tierat(0) + 200])), "New Name");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[tierat(1) + 200])), "Old User");
}

TEST_F(Editor, FileThatCannotBeUsed) {
    struct Case {
        const char* name;
        bool directory;
        size_t length;
        std::string screen;
    };
    const Case cases[] = {
        {"held or missing", true, 0, "\fCan't nopen profit2.dat. Aborting.\r\r\n" + erased()},
        {"the wrong length", false, 700,
         "\fThe profit file profit2.dat is damaged (700 bytes, 717 expected); C creates it anew.\r\r\n" + erased()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("profit2.dat");
        if (c.directory) {
            fs::create_directory("profit2.dat");
        } else {
            spit("profit2.dat", std::string(c.length, 'x'));
        }
        EXPECT_EQ(edit("x"), -1);
        EXPECT_EQ(takeout(), c.screen);
        if (!c.directory) {
            EXPECT_EQ(slurp("profit2.dat"), std::string(c.length, 'x'));
        }
        EXPECT_FALSE(fs::exists("data/msgs/0001.msg"));  // no message here
    }
}

// A missing profit2.dat is created for whoever calls; only a sysop is put into the
// editor, in create mode.
TEST_F(Editor, OnlyASysopEditsTheFileThatWasCreated) {
    struct Case {
        uint8_t level;
        bool editor;
    };
    for (const Case& c : {Case{50, false}, Case{90, true}}) {
        SCOPED_TRACE(c.level);
        fs::remove("profit2.dat");
        cd.seclevel = c.level;
        if (c.editor) keys(page(kKeep, 'N') + kKeepRest);
        int result = 0;
        EXPECT_EQ(runs([&] { result = createprofit(); }), -1);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(takeout().find("Create/Update Statistics") != std::string::npos, c.editor);
        EXPECT_EQ(slurp("profit2.dat").size(), 717u);
        EXPECT_TRUE(fake.keys.empty());
    }
}

}  // namespace
