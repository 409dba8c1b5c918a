// User names from USER\NAME.DAT, with 25- and 30-character name fields: a name by
// number (deleted, unknown and cut names included) and a number by name, case-blind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "bbs/users.h"
#include "fakeplatform.h"
#include "testfiles.h"

namespace {

const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";     // fills a 25-character field
const std::string name28 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ12";  // too long for 25

// The name file of each field length: users 1 to 4, user 2 deleted.
const std::vector<std::string> users25 = {"Alice", "", name25, "%s%n"};
const std::vector<std::string> users30 = {"Bob", "", name28, "Carol Jones"};

class Users : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        freshcall(0, 0);
        std::filesystem::create_directories("data/user");
        cd.datadir.set("data\\");
    }
    void TearDown() override { fakeremove(); }
    void names(uint8_t fieldlen) {
        spit("data/user/name.dat", namefile(fieldlen, fieldlen == 25 ? users25 : users30));
        cd.namefieldlen = fieldlen;
    }
};

TEST_F(Users, NameByNumber) {
    struct Case {
        uint8_t fieldlen;
        uint16_t user;
        std::string name;
        std::string out = "";
    };
    const Case cases[] = {
        {25, 1, "Alice"},
        {25, 2, "DELETED USER"},
        {25, 3, name25},  // from byte 54, no fill byte to end it
        {25, 4, "%s%n"},
        {25, 5, "UNKNOWN USER"},  // starts right at the end of the file
        {25, 6, "UNKNOWN USER"},
        {25, 0, "UNKNOWN USER", "\ausername: called with zero usernumber\r\r\n"},
        {30, 1, "Bob"},
        {30, 2, "DELETED USER"},
        {30, 3, name28.substr(0, 25)},  // from byte 64
        {30, 4, "Carol Jones"},
        {30, 5, "UNKNOWN USER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fieldlen) + " user " + std::to_string(c.user));
        names(c.fieldlen);
        EXPECT_EQ(std::string(username(c.user)), c.name);
        EXPECT_EQ(takeout(), c.out);
    }
}

TEST_F(Users, NumberByName) {
    struct Case {
        uint8_t fieldlen;
        const char* name;
        uint16_t user;
    };
    const Case cases[] = {
        {25, "Alice", 1},   {25, "aLICE", 1},       {25, name25.c_str(), 3},
        {25, "%S%N", 4},    {25, "Alic", 0},        {25, "Alice B", 0},
        {30, "carol jones", 4}, {30, name28.c_str(), 3}, {30, "Bob", 1},
        {30, "Alice", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fieldlen) + " " + c.name);
        names(c.fieldlen);
        EXPECT_EQ(usernumber(c.name), c.user);
        EXPECT_EQ(takeout(), "");
    }
}

TEST_F(Users, MissingNameFile) {
    cd.namefieldlen = 25;
    EXPECT_EQ(std::string(username(1)), "UNKNOWN USER");
    EXPECT_EQ(takeout(), "\ausername: couldn't open data\\USER\\NAME.DAT\r\r\n");
    EXPECT_EQ(usernumber("Alice"), 0);
    EXPECT_EQ(takeout(), "\ausernumber: couldn't open data\\USER\\NAME.DAT\r\r\n");
}

}  // namespace
