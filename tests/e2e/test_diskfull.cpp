// Writes that meet a full disk, on the real door: the directory a write goes to (the
// door's own, the node's, the BBS's message or control directory) is put on a small
// tmpfs and filled up, and the door is driven down the road that makes that write.
// tmpfs hands out space in 4 KiB pages, so a file whose last page has room takes that
// many bytes and no more: such a file is how one write is made to fail, whole or
// half-way, while the others on the same disk still fit. Every row asserts the door's
// report, that the shared files are whole (unchanged, or exactly changed), the exit
// code and the terminal modes.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ptyharness.h"
#include "roads.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::thisyear;

constexpr size_t kPage = 4096;

// Whole CR LF lines of x, exactly `size` bytes (at least 2).
std::string lines(size_t size) {
    std::string s;
    while (size > 0) {
        size_t n = size >= 128 ? 64 : size;
        s += std::string(n - 2, 'x') + "\r\n";
        size -= n;
    }
    return s;
}

// The used list's lines: 455 of them are 4095 bytes, a page less one byte.
std::string idlines(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "9999999\r\n";
    return s;
}

const std::string codes = "1000001\r\n1000002\r\n";
const std::string logged = "\x01N\x01Gan earlier entry\r\n";
const std::string drivelist = "Go4It\r\n60\r\n";
const std::string driveblock = "55\r\n7\r\n20\r\nA\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// A BBS whose directory can be put on a tmpfs; the door and every mount go with the test.
class FullDisk {
public:
    Bbs bbs;
    std::unique_ptr<PtyDoor> door = std::make_unique<PtyDoor>();

    ~FullDisk() {
        door.reset();  // nothing of the door holds a file on the mount any more
        for (auto m = mounts_.rbegin(); m != mounts_.rend(); ++m) umount2(m->c_str(), MNT_DETACH);
    }

    // Puts the BBS directory `relative` on a tmpfs of `kib` KiB with what it held. Empty
    // on success; otherwise why, with `nomount` set when the mount itself was refused.
    std::string ontmpfs(const std::string& relative, int kib, bool& nomount) {
        namespace fs = std::filesystem;
        nomount = false;
        std::string dir = bbs.path(relative), aside = dir + ".aside";
        std::error_code ec;
        fs::rename(dir, aside, ec);
        if (ec) return "cannot move " + dir + " aside: " + ec.message();
        fs::create_directory(dir, ec);
        if (ec) return "cannot make " + dir + ": " + ec.message();
        std::string size = "size=" + std::to_string(kib) + "k";
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            nomount = true;
            std::string why = std::string("cannot mount a tmpfs on ") + dir + ": " + std::strerror(errno);
            fs::remove(dir, ec);
            fs::rename(aside, dir, ec);
            return why;
        }
        mounts_.push_back(dir);
        fs::copy(aside, dir, fs::copy_options::recursive, ec);
        if (ec) return "cannot copy " + aside + ": " + ec.message();
        fs::remove_all(aside, ec);
        return "";
    }

    // Fills the file system of `relative` up: a filler file grows until not one more
    // page is free.
    testing::AssertionResult fill(const std::string& relative) {
        std::string dir = bbs.path(relative);
        int fd = open((dir + "/zzfiller.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return testing::AssertionFailure() << "filler: " << std::strerror(errno);
        char page[kPage] = {};
        ssize_t n;
        while ((n = write(fd, page, sizeof page)) > 0) {
        }
        int e = errno;
        close(fd);
        if (n < 0 && e != ENOSPC) return testing::AssertionFailure() << "filler: " << std::strerror(e);
        struct statvfs st;
        if (statvfs(dir.c_str(), &st) != 0 || st.f_bavail != 0)
            return testing::AssertionFailure() << dir << " still has room";
        return testing::AssertionSuccess();
    }

    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(bbs.path(relative)); }

private:
    std::vector<std::string> mounts_;
};

enum Road { Quit, Redeem, Invalid, TestDrive, Import };

// What the road left of the redemption, beside the row's own files.
enum Outcome {
    Untouched,        // no ID taken: the code list as it was, nothing counted, no MODUSER.DAT
    RedeemedWhole,    // the ID marked, the sale counted, MODUSER.DAT written
    RedeemedNoChange, // the ID marked, no MODUSER.DAT: logged [NO OPTION], no sale counted
};

struct FullRow {
    const char* name;
    const char* dir;  // the directory on the full tmpfs
    std::vector<std::pair<std::string, std::string>> files;  // written before the fill; each stays as it is
    Road road;
    std::vector<std::string> shown;  // what the caller sees, in this order
    std::string told;                // in the sysop's short messages afterwards
    Outcome outcome;
    bool noprofit = false;  // profit2.dat missing at the start
    std::string added = {};  // whole lines the first of the files gains after all
};

void PrintTo(const FullRow& r, std::ostream* os) { *os << r.name; }

const std::string usedfail = "Couldn't write ID 1000002 to 10$used.dat. Jo Caller was on ";
const std::string modfail = "Error opening ../node1/MODUSER.DAT for write";

const FullRow rows[] = {
    // The activity log takes no entry: each one is reported, the call goes on.
    {"ActivityLogNothingFits", "door", {{"door/activity.log", lines(kPage)}}, Quit,
     {"Can't write activity.log. Aborting.", "Enter your choice : ", "Can't write activity.log. Aborting."},
     "Couldn't write activity.log. Jo Caller was on ", Untouched},
    {"ActivityLogHalfAnEntryFits", "door", {{"door/activity.log", lines(kPage - 9)}}, Quit,
     {"Can't write activity.log. Aborting.", "Enter your choice : ", "Can't write activity.log. Aborting."},
     "Couldn't write activity.log. Jo Caller was on ", Untouched},
    // The validation log after an accepted ID: reported, and the caller still gets the change.
    {"ValidationLogAcceptedNothingFits", "door", {{"door/zolp_log.txt", lines(kPage)}}, Redeem,
     {"Can't write zolp_log.txt. Aborting.", "Thanks for supporting"},
     "Couldn't write zolp_log.txt. Jo Caller was on ", RedeemedWhole},
    {"ValidationLogAcceptedHalfFits", "door", {{"door/zolp_log.txt", lines(kPage - 40)}}, Redeem,
     {"Can't write zolp_log.txt. Aborting.", "Thanks for supporting"},
     "Couldn't write zolp_log.txt. Jo Caller was on ", RedeemedWhole},
    // ... after an ID that is not valid: the judgement must be on record, so the door ends.
    {"ValidationLogNotValidHalfFits", "door", {{"door/zolp_log.txt", lines(kPage - 40)}}, Invalid,
     {"Can't write zolp_log.txt. Aborting."}, "Couldn't write zolp_log.txt. Jo Caller was on ", Untouched},
    // The used list: the mark counts, the sysop is told, the redemption goes on.
    {"UsedListNothingFits", "door", {{"door/10$used.dat", lines(kPage)}}, Redeem, {"Thanks for supporting"},
     usedfail, RedeemedWhole},
    {"UsedListOneByteFits", "door", {{"door/10$used.dat", idlines(455)}}, Redeem, {"Thanks for supporting"},
     usedfail, RedeemedWhole},
    // profit2.dat missing at the start cannot be created: no file is left.
    {"ProfitFileCannotBeCreated", "door", {}, Quit, {"Can't nopen profit2.dat. Aborting.", "Enter your choice : "},
     "Couldn't nopen profit2.dat. Jo Caller was on ", Untouched, true},
    // The test drive's name list: the name is not recorded, so no drive is given.
    {"DriveListNothingFits", "door", {{"door/testdrv.dat", drivelist + lines(kPage - drivelist.size())}}, TestDrive,
     {"Can't write testdrv.dat. Aborting."}, "Couldn't write testdrv.dat. Jo Caller was on ", Untouched},
    {"DriveListHalfANameFits", "door", {{"door/testdrv.dat", drivelist + lines(kPage - drivelist.size() - 4)}},
     TestDrive, {"Can't write testdrv.dat. Aborting."}, "Couldn't write testdrv.dat. Jo Caller was on ", Untouched},
    // The import: the code list takes no ID, or half of one.
    {"ImportNothingFits", "door", {{"door/10$code.dat", codes + lines(kPage - codes.size())}}, Import,
     {"Can't write 10$code.dat. Aborting."}, "Couldn't write 10$code.dat. The Sysop was on ", Untouched},
    {"ImportHalfAnIdFits", "door", {{"door/10$code.dat", codes + lines(kPage - codes.size() - 5)}}, Import,
     {"Can't write 10$code.dat. Aborting."}, "Couldn't write 10$code.dat. The Sysop was on ", Untouched},
    {"ImportOneAndAHalfIdsFit", "door", {{"door/10$code.dat", codes + lines(kPage - codes.size() - 12)}}, Import,
     {"Can't write 10$code.dat. Aborting."}, "Couldn't write 10$code.dat. The Sysop was on ", Untouched, false,
     "1234567\r\n"},
    // MODUSER.DAT in the node directory: reported, the ID stays used and is logged as
    // taken without service, so the sysop serves the caller; no sale is counted.
    {"AccountChangeNothingFits", "node1", {}, Redeem, {modfail, "[Hit a key] "},
     "ZOLP ID 1000002 was taken, but the account change could not be written to ../node1/MODUSER.DAT: the door "
     "serves it at the caller's next call!!", RedeemedNoChange},
    // The sysop's message file: the caller is told, and the file keeps whole messages.
    {"SysopMessagesNothingFit", "data/msgs", {{"data/msgs/0001.msg", lines(kPage)}}, Redeem,
     {"\aError writing ", " bytes to ", "0001.msg", "Thanks for supporting"}, "", RedeemedWhole},
    {"SysopMessagesHalfAMessageFits", "data/msgs", {{"data/msgs/0001.msg", lines(kPage - 30)}}, Redeem,
     {"\aError writing ", " bytes to ", "0001.msg", "Thanks for supporting"}, "", RedeemedWhole},
    // NODE.DAB is written in place: a full disk takes every record change.
    {"NodeRecordsInPlace", "ctrl", {}, Redeem, {"Thanks for supporting"}, "has entered valid", RedeemedWhole},
};

// A file as it was written, or where and how it differs (the filler lines are long).
testing::AssertionResult unchanged(const std::string& name, const std::string& expected, const std::string& actual) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) at++;
    size_t from = at > 40 ? at - 40 : 0;
    return testing::AssertionFailure() << name << " changed: " << expected.size() << " bytes before, "
                                       << actual.size() << " after; from byte " << from << " it reads\n"
                                       << escaped(actual.substr(from, 120)) << "\ninstead of\n"
                                       << escaped(expected.substr(from, 120));
}

class E2eFullTmpfs : public testing::TestWithParam<FullRow> {};

TEST_P(E2eFullTmpfs, TheWriteIsReportedAndTheFilesStayWhole) {
    const FullRow& row = GetParam();
    FullDisk t;
    bool sysop = row.road == Import;
    ASSERT_TRUE(t.bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", sysop ? "The Sysop" : "Jo Caller",
                              "--level", sysop ? "90" : "50"}));
    // Every other file the road writes has room in its last page, so only the row's fails.
    const std::pair<std::string, std::string> defaults[] = {
        {"door/10$code.dat", codes},
        {"door/10$code.cfg", e2e::oneoption},
        {"door/10$used.dat", "9999999\r\n"},
        {"door/activity.log", logged},
        {"door/zolp_log.txt", logged},
        {"door/testdrv.cfg", driveblock},
        {"data/msgs/0001.msg", logged},
    };
    for (const auto& [name, bytes] : defaults) ASSERT_TRUE(t.bbs.writefile(name, bytes));
    if (!row.noprofit) {
        ASSERT_TRUE(t.bbs.writefile("door/profit2.dat", ProfitBytes::fresh(thisyear(), 1000000).bytes));
    }
    std::filesystem::create_directories(t.bbs.path("ids"));
    ASSERT_TRUE(t.bbs.writefile("ids/sid12345.zol", "SIDS\r\n1234567\r\n7654321\r\n"));

    bool nomount = false;
    std::string why = t.ontmpfs(row.dir, 256, nomount);
    if (nomount) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    for (const auto& [name, bytes] : row.files) ASSERT_TRUE(t.bbs.writefile(name, bytes));
    const std::string before = t.file("ctrl/node.dab");
    ASSERT_TRUE(t.fill(row.dir));

    e2e::Script script;
    if (row.road == Redeem || row.road == Invalid) script.menukeys = {"1"};
    if (row.road == Invalid) script.id = "7777777";
    if (row.road == TestDrive) script.menukeys = {"T"};
    if (row.road == Import) {
        script.menukeys = {","};
        script.importpath = t.bbs.path("ids/sid12345.zol");
    }
    ASSERT_TRUE(t.door->start(t.bbs.doordir(), {"15"}, "../node1/"));
    EXPECT_EQ(e2e::drive(*t.door, script), "exit 0") << escaped(t.door->output());
    termios after{};
    ASSERT_TRUE(t.door->modes(after));
    EXPECT_EQ(e2e::flagwords(after), e2e::flagwords(t.door->before()));

    const std::string& out = t.door->output();
    size_t at = 0;
    for (const std::string& text : row.shown) {
        size_t found = out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << escaped(text) << "\" not shown after byte " << at << ":\n"
                                            << escaped(out.substr(at > 200 ? at - 200 : 0));
        at = found + text.size();
    }
    if (!row.told.empty()) {
        EXPECT_NE(t.file("data/msgs/0001.msg").find(row.told), std::string::npos) << escaped(t.file("data/msgs/0001.msg"));
    }
    for (size_t i = 0; i < row.files.size(); i++) {
        const auto& [name, bytes] = row.files[i];
        EXPECT_TRUE(unchanged(name, i == 0 ? bytes + row.added : bytes, t.file(name)));
    }

    // The shared files: the code list as it was or exactly marked, a whole profit record,
    // a whole account change or none, and every node record whole.
    ProfitBytes profit;
    profit.bytes = t.file("door/profit2.dat");
    if (row.noprofit) {
        EXPECT_FALSE(t.exists("door/profit2.dat"));
    } else {
        ASSERT_EQ(profit.bytes.size(), ProfitBytes::size);
    }
    std::string moduser = t.file("node1/MODUSER.DAT");
    EXPECT_FALSE(t.exists("node1/MODUSER.TMP"));
    if (row.road != Import) {
        bool taken = row.outcome != Untouched;
        EXPECT_EQ(t.file("door/10$code.dat"), taken ? "1000001\r\n*USED* \r\n" : codes);
        if (!row.noprofit) {
            EXPECT_EQ(profit.integer(ProfitBytes::count(1), 4), row.outcome == RedeemedWhole ? 1 : 0);
        }
        if (row.outcome == RedeemedNoChange) {
            std::string zolp = t.file("door/zolp_log.txt");
            EXPECT_NE(zolp.find("[NO OPTION]\x01N\x01G ID 1000002 "), std::string::npos) << escaped(zolp);
            EXPECT_EQ(zolp.find("[VALIDATED]"), std::string::npos) << escaped(zolp);
        }
    }
    if (row.outcome == RedeemedWhole) {
        EXPECT_EQ(moduser.rfind("1234\r\n70\r\n\r\nA\r\n", 0), 0u) << escaped(moduser);
        size_t lf = 0;
        for (char c : moduser) lf += c == '\n';
        EXPECT_EQ(lf, 17u) << escaped(moduser);
    } else {
        EXPECT_FALSE(t.exists("node1/MODUSER.DAT")) << escaped(moduser);
    }
    std::string nodes = t.file("ctrl/node.dab");
    EXPECT_EQ(nodes.size(), before.size());
    EXPECT_EQ(out.find("Error writing NODE.DAB"), std::string::npos) << escaped(out);
}

INSTANTIATE_TEST_SUITE_P(Writes, E2eFullTmpfs, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<FullRow>& info) { return std::string(info.param.name); });

// The code list's mark lies past the file-size limit: the ID is not marked, the entry
// fails like a bad file and the ID is neither judged nor taken; the caller can try it
// again once the sysop has made room. A tmpfs could not show this: an overwrite in
// place needs no new space.
TEST(E2eFileSizeLimit, MarkPastTheLimitLeavesTheIdUntaken) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"}));
    const std::string list = lines(16384) + "1000002\r\n";
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", list));
    ASSERT_TRUE(bbs.writefile("door/10$code.cfg", e2e::oneoption));
    ASSERT_TRUE(bbs.writefile("door/profit2.dat", ProfitBytes::fresh(thisyear(), 1000000).bytes));
    PtyDoor door;
    door.fsizelimit = 16384;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
    e2e::Script script;
    script.menukeys = {"1"};
    EXPECT_EQ(e2e::drive(door, script), "exit 0") << escaped(door.output());
    EXPECT_NE(door.output().find("Can't write 10$code.dat. Aborting."), std::string::npos) << escaped(door.output());
    EXPECT_EQ(door.output().find("You entered an invalid"), std::string::npos);
    EXPECT_EQ(readfile(bbs.path("door/10$code.dat")), list);
    EXPECT_EQ(readfile(bbs.path("door/10$used.dat")), "");
    EXPECT_EQ(readfile(bbs.path("door/zolp_log.txt")).find("1000002"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(bbs.path("node1/MODUSER.DAT")));
    termios after{};
    ASSERT_TRUE(door.modes(after));
    EXPECT_EQ(e2e::flagwords(after), e2e::flagwords(door.before()));
}

}  // namespace
