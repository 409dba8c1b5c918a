// putusermsg: the short message lands in the file the BBS reads, by its exact lower-case
// name, or in the one that is already there under any case; never in a second file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "fakeplatform.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fakeremove(); }
};

std::vector<std::string> filesin(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST_F(Messages, NewFileGetsTheBbssLowerCaseName) {
    struct Case {
        const char* name;
        const char* datadir;   // as the drop file names it
        const char* msgsdir;   // on disk
        const char* existing;  // a message file already there, or nullptr
        const char* file;      // the one file afterwards
    };
    const Case cases[] = {
        {"all lower case", "data/", "data/msgs", nullptr, "0017.msg"},
        {"upper-case directories", "DATA\\", "DATA/MSGS", nullptr, "0017.msg"},
        {"directory named in another case", "Data/", "data/msgs", nullptr, "0017.msg"},
        {"an upper-case file already there", "data/", "data/msgs", "0017.MSG", "0017.MSG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("data");
        fs::remove_all("DATA");
        fs::create_directories(c.msgsdir);
        std::string before = c.existing ? "earlier\r\n" : "";
        if (c.existing) spit(std::string(c.msgsdir) + "/" + c.existing, before);
        freshcall();
        cd.datadir.set(c.datadir);
        putusermsg(17, "hello\r\n");
        EXPECT_EQ(filesin(c.msgsdir), std::vector<std::string>{c.file});
        EXPECT_EQ(slurp(std::string(c.msgsdir) + "/" + c.file), before + "hello\r\n");
        EXPECT_EQ(takeout(), "");
    }
}

}  // namespace
