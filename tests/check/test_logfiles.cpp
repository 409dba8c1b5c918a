// The checker's readers of the validation logs and of served.txt on files in a scratch
// door directory: every rotation in logrotate's order, gzip'd ones read through zlib, a
// log that cannot be read named and giving none of its entries; the entries' times read
// on the door's clock whatever the checker's own; served.txt as sysops write it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <zlib.h>

#include "check/readextras.h"
#include "check/readlog.h"
#include "check/readwrites.h"
#include "check/rulesevents.h"
#include "factsfixture.h"
#include "platform/syscalls.h"
#include "platform/zone.h"

namespace {

namespace fs = std::filesystem;
using namespace checkfacts;

// A door directory of its own for each test, the working directory while it runs; the
// process's zone is put back after.
class DoorDir : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = zonesetting();
        hadtz = tz != nullptr;
        oldtz = hadtz ? tz : "";
        back = fs::current_path();
        dir = fs::temp_directory_path() /
              ("kivado-logfiles-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(back);
        fs::remove_all(dir);
        setzone(hadtz ? oldtz.c_str() : nullptr);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // The bytes as the gzip command leaves them, one member made by zlib.
    void writegzip(const std::string& name, const std::string& bytes) {
        gzFile g = gzopen((dir / name).c_str(), "wb");
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(gzwrite(g, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
        ASSERT_EQ(gzclose(g), Z_OK);
    }
    void setmtime(const std::string& name, int64_t secs) {
        struct timespec ts[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), ts, 0), 0);
    }
    fs::path dir, back;
    bool hadtz = false;
    std::string oldtz;
};

// An entry as the door writes it to zolp_log.txt: codes, its mark ($, or & for a wrong
// ID), the name padded to 20, the time.
std::string entry(const char* kind, const std::string& id, const std::string& tier,
                  const std::string& when = "Sun Jan  3 07:41:12 2027") {
    const char* mark = std::string(kind) == "[NOT VALID]" ? "&" : "$";
    return "\x01R\x01H" + std::string(mark) + "\x01G\x01N \x01H\x01I\x01" "C" + std::string(kind) +
           "\x01N\x01G ID " + id +
           " \x01H\x01YJo Caller           \x01N\x01G \x01H\x01R" + tier + "\x01N\x01G   \x01M\x01H" + when +
           "\r\n\x01N\x01G";
}

std::vector<std::string> names(const CheckLog& log) {
    std::vector<std::string> n;
    for (const FileState& s : log.files) n.push_back(s.name);
    return n;
}

CheckList nolists[3] = {notier(1), notier(2), notier(3)};

TEST_F(DoorDir, EveryRotationIsReadInItsOrderTheGzipOnesToo) {
    write("zolp_log-20270701.txt", entry("[VALIDATED]", "1000001", "$10"));
    writegzip("zolp_log-20270801.txt.gz",
              entry("[VALIDATED]", "1000002", "$10") + entry("[NO OPTION]", "2500001", "$25"));
    writegzip("zolp_log.txt.1.gz", entry("[NOT VALID]", "1234567", "$10"));
    write("zolp_log.txt", entry("[VALIDATED]", "2500002", "$25"));
    write("unrelated.txt", entry("[VALIDATED]", "2500003", "$25"));
    setmtime("zolp_log-20270701.txt", 1814400000);  // Sun Jun 30 2027 22:40 UTC: Jul 1 in Berlin
    ASSERT_TRUE(setzone("Europe/Berlin"));
    CheckLog log;
    readlogs(log, nolists, true);
    EXPECT_EQ(names(log), (std::vector<std::string>{"zolp_log-20270701.txt", "zolp_log-20270801.txt.gz",
                                                    "zolp_log.txt.1.gz", "zolp_log.txt"}));
    for (const FileState& s : log.files) EXPECT_TRUE(s.present && s.readable) << s.name << ": " << s.why;
    EXPECT_TRUE(log.haslog && log.readable);
    EXPECT_TRUE(log.warnings.kept.empty());
    EXPECT_EQ(log.validated, 3);
    EXPECT_EQ(log.nooption, 1);
    EXPECT_EQ(log.notvalid, 1);
    ASSERT_EQ(log.nooptions.size(), 1u);
    EXPECT_EQ(log.nooptions[0].file, "zolp_log-20270801.txt.gz");
    EXPECT_EQ(log.nooptions[0].line, 2);
    ASSERT_EQ(log.last.size(), 5u);
    EXPECT_EQ(log.last.front().id, "1000001");
    EXPECT_EQ(log.last.back().id, "2500002");
    // The day of the last write on the door's clock, which the process runs on.
    ASSERT_EQ(log.written.size(), 4u);
    EXPECT_EQ(log.written[0].year, 2027);
    EXPECT_EQ(log.written[0].month, 7);
    EXPECT_EQ(log.written[0].day, 1);
}

// Entries of the one that cannot be read stand before and after a failure; the log itself
// holds one sale of 1000001.
struct UnreadCase {
    const char* name;
    const char* file;
    std::string bytes;  // as written; gzip: the text to compress, then cut or changed
    bool gzip;
    long cut;           // gzip: bytes cut off its end
    long flip;          // gzip: the byte from the end whose bits are turned; 0: none
    const char* why;    // the start of the reason
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

std::string manyentries() {
    std::string s;
    for (int i = 0; i < 3000; i++) {
        s += entry(i % 3 ? "[VALIDATED]" : "[NO OPTION]", std::to_string(1100000 + i), "$10");
    }
    return s;
}

const UnreadCase unreadcases[] = {
    {"AnotherCompressor", "zolp_log.txt.2.xz", "\xfd" "7zXZ", false, 0, 0,
     "compressed with xz, which kivado-check does not read (it reads gzip, logrotate's own compression); the entries "
     "in it are left out: unpack it (unxz zolp_log.txt.2.xz)"},
    {"Zstd", "zolp_log-20270801.txt.zst", "x", false, 0, 0, "compressed with zstd, which kivado-check does not read"},
    {"GzipCutShort", "zolp_log.txt.2.gz", manyentries(), true, 200, 0, "ends inside its data"},
    {"GzipDamaged", "zolp_log.txt.2.gz", manyentries(), true, 0, 6, "corrupt data"},
    {"NotGzipAtAll", "zolp_log.txt.2.gz", manyentries(), false, 0, 0, "not a gzip file"},
    {"NoRotationsName", "zolp_log.txt.bak", manyentries(), false, 0, 0,
     "not named as logrotate names a rotation (zolp_log.txt.1, zolp_log.txt-20270801, zolp_log-20270801.txt, each "
     "perhaps .gz); the entries in it, if any, are left out: move it out of the door's directory"},
    {"DateThatIsNone", "zolp_log-20271345.txt", manyentries(), false, 0, 0, "its date does not read as one"},
};

class UnreadLog : public DoorDir, public testing::WithParamInterface<UnreadCase> {};

TEST_P(UnreadLog, IsNamedWithWhyAndGivesNoneOfItsEntries) {
    const UnreadCase& c = GetParam();
    if (c.gzip) {
        writegzip(c.file, c.bytes);
        std::string z;
        {
            std::ifstream in(dir / c.file, std::ios::binary);
            z.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (c.cut > 0) z.resize(z.size() - static_cast<size_t>(c.cut));
        if (c.flip > 0) z[z.size() - static_cast<size_t>(c.flip)] ^= 0x5a;
        write(c.file, z);
    } else {
        write(c.file, c.bytes);
    }
    write("zolp_log.txt", entry("[VALIDATED]", "1000001", "$10"));
    CheckLog log;
    readlogs(log, nolists, true);
    EXPECT_TRUE(log.haslog);
    EXPECT_FALSE(log.readable);
    ASSERT_EQ(log.files.size(), 2u);
    const FileState& s = log.files[0];
    EXPECT_EQ(s.name, c.file);
    EXPECT_TRUE(s.present);
    EXPECT_FALSE(s.readable);
    EXPECT_EQ(s.why.compare(0, std::string(c.why).size(), c.why), 0) << s.why;
    EXPECT_TRUE(log.files[1].readable);
    EXPECT_EQ(texts(log.warnings),
              std::vector<std::string>{std::string(c.file) + ": cannot read " + c.file + ": " + s.why});
    // Only the log's own entry: nothing of a file read in part.
    EXPECT_EQ(log.validated, 1);
    EXPECT_EQ(log.nooption, 0);
    EXPECT_TRUE(log.nooptions.empty());
    ASSERT_EQ(log.last.size(), 1u);
    EXPECT_EQ(log.saledays.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Logs, UnreadLog, testing::ValuesIn(unreadcases),
                         [](const testing::TestParamInfo<UnreadCase>& i) { return std::string(i.param.name); });

// A rotation there both plain and gzip'd is read once, the plain one; the other is named.
TEST_F(DoorDir, ACopyOfARotationIsNamedNotReadTwice) {
    write("zolp_log.txt.1", entry("[VALIDATED]", "1000001", "$10"));
    writegzip("zolp_log.txt.1.gz", entry("[VALIDATED]", "1000001", "$10"));
    CheckLog log;
    readlogs(log, nolists, false);
    EXPECT_EQ(names(log), (std::vector<std::string>{"zolp_log.txt.1.gz", "zolp_log.txt.1"}));
    EXPECT_EQ(log.validated, 1);
    EXPECT_EQ(texts(log.warnings),
              std::vector<std::string>{"zolp_log.txt.1.gz: cannot read zolp_log.txt.1.gz: the same rotation as "
                                       "zolp_log.txt.1, which is read instead; the entries in it, if any, are left "
                                       "out: move it out of the door's directory, or give it logrotate's name if it "
                                       "is a rotation of zolp_log.txt"});
}

// logrotate moving the rotations along between the look at the directory and the open.
int rotatingopen(const char* path, int flags, mode_t mode) {
    std::string p = path;
    if (p.size() >= 14 && p.compare(p.size() - 14, 14, "zolp_log.txt.1") == 0) {
        realsys.rename(path, (p + ".moved").c_str());
    }
    return realsys.open(path, flags, mode);
}

TEST_F(DoorDir, ALogMovedAwayWhileTheCheckRunsIsNamed) {
    write("zolp_log.txt.1", entry("[VALIDATED]", "1000001", "$10"));
    write("zolp_log.txt", entry("[VALIDATED]", "1000002", "$10"));
    sys.open = rotatingopen;
    CheckLog log;
    readlogs(log, nolists, false);
    sys.open = realsys.open;
    EXPECT_FALSE(log.readable);
    ASSERT_EQ(log.files.size(), 2u);
    EXPECT_TRUE(unread(log.files[0]));
    EXPECT_EQ(texts(log.warnings), std::vector<std::string>{"zolp_log.txt.1: cannot read zolp_log.txt.1: it was moved "
                                                            "away while the check ran (logrotate?): check again"});
    EXPECT_EQ(log.validated, 1);
}

// The door and the checker in different zones: an entry's time is the door's local time,
// the running door's start a moment of the file system.
struct ZoneCase {
    const char* door;
    const char* checker;
    const char* text;  // the entry's time as the door wrote it
    int64_t utc;       // the moment it names
};

const ZoneCase zonecases[] = {
    {"Asia/Tokyo", "Europe/Berlin", "Tue Mar  2 00:30:05 2027", 1803915005},
    {"Europe/Berlin", "Asia/Tokyo", "Thu Jul 15 12:00:00 2027", 1815645600},
    {"America/New_York", "Asia/Kolkata", "Sun Jan  3 22:15:00 2027", 1799032500},
    {"UTC", "America/Los_Angeles", "Sun Jan  3 07:41:12 2027", 1798962072},
    {"Asia/Kolkata", "UTC", "Mon Mar  1 01:30:00 2027", 1803844800},
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << "door " << c.door << ", checker " << c.checker; }

class EntryTimes : public DoorDir, public testing::WithParamInterface<ZoneCase> {};

// A door that started a minute before the entry's moment may hold the ID its line dates,
// one that started a minute after cannot: on the door's clock, whatever the checker's.
TEST_P(EntryTimes, AreReadOnTheDoorsClock) {
    const ZoneCase& c = GetParam();
    write("zolp_log.txt", entry("[VALIDATED]", "2500004", "$25", c.text));
    ASSERT_TRUE(setzone(c.checker));
    std::vector<FileState> logs = {readfile("zolp_log.txt")};
    DoorZone door = finddoorzone(c.door, LogWitness{}, false, c.utc);
    std::map<std::string, int64_t> times = readentrytimes(logs, {{"2500004", 2}}, door);
    ASSERT_EQ(times.count("2500004"), 1u);
    EXPECT_EQ(times["2500004"], c.utc);
    std::vector<CheckUnlogged> line = {{"2500003", "25$used.dat", 1}};
    std::vector<int64_t> latest = latestwrites({LineDating{true, c.utc + 3600, "2500004"}}, times);
    EXPECT_EQ(ruleinprogress(line, {CheckRunning{1, 1, c.utc - 60, ""}}, latest).items.size(), 1u);
    EXPECT_EQ(ruleinprogress(line, {CheckRunning{1, 1, c.utc + 60, ""}}, latest).left.size(), 1u);
    // On the checker's own clock the same text names another moment.
    ASSERT_TRUE(setzone(c.checker));
    DoorZone own = finddoorzone("", LogWitness{}, false, c.utc);
    EXPECT_NE(readentrytimes(logs, {{"2500004", 2}}, own)["2500004"], c.utc);
}

INSTANTIATE_TEST_SUITE_P(Logs, EntryTimes, testing::ValuesIn(zonecases),
                         [](const testing::TestParamInfo<ZoneCase>& i) {
                             std::string n = std::string(i.param.door) + "_" + i.param.checker;
                             for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// served.txt as sysops save it: the reader's warnings are the checker's, with the line.
TEST_F(DoorDir, ServedTxtTakesItsByteOrderMarkAndWarnsOfLinesWithoutAnId) {
    write("served.txt",
          "\xEF\xBB\xBF" "1500001 phoned\r\n1500004,done\r\nID 2500005 served\r\n# a note\r\n2500006\r\n");
    CheckServedFile s;
    readserved(s);
    EXPECT_EQ(s.ids, (std::set<std::string>{"1500001", "2500006"}));
    EXPECT_EQ(texts(s.warnings),
              (std::vector<std::string>{
                  "served.txt:2: \"1500004,done\" is no ID: a blank must follow the ID before any note; write "
                  "\"1500004 done\"",
                  "served.txt:3: \"ID 2500005 served\" does not start with an ID: put the ID first, then a blank and "
                  "any note, as in \"2500005 served\""}));
}

TEST_F(DoorDir, ServedTxtInUtf16IsOneWarningAndItsIdsCount) {
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("1500001\r\n")) utf16 += std::string(1, ch) + '\0';
    write("served.txt", utf16);
    CheckServedFile s;
    readserved(s);
    EXPECT_EQ(s.ids, std::set<std::string>{"1500001"});
    ASSERT_EQ(texts(s.warnings).size(), 1u);
    EXPECT_EQ(texts(s.warnings)[0].rfind("served.txt: saved as UTF-16", 0), 0u) << texts(s.warnings)[0];
}

// More lines without an ID than are kept: the rest counted under the file's kind.
TEST_F(DoorDir, ServedTxtCountsTheWarningsItDoesNotKeep) {
    std::string bytes;
    for (int i = 0; i < 25; i++) bytes += "x" + std::to_string(i) + "\n";
    write("served.txt", bytes);
    CheckServedFile s;
    readserved(s);
    EXPECT_EQ(s.warnings.kept.size(), 10u);
    EXPECT_EQ(warningtotal(s.warnings), 25);
    EXPECT_EQ(texts(s.warnings)[0].rfind("served.txt:1: ", 0), 0u);
}

TEST_F(DoorDir, ServedTxtThatCannotBeReadClearsNothing) {
    fs::create_directory(dir / "served.txt");
    CheckServedFile s;
    readserved(s);
    EXPECT_TRUE(s.file.present);
    EXPECT_FALSE(s.file.readable);
    EXPECT_TRUE(s.ids.empty());
    ASSERT_EQ(texts(s.warnings).size(), 1u);
    EXPECT_EQ(texts(s.warnings)[0].rfind("served.txt: cannot read served.txt: ", 0), 0u) << texts(s.warnings)[0];
}

}  // namespace
