// The door's clock as kivado-check finds it, with the door in one zone and the checker
// in another: measured from the log, named, the BBS's own, or assumed when the log is
// edited or empty; and the log's end read from a real file that a door may hold.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "check/doorzone.h"
#include "platform/files.h"
#include "platform/zone.h"

namespace {

// Each test runs with the checker's zone it sets, and leaves the process's as it was.
class DoorZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = zonesetting();
        hadtz = tz != nullptr;
        oldtz = hadtz ? tz : "";
    }
    void TearDown() override { setzone(hadtz ? oldtz.c_str() : nullptr); }
    bool hadtz = false;
    std::string oldtz;
};

LogWitness witness(const std::string& when, int64_t mtime) {
    LogWitness w;
    w.file = "zolp_log.txt";
    w.read = true;
    w.when = when;
    w.mtime = mtime;
    return w;
}

// The door's zone, a moment, the ctime text the door writes then, its offset and its
// date, and a checker's zone that differs from the door's at that moment.
struct ZoneCase {
    const char* door;
    int64_t utc;
    const char* text;
    long offset;
    int year, month, day;
    const char* checker;
};

const ZoneCase kZones[] = {
    {"UTC", 1798962072, "Sun Jan  3 07:41:12 2027", 0, 2027, 1, 3, "Asia/Tokyo"},
    {"Europe/Berlin", 1798958472, "Sun Jan  3 07:41:12 2027", 3600, 2027, 1, 3, "America/Los_Angeles"},
    {"Europe/Berlin", 1815645600, "Thu Jul 15 12:00:00 2027", 7200, 2027, 7, 15, "America/Los_Angeles"},
    {"Asia/Tokyo", 1803915005, "Tue Mar  2 00:30:05 2027", 32400, 2027, 3, 2, "Europe/Berlin"},
    {"America/New_York", 1799032500, "Sun Jan  3 22:15:00 2027", -18000, 2027, 1, 3, "Asia/Kolkata"},
    {"America/New_York", 1819756799, "Tue Aug 31 19:59:59 2027", -14400, 2027, 8, 31, "Asia/Kolkata"},
    {"Asia/Kolkata", 1803844800, "Mon Mar  1 01:30:00 2027", 19800, 2027, 3, 1, "America/New_York"},
    {"Asia/Kathmandu", 1830276899, "Fri Dec 31 23:59:59 2027", 20700, 2027, 12, 31, "UTC"},
    {"America/St_Johns", 1811815200, "Mon May 31 23:30:00 2027", -9000, 2027, 5, 31, "Australia/Adelaide"},
};

// The door appends its entry a moment after it read its clock: up to two minutes count.
const int64_t kDelays[] = {0, 1, 45, 119};

TEST_F(DoorZoneTest, MeasuresTheDoorsOffsetFromTheLogWhateverTheCheckersZone) {
    for (const ZoneCase& c : kZones) {
        for (int64_t delay : kDelays) {
            SCOPED_TRACE(std::string(c.door) + " " + c.text + " written after " + std::to_string(delay) + " s");
            ASSERT_TRUE(setzone(c.checker));
            LogWitness w = witness(c.text, c.utc + delay);
            Measured m = measureoffset(w);
            ASSERT_TRUE(m.known) << m.why;
            EXPECT_EQ(m.offset, c.offset);
            EXPECT_EQ(m.moment, c.utc);

            DoorZone z = finddoorzone("", w, false, c.utc + delay);
            EXPECT_EQ(z.from, ZoneFrom::Log);
            EXPECT_TRUE(z.fixed) << "the checker's zone differs, so the measured offset stands";
            EXPECT_EQ(z.offset, c.offset);
            EXPECT_EQ(z.words.rfind(offsettext(c.offset) + ", from zolp_log.txt's last entry and the time it was "
                                                           "written", 0),
                      0u)
                << z.words;
            EXPECT_TRUE(z.note.empty()) << z.note;
            // Each runs the process on the door's zone itself: the date first, while the
            // process is still on the checker's.
            LocalTime today = doornow(z, c.utc);
            EXPECT_EQ(today.year * 10000 + today.month * 100 + today.day, c.year * 10000 + c.month * 100 + c.day);
            ASSERT_TRUE(setzone(c.checker));
            int64_t secs = 0;
            ASSERT_TRUE(logsecs(z, c.text, secs));
            EXPECT_EQ(secs, c.utc);
        }
    }
}

TEST_F(DoorZoneTest, ANamedZoneGivesTheDoorsTimesWhateverTheCheckersZone) {
    for (const ZoneCase& c : kZones) {
        SCOPED_TRACE(std::string(c.door) + " " + c.text);
        ASSERT_TRUE(setzone(c.checker));
        std::string why;
        ASSERT_TRUE(parsezone(c.door, why)) << why;
        // The log tells nothing here: the named zone alone decides.
        DoorZone z = finddoorzone(c.door, LogWitness{}, false, c.utc);
        EXPECT_EQ(z.from, ZoneFrom::Named);
        EXPECT_FALSE(z.fixed);
        EXPECT_EQ(z.offset, c.offset);
        EXPECT_EQ(z.words, std::string(c.door) + ", " + offsettext(c.offset) + " now, as the sysop named it");
        LocalTime today = doornow(z, c.utc);
        EXPECT_EQ(today.year * 10000 + today.month * 100 + today.day, c.year * 10000 + c.month * 100 + c.day);
        ASSERT_TRUE(setzone(c.checker));
        int64_t secs = 0;
        ASSERT_TRUE(logsecs(z, c.text, secs));
        EXPECT_EQ(secs, c.utc);
    }
}

TEST_F(DoorZoneTest, AZoneNamedAsAPosixRuleWorksLikeTheDatabasesZone) {
    ASSERT_TRUE(setzone("Asia/Tokyo"));
    std::string why;
    ASSERT_TRUE(parsezone("CET-1CEST,M3.5.0,M10.5.0/3", why)) << why;
    DoorZone z = finddoorzone("CET-1CEST,M3.5.0,M10.5.0/3", LogWitness{}, false, 1815645600);
    int64_t secs = 0;
    ASSERT_TRUE(logsecs(z, "Thu Jul 15 12:00:00 2027", secs));
    EXPECT_EQ(secs, 1815645600);
    ASSERT_TRUE(logsecs(z, "Sun Jan  3 07:41:12 2027", secs));
    EXPECT_EQ(secs, 1798958472);
    ASSERT_TRUE(parsezone("<+0530>-5:30", why)) << why;
    z = finddoorzone("<+0530>-5:30", LogWitness{}, false, 1803844800);
    EXPECT_EQ(z.offset, 19800);
    ASSERT_TRUE(logsecs(z, "Mon Mar  1 01:30:00 2027", secs));
    EXPECT_EQ(secs, 1803844800);
}

// Berlin's changes of clocks in 2027: on 28 March 02:00 becomes 03:00, on 31 October
// 03:00 becomes 02:00 again.
TEST_F(DoorZoneTest, ChangesOfClocksFollowTheZonesRulesButNotAFixedOffset) {
    ASSERT_TRUE(setzone("America/Los_Angeles"));
    DoorZone named = finddoorzone("Europe/Berlin", LogWitness{}, false, 1815645600);
    int64_t secs = 0;
    // The hour repeated: the later of its two moments (00:30 UTC is the earlier).
    ASSERT_TRUE(logsecs(named, "Sun Oct 31 02:30:00 2027", secs));
    EXPECT_EQ(secs, 1824946200);
    // The hour skipped: no door writes it.
    EXPECT_FALSE(logsecs(named, "Sun Mar 28 02:30:00 2027", secs));

    // Measured in summer with a checker elsewhere: a fixed UTC+02:00, so a winter
    // entry is read an hour early, as the listing's words warn. (The conversions above
    // set the process to the door's zone: the checker's own is set again.)
    ASSERT_TRUE(setzone("America/Los_Angeles"));
    DoorZone fixed = finddoorzone("", witness("Thu Jul 15 12:00:00 2027", 1815645600), false, 1815645600);
    ASSERT_TRUE(fixed.fixed);
    EXPECT_NE(fixed.words.find("a fixed offset"), std::string::npos) << fixed.words;
    ASSERT_TRUE(logsecs(fixed, "Sun Jan  3 07:41:12 2027", secs));
    EXPECT_EQ(secs, 1798958472 - 3600);

    // Measured with the checker in the door's zone: its rules are taken, and the winter
    // entry is right.
    ASSERT_TRUE(setzone("Europe/Berlin"));
    DoorZone agreed = finddoorzone("", witness("Thu Jul 15 12:00:00 2027", 1815645600), false, 1815645600);
    EXPECT_EQ(agreed.from, ZoneFrom::Log);
    EXPECT_FALSE(agreed.fixed);
    EXPECT_NE(agreed.words.find("the checker's own zone (TZ=Europe/Berlin) agrees"), std::string::npos)
        << agreed.words;
    ASSERT_TRUE(logsecs(agreed, "Sun Jan  3 07:41:12 2027", secs));
    EXPECT_EQ(secs, 1798958472);
}

// What cannot tell the offset, and the words of the checker's own zone assumed.
struct UnknownCase {
    const char* what;
    LogWitness w;
    const char* why;
};

TEST_F(DoorZoneTest, ALogThatCannotTellLeavesTheCheckersZoneAssumed) {
    LogWitness unread;
    unread.file = "zolp_log.txt";
    unread.why = "there is no zolp_log.txt";
    LogWitness trailing = witness("Sun Jan  3 07:41:12 2027", 1798958472);
    trailing.trailing = true;
    const UnknownCase cases[] = {
        {"no log", unread, "there is no zolp_log.txt"},
        {"no entry", witness("", 1798958472), "zolp_log.txt has no entry"},
        {"edited hours later", witness("Sun Jan  3 07:41:12 2027", 1798958472 + 3 * 3600 + 23 * 60),
         "zolp_log.txt was last written at 2027-01-03 10:04:12 UTC, which fits no zone with its last entry's Sun Jan  "
         "3 07:41:12 2027: the file was changed after the door wrote it"},
        {"three minutes late", witness("Sun Jan  3 07:41:12 2027", 1798958472 + 180), "fits no zone"},
        {"a day later", witness("Sun Jan  3 07:41:12 2027", 1798958472 + 86400), "fits no zone"},
        {"dated after its write", witness("Sun Jan  3 07:41:12 2027", 1798962072 - 15 * 3600), "fits no zone"},
        {"more after the entry", trailing, "zolp_log.txt was changed after the door wrote its last entry"},
        {"no ctime text", witness("Sun Jan  3 7:41 2027", 1798958472), "has no time as the door writes it"},
        {"no such date", witness("Sun Feb 30 07:41:12 2027", 1798958472), "has no time as the door writes it"},
        {"no such month", witness("Sun Foo  3 07:41:12 2027", 1798958472), "has no time as the door writes it"},
    };
    ASSERT_TRUE(setzone("Asia/Tokyo"));
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(c.what);
        Measured m = measureoffset(c.w);
        EXPECT_FALSE(m.known);
        EXPECT_NE(m.why.find(c.why), std::string::npos) << m.why;
        DoorZone z = finddoorzone("", c.w, false, 1798958472);
        EXPECT_EQ(z.from, ZoneFrom::Assumed);
        EXPECT_FALSE(z.unset);
        EXPECT_EQ(z.tz, "Asia/Tokyo");
        EXPECT_EQ(z.offset, 32400);
        EXPECT_EQ(z.words.rfind("UTC+09:00 now, the checker's own zone (TZ=Asia/Tokyo), assumed: " + m.why, 0), 0u)
            << z.words;
    }
    // With TZ unset the words say the system's zone.
    ASSERT_TRUE(setzone(nullptr));
    DoorZone z = finddoorzone("", witness("", 0), false, 1798958472);
    EXPECT_TRUE(z.unset);
    EXPECT_NE(z.words.find("(TZ unset: the system's zone), assumed: zolp_log.txt has no entry"), std::string::npos)
        << z.words;
}

TEST_F(DoorZoneTest, UnderTheBbsTheCheckersZoneIsTheDoorsAndTheLogMustAgree) {
    ASSERT_TRUE(setzone("Europe/Berlin"));
    // The log measured agrees: no note.
    DoorZone z = finddoorzone("", witness("Thu Jul 15 12:00:00 2027", 1815645600 + 2), true, 1815645600);
    EXPECT_EQ(z.from, ZoneFrom::Bbs);
    EXPECT_FALSE(z.fixed);
    EXPECT_EQ(z.tz, "Europe/Berlin");
    EXPECT_EQ(z.words, "UTC+02:00 now, the BBS's own zone (TZ=Europe/Berlin), the door's too: kivado-check runs under "
                       "the BBS");
    EXPECT_TRUE(z.note.empty()) << z.note;
    // A log written at another offset: the BBS's zone still decides, and the note says so.
    z = finddoorzone("", witness("Thu Jul 15 19:00:00 2027", 1815645600), true, 1815645600);
    EXPECT_EQ(z.from, ZoneFrom::Bbs);
    EXPECT_EQ(z.offset, 7200);
    EXPECT_EQ(z.note, "zolp_log.txt's last entry was written at UTC+09:00, but the zone taken gave UTC+02:00 then: "
                      "was the log changed after the door wrote it, or the BBS's zone since?");
    // A named zone that the log does not bear out.
    z = finddoorzone("America/New_York", witness("Thu Jul 15 12:00:00 2027", 1815645600), false, 1815645600);
    EXPECT_EQ(z.from, ZoneFrom::Named);
    EXPECT_EQ(z.note.rfind("zolp_log.txt's last entry was written at UTC+02:00, but the zone taken gave UTC-04:00 "
                           "then: is the zone named the door's?",
                           0),
              0u)
        << z.note;
}

TEST_F(DoorZoneTest, RunByTheBbsIsToldBySbbsnode) {
    const char* old = std::getenv("SBBSNODE");
    std::string kept = old ? old : "";
    unsetenv("SBBSNODE");
    EXPECT_FALSE(runbybbs());
    setenv("SBBSNODE", "", 1);
    EXPECT_FALSE(runbybbs());
    setenv("SBBSNODE", "/sbbs/node1/", 1);
    EXPECT_TRUE(runbybbs());
    if (old) {
        setenv("SBBSNODE", kept.c_str(), 1);
    } else {
        unsetenv("SBBSNODE");
    }
}

TEST(ZoneNames, TakesTheDatabasesZonesAndPosixRulesOnly) {
    struct {
        const char* text;
        bool good;
    } const cases[] = {
        {"Europe/Berlin", true},
        {":Asia/Tokyo", true},
        {"UTC", true},
        {"/usr/share/zoneinfo/Asia/Kolkata", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"EST5EDT,M3.2.0/2,M11.1.0", true},
        {"<+0530>-5:30", true},
        {"JST-9", true},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true},
        {"NZST-12NZDT,J60,300/2:30:00", true},
        {"", false},
        {"Europe/Berlim", false},
        {"Europe", false},          // a folder of the database, no zone
        {"Mars/Olympus_Mons", false},
        {"XY-1", false},            // an abbreviation has three letters or more
        {"CET-25", false},
        {"CET-1CEST,M13.5.0,M10.5.0", false},
        {"CET-1CEST,M3.5.0", false},
        {"CET-1CEST,M3.6.0,M10.5.0", false},
        {"UTC+1 ", false},
        {"/etc/passwd", false},
        {"<+05>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_EQ(parsezone(c.text, why), c.good) << why;
        if (!c.good) {
            EXPECT_NE(why.find("Europe/Berlin"), std::string::npos) << "says what to give: " << why;
        }
    }
    std::string why;
    ASSERT_FALSE(parsezone("Europe/Berlim", why));
    EXPECT_EQ(why, "no time zone Europe/Berlim: it is neither a zone of the time-zone database (/usr/share/zoneinfo) "
                   "nor a POSIX TZ text; name one such as Europe/Berlin, or give a text such as "
                   "CET-1CEST,M3.5.0,M10.5.0/3");
}

TEST(ZoneNames, OffsetsInWords) {
    EXPECT_EQ(offsettext(0), "UTC+00:00");
    EXPECT_EQ(offsettext(3600), "UTC+01:00");
    EXPECT_EQ(offsettext(20700), "UTC+05:45");
    EXPECT_EQ(offsettext(-9000), "UTC-02:30");
    EXPECT_EQ(offsettext(-43200), "UTC-12:00");
}

// The log's end as the door leaves it, on a real file.
class WitnessFile : public DoorZoneTest {
protected:
    void SetUp() override {
        DoorZoneTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("kivado-doorzone-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        log = (dir / "zolp_log.txt").string();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        DoorZoneTest::TearDown();
    }
    void write(const std::string& bytes, int64_t mtime) {
        std::ofstream(log, std::ios::binary) << bytes;
        struct timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), times, 0), 0);
    }
    std::filesystem::path dir;
    std::string log;
};

// One entry with the door's codes and its CR LF, as the validation log gets it; the
// door's closing codes end it, and start the next entry's line.
std::string entry(const char* id, const char* when) {
    return std::string("\x01R\x01H$\x01G\x01N \x01H\x01I\x01" "C[VALIDATED]\x01N\x01G ID ") + id +
           " \x01H\x01YDemo Caller         \x01N\x01G \x01H\x01R$10\x01N\x01G   \x01M\x01H" + when + "\r\n\x01N\x01G";
}

TEST_F(WitnessFile, ReadsTheLastEntryAndTheTimeOfTheLastWrite) {
    std::string bytes;
    for (int i = 0; i < 200; i++) bytes += entry("1000001", "Sat Jan  2 10:00:00 2027");  // more than the 4 KB read
    bytes += entry("1000002", "Sun Jan  3 07:41:12 2027");
    write(bytes, 1798958472 + 3);
    LogWitness w = readwitness(log.c_str());
    ASSERT_TRUE(w.read) << w.why;
    EXPECT_EQ(w.file, log);
    EXPECT_EQ(w.when, "Sun Jan  3 07:41:12 2027");
    EXPECT_FALSE(w.trailing);
    EXPECT_EQ(w.mtime, 1798958472 + 3);
    ASSERT_TRUE(setzone("America/New_York"));
    Measured m = measureoffset(w);
    ASSERT_TRUE(m.known) << m.why;
    EXPECT_EQ(m.offset, 3600);
}

TEST_F(WitnessFile, TellsAnEmptyLogAnEditedOneAndAMissingOne) {
    write("", 1798958472);
    LogWitness w = readwitness(log.c_str());
    ASSERT_TRUE(w.read) << w.why;
    EXPECT_TRUE(w.when.empty());
    EXPECT_FALSE(w.trailing);

    write(entry("1000002", "Sun Jan  3 07:41:12 2027") + "checked by hand\r\n", 1798958472);
    w = readwitness(log.c_str());
    EXPECT_EQ(w.when, "Sun Jan  3 07:41:12 2027");
    EXPECT_TRUE(w.trailing);

    // A long tail of lines that are no entries: the entry is out of sight.
    write(entry("1000002", "Sun Jan  3 07:41:12 2027") + std::string(5000, 'x') + "\r\n", 1798958472);
    w = readwitness(log.c_str());
    EXPECT_TRUE(w.when.empty());
    EXPECT_TRUE(w.trailing);
    EXPECT_NE(measureoffset(w).why.find("its end holds no entry"), std::string::npos);

    std::filesystem::remove(log);
    w = readwitness(log.c_str());
    EXPECT_FALSE(w.read);
    EXPECT_EQ(w.why, "there is no " + log);
}

TEST_F(WitnessFile, WaitsOutADoorThatHoldsTheLog) {
    write(entry("1000002", "Sun Jan  3 07:41:12 2027"), 1798958472);
    int held = fileopen(log.c_str(), FA_RDWR, Share::DenyAll, nullptr);
    ASSERT_GE(held, 0);
    std::thread door([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fileclose(held);
    });
    LogWitness w = readwitness(log.c_str());
    door.join();
    ASSERT_TRUE(w.read) << w.why;
    EXPECT_EQ(w.when, "Sun Jan  3 07:41:12 2027");
}

}  // namespace
