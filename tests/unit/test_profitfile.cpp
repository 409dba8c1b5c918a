// profit2.dat: the 717-byte record decoded and encoded field by field at its offsets,
// and the file that createprofit makes. Records here are laid out by hand from the
// offsets, little-endian, never with the encoder under test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "testfiles.h"
#include "sysop/profitfile.h"

namespace fs = std::filesystem;

namespace {

Bytes slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Offsets of the record.
size_t tierat(int t) { return static_cast<size_t>(t) * 231; }
size_t monthat(int t, int m) { return tierat(t) + static_cast<size_t>(m) * 16; }

// Values that differ in every byte from field to field, so a field read at a wrong
// offset or in the wrong byte order cannot come out right.
int16_t yearof(int t, int m) { return static_cast<int16_t>(1980 + t * 12 + m); }
int32_t redeemedof(int t, int m) { return 0x01020304 * (t + 1) + m * 0x10101; }
int16_t percentof(int t, int m) { return static_cast<int16_t>(-300 + t * 40 + m); }
double profitof(int t, int m) { return t * 1000.5 + m * 3.25 - 7.0; }

Bytes handmade() {
    Bytes b(717, 0);
    const char* users[] = {"Ann Able", "Bert Baker the Second Son", "C"};
    for (int t = 0; t < 3; t++) {
        for (int m = 0; m < 12; m++) {
            put(b, monthat(t, m), static_cast<uint16_t>(yearof(t, m)), 2);
            put(b, monthat(t, m) + 2, static_cast<uint32_t>(redeemedof(t, m)), 4);
            put(b, monthat(t, m) + 6, static_cast<uint16_t>(percentof(t, m)), 2);
            putd(b, monthat(t, m) + 8, profitof(t, m));
        }
        putd(b, tierat(t) + 192, 12345.75 * (t + 1));
        std::memcpy(&b[tierat(t) + 200], users[t], std::strlen(users[t]));
        put(b, tierat(t) + 227, static_cast<uint32_t>(0x2F000001 + t * 0x01010101), 4);
    }
    put(b, 693, 0x00A1B2C3, 4);
    put(b, 697, static_cast<uint32_t>(-2), 4);
    put(b, 701, 0x7FFFFFFE, 4);
    putd(b, 705, 98765.125);
    put(b, 713, 0x10203040, 4);
    return b;
}

class ProfitFile : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        freshcall(0, 24);
        fs::create_directories("data/MSGS");
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(ProfitFile, DecodeReadsEveryFieldAtItsOffset) {
    Bytes b = handmade();
    ProfitRecord r;
    decodeprofit(b.data(), r);
    const char* users[] = {"Ann Able", "Bert Baker the Second Son", "C"};
    for (int t = 0; t < 3; t++) {
        for (int m = 0; m < 12; m++) {
            SCOPED_TRACE("tier " + std::to_string(t) + " month " + std::to_string(m));
            EXPECT_EQ(r.tiers[t].months[m].year, yearof(t, m));
            EXPECT_EQ(r.tiers[t].months[m].redeemed, redeemedof(t, m));
            EXPECT_EQ(r.tiers[t].months[m].percent, percentof(t, m));
            EXPECT_EQ(r.tiers[t].months[m].profit, profitof(t, m));
        }
        EXPECT_EQ(r.tiers[t].totalprofit, 12345.75 * (t + 1));
        EXPECT_STREQ(r.tiers[t].lastuser.c_str(), users[t]);
        EXPECT_EQ(r.tiers[t].lastdate, static_cast<int32_t>(0x2F000001 + t * 0x01010101));
    }
    EXPECT_EQ(r.count10, 0x00A1B2C3);
    EXPECT_EQ(r.count25, -2);
    EXPECT_EQ(r.countxx, 0x7FFFFFFE);
    EXPECT_EQ(r.grandprofit, 98765.125);
    EXPECT_EQ(r.grandcount, 0x10203040);
}

TEST_F(ProfitFile, EncodeWritesTheSameBytes) {
    Bytes b = handmade();
    ProfitRecord r;
    decodeprofit(b.data(), r);
    Bytes out(717, 0xEE);
    encodeprofit(r, out.data());
    for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(out[i], b[i]) << "offset " << i;
}

TEST_F(ProfitFile, LastUserWithoutTerminatorIsCutAt26) {
    // 27 name bytes and no NUL: the name field gives at most 26 characters, and the
    // date behind it is not part of the name.
    Bytes b = handmade();
    std::memset(&b[tierat(1) + 200], 'x', 27);
    ProfitRecord r;
    decodeprofit(b.data(), r);
    EXPECT_EQ(std::string(r.tiers[1].lastuser.c_str()), std::string(26, 'x'));
    EXPECT_EQ(r.tiers[1].lastdate, static_cast<int32_t>(0x2F000001 + 0x01010101));
    Bytes out(717, 0xEE);
    encodeprofit(r, out.data());
    EXPECT_EQ(out[tierat(1) + 225], 'x');
    EXPECT_EQ(out[tierat(1) + 226], 0);  // written back with its terminator
    EXPECT_EQ(get(out, tierat(1) + 227, 4), get(b, tierat(1) + 227, 4));
}

void expectfresh(const Bytes& b, uint32_t created) {
    ASSERT_EQ(b.size(), 717u);
    for (int t = 0; t < 3; t++) {
        SCOPED_TRACE("tier " + std::to_string(t));
        for (int m = 0; m < 12; m++) {
            EXPECT_EQ(get(b, monthat(t, m), 2), 1995u) << m;
            EXPECT_EQ(get(b, monthat(t, m) + 2, 4), 0u) << m;
            EXPECT_EQ(get(b, monthat(t, m) + 6, 2), 25u) << m;
            EXPECT_EQ(getd(b, monthat(t, m) + 8), 0.0) << m;
        }
        EXPECT_EQ(getd(b, tierat(t) + 192), 0.0);
        std::string user(reinterpret_cast<const char*>(&b[tierat(t) + 200]), 27);
        EXPECT_EQ(user, std::string("<No Subscription>") + std::string(10, '\0'));
        EXPECT_EQ(get(b, tierat(t) + 227, 4), created);
    }
    EXPECT_EQ(get(b, 693, 4), 0u);
    EXPECT_EQ(get(b, 697, 4), 0u);
    EXPECT_EQ(get(b, 701, 4), 0u);
    EXPECT_EQ(getd(b, 705), 0.0);
    EXPECT_EQ(get(b, 713, 4), 0u);
}

TEST_F(ProfitFile, CreateprofitMakesAnEmptyRecordOfThisYear) {
    fake.nowms = 5000;  // the creation time is the clock's, not the start of the call
    EXPECT_EQ(createprofit(), 1);
    EXPECT_EQ(takeout(), "\f");
    expectfresh(slurp("profit2.dat"), static_cast<uint32_t>(fake.epoch + 5));
}

TEST_F(ProfitFile, CreateprofitThrowsOldFiguresAway) {
    Bytes old = handmade();
    old.resize(900, 0x55);  // longer than a record, too: nothing of it may stay
    std::ofstream("profit2.dat", std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 900);
    EXPECT_EQ(createprofit(), 1);
    expectfresh(slurp("profit2.dat"), static_cast<uint32_t>(fake.epoch));
}

TEST_F(ProfitFile, CreateprofitThatCannotOpenIsReported) {
    fs::create_directory("profit2.dat");
    keys("x");
    int result = 0;
    EXPECT_EQ(runs([&] { result = createprofit(); }), -1);
    EXPECT_EQ(result, -1);
    std::string erase;
    for (int i = 0; i < 12; i++) erase += "\b \b";
    EXPECT_EQ(takeout(), "\fCan't nopen profit2.dat. Aborting.\r\r\n[Hit a key] " + erase);
    Bytes msg = slurp("data/MSGS/0001.msg");
    EXPECT_EQ(std::string(msg.begin(), msg.end()),
              ctla("^AH^ARCouldn't nopen profit2.dat. Jane Caller was on Mon Jan  2 12:00:00 1995\n^AN\r\n"));
}

// At start-up the record is made only where there is none. Several nodes may find
// profit2.dat missing at the same moment; the one that comes second must not empty the
// record the first has made and counted a sale in since. An empty file (its maker was
// stopped before it wrote) gets the record.
TEST_F(ProfitFile, CreateprofitifmissingKeepsARecordThatIsThere) {
    struct Case {
        const char* name;
        bool present;
        Bytes before;
        int result;
    };
    const Case cases[] = {
        {"missing", false, {}, 1},
        {"empty", true, {}, 1},
        {"made by another node since", true, handmade(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("profit2.dat");
        if (c.present)
            std::ofstream("profit2.dat", std::ios::binary)
                .write(reinterpret_cast<const char*>(c.before.data()), static_cast<std::streamsize>(c.before.size()));
        EXPECT_EQ(createprofitifmissing(), c.result);
        if (c.result == 1) {
            expectfresh(slurp("profit2.dat"), static_cast<uint32_t>(fake.epoch));
        } else {
            EXPECT_EQ(slurp("profit2.dat"), c.before);
        }
        takeout();
    }
}

// A full disk while the record is written: no file of the wrong length stays behind
// (it would turn every later sale away), so the next try creates it whole.
TEST_F(ProfitFile, CreateprofitThatCannotWriteLeavesNoFile) {
    failwritesto("profit2.dat");
    keys("x");
    int result = 0;
    EXPECT_EQ(runs([&] { result = createprofit(); }), -1);
    sys.write = failwrites.next;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(failwrites.refused, 1);
    EXPECT_NE(takeout().find("Can't nopen profit2.dat. Aborting.\r\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists("profit2.dat"));
    EXPECT_EQ(createprofit(), 1);
    expectfresh(slurp("profit2.dat"), static_cast<uint32_t>(fake.epoch));
}

}  // namespace
