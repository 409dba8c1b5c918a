// Case-blind lookups and their kept directory listings: a listing is used again only
// while its directory is unchanged, so a file another process creates is always seen.
#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
#include <string>

#include "fakeplatform.h"
#include "platform/files.h"
#include "term/display.h"
#include "platform/syscalls.h"
#include "testfiles.h"

namespace {

int opendirs = 0;
DIR* countingopendir(const char* path) {
    opendirs++;
    return realsys.opendir(path);
}

class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        sys.opendir = countingopendir;
        opendirs = 0;
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(Paths, AKeptListingIsDroppedWhenTheDirectoryChanges) {
    spit("Present.TXT", "x");
    EXPECT_FALSE(fileexists("absent.txt"));
    EXPECT_FALSE(fileexists("absent.txt"));
    EXPECT_TRUE(fileexists("present.txt"));
    EXPECT_EQ(opendirs, 1);  // one listing served all three lookups
    spit("ABSENT.TXT", "y");  // as another node would create it
    EXPECT_TRUE(fileexists("absent.txt"));
    EXPECT_EQ(opendirs, 2);
}

}  // namespace
