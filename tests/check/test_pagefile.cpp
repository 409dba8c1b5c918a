// The page's file: written aside, flushed to disk and renamed over the old page, so that
// a crash right after the rename cannot leave an empty one. The flush made to fail here
// through the system-call table, on a scratch directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "check/pagefile.h"
#include "platform/syscalls.h"

namespace {

namespace fs = std::filesystem;

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char name[] = "/tmp/kivado-check-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    return n;
}

// The table's entries swapped for a test, put back at its end.
struct SyscallsSwapped {
    ~SyscallsSwapped() { sys = realsys; }
};

int failingfsync(int) {
    errno = EIO;
    return -1;
}

// A page that cannot be flushed to disk is not renamed into place: after a crash the
// rename could be on disk before the bytes.
TEST(PageFile, APageThatCannotBeFlushedLeavesTheOldOne) {
    ScratchDir d;
    ASSERT_FALSE(d.path.empty());
    std::string page = d.path + "/kivado.html";
    std::ofstream(page) << "the old page";
    SyscallsSwapped restore;
    sys.fsync = failingfsync;
    std::string why;
    EXPECT_FALSE(writepage(page, "<!DOCTYPE html>the new page", why));
    sys = realsys;
    EXPECT_NE(why.find("cannot write " + page + "."), std::string::npos) << why;
    EXPECT_NE(why.find(std::strerror(EIO)), std::string::npos) << why;
    EXPECT_EQ(readfile(page), "the old page");
    EXPECT_EQ(names(d.path), std::vector<std::string>{"kivado.html"});  // the file written aside is gone
}

}  // namespace
