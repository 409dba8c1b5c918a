// The names of zolp_log.txt's rotations: a table of names in every form logrotate
// gives (and odd and unrelated ones) with what each is, and the reading order of
// directories where the forms are mixed. Dates are checked against timegm's own
// reckoning of the expected local date, in a time zone ahead of UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "check/rotations.h"

namespace {

// Central European time: two hours ahead of UTC in summer, so a name in seconds since
// 1970 comes out on a different hour (and at midnight a different day) than UTC's.
class Rotations : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadtz = tz != nullptr;
        if (tz) oldtz = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (hadtz) {
            setenv("TZ", oldtz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool hadtz = false;
    std::string oldtz;
};

// "YYYY-MM-DD HH:MM:SS" as seconds of a calendar without zones.
int64_t civil(const char* text) {
    std::tm tm = {};
    EXPECT_EQ(std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                          &tm.tm_min, &tm.tm_sec),
              6)
        << text;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm));
}

struct NameCase {
    const char* name;
    LogKind kind;
    Packing packing;
    uint64_t number;    // Numbered
    const char* date;   // Dated: the local date and time the name gives
    const char* why;    // Odd: a piece of the reason
};

const NameCase kNames[] = {
    // The log itself, in any letter case.
    {"zolp_log.txt", LogKind::Current, Packing::None, 0, "", ""},
    {"ZOLP_LOG.TXT", LogKind::Current, Packing::None, 0, "", ""},
    {"Zolp_Log.Txt", LogKind::Current, Packing::None, 0, "", ""},
    // Numbered: logrotate's default, and with `extension .txt`; every compressor.
    {"zolp_log.txt.1", LogKind::Numbered, Packing::None, 1, "", ""},
    {"zolp_log.txt.0", LogKind::Numbered, Packing::None, 0, "", ""},
    {"zolp_log.txt.12", LogKind::Numbered, Packing::None, 12, "", ""},
    {"zolp_log.txt.1234567", LogKind::Numbered, Packing::None, 1234567, "", ""},
    {"zolp_log.txt.20271399", LogKind::Numbered, Packing::None, 20271399, "", ""},  // no date: a number
    {"zolp_log.txt.3.gz", LogKind::Numbered, Packing::Gzip, 3, "", ""},
    {"ZOLP_LOG.TXT.3.GZ", LogKind::Numbered, Packing::Gzip, 3, "", ""},
    {"zolp_log.txt.2.bz2", LogKind::Numbered, Packing::Bzip2, 2, "", ""},
    {"zolp_log.txt.2.xz", LogKind::Numbered, Packing::Xz, 2, "", ""},
    {"zolp_log.txt.2.zst", LogKind::Numbered, Packing::Zstd, 2, "", ""},
    {"zolp_log.txt.2.lz4", LogKind::Numbered, Packing::Lz4, 2, "", ""},
    {"zolp_log.txt.2.Z", LogKind::Numbered, Packing::Compress, 2, "", ""},
    {"zolp_log.1.txt", LogKind::Numbered, Packing::None, 1, "", ""},
    {"zolp_log.4.txt.gz", LogKind::Numbered, Packing::Gzip, 4, "", ""},
    {"Zolp_Log.4.TXT.Gz", LogKind::Numbered, Packing::Gzip, 4, "", ""},
    // Dated: dateext, with and without `extension .txt`, dateformat to the second, in
    // seconds since 1970 (local time, and past 2106 as UTC), with separators.
    {"zolp_log.txt-20270801", LogKind::Dated, Packing::None, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log-20270801.txt", LogKind::Dated, Packing::None, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log-20270801.txt.gz", LogKind::Dated, Packing::Gzip, 0, "2027-08-01 00:00:00", ""},
    {"ZOLP_LOG-20270801.TXT.GZ", LogKind::Dated, Packing::Gzip, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log.txt-20270801.xz", LogKind::Dated, Packing::Xz, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log.txt-2027080113", LogKind::Dated, Packing::None, 0, "2027-08-01 13:00:00", ""},
    {"zolp_log.txt-202708011305", LogKind::Dated, Packing::None, 0, "2027-08-01 13:05:00", ""},
    {"zolp_log.txt-20270801093015", LogKind::Dated, Packing::None, 0, "2027-08-01 09:30:15", ""},
    {"zolp_log-20270801093015.txt.zst", LogKind::Dated, Packing::Zstd, 0, "2027-08-01 09:30:15", ""},
    {"zolp_log.txt-202708", LogKind::Dated, Packing::None, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log.txt-2027", LogKind::Dated, Packing::None, 0, "2027-01-01 00:00:00", ""},
    {"zolp_log.txt-20280229", LogKind::Dated, Packing::None, 0, "2028-02-29 00:00:00", ""},
    {"zolp_log.txt-1785542400", LogKind::Dated, Packing::None, 0, "2026-08-01 02:00:00", ""},
    {"zolp_log-1785542400.txt.gz", LogKind::Dated, Packing::Gzip, 0, "2026-08-01 02:00:00", ""},
    {"zolp_log.txt.1785542400", LogKind::Dated, Packing::None, 0, "2026-08-01 02:00:00", ""},
    {"zolp_log.txt-4300000000", LogKind::Dated, Packing::None, 0, "2106-04-06 12:26:40", ""},
    {"zolp_log.txt-20270801-1785542400", LogKind::Dated, Packing::None, 0, "2026-08-01 02:00:00", ""},
    {"zolp_log.txt-2027-08-01", LogKind::Dated, Packing::None, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log.txt_20270801", LogKind::Dated, Packing::None, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log.txt.20270801", LogKind::Dated, Packing::None, 0, "2027-08-01 00:00:00", ""},
    {"zolp_log.txt.2027.08.01", LogKind::Dated, Packing::None, 0, "2027-08-01 00:00:00", ""},
    // Odd: like the log's name, and no rotation; each named with why.
    {"zolp_log.txt.old", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt.bak", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log-2027.txt~", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt~", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt.1.txt", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt.1.gz.gz", LogKind::Odd, Packing::Gzip, 0, "", "not named as logrotate"},
    {"zolp_log.txt.12345678901", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt.-1", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt-", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt--20270801", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.bak", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"ZOLP_LOG.TXT.OLD", LogKind::Odd, Packing::None, 0, "", "not named as logrotate"},
    {"zolp_log.txt.gz", LogKind::Odd, Packing::Gzip, 0, "", "no rotation number or date"},
    {"zolp_log.txt.Z", LogKind::Odd, Packing::Compress, 0, "", "no rotation number or date"},
    {"zolp_log.txt-5", LogKind::Odd, Packing::None, 0, "", "date does not read"},
    {"zolp_log.txt-20271301", LogKind::Odd, Packing::None, 0, "", "date does not read"},
    {"zolp_log.txt-20270230", LogKind::Odd, Packing::None, 0, "", "date does not read"},
    {"zolp_log.txt-20270801250000", LogKind::Odd, Packing::None, 0, "", "date does not read"},
    {"zolp_log-19690101.txt", LogKind::Odd, Packing::None, 0, "", "date does not read"},
    {"zolp_log.txt-0785542400", LogKind::Odd, Packing::None, 0, "", "date does not read"},
    // Unrelated.
    {"activity.log", LogKind::Unrelated, Packing::None, 0, "", ""},
    {"10$code.dat", LogKind::Unrelated, Packing::None, 0, "", ""},
    {"old_zolp_log.txt", LogKind::Unrelated, Packing::None, 0, "", ""},
    {"zolp_lo.txt", LogKind::Unrelated, Packing::None, 0, "", ""},
    {"zolp.txt.1.gz", LogKind::Unrelated, Packing::None, 0, "", ""},
    {" zolp_log.txt", LogKind::Unrelated, Packing::None, 0, "", ""},
    {"", LogKind::Unrelated, Packing::None, 0, "", ""},
};

TEST_F(Rotations, ClassifiesEveryFormOfName) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        LogName n = classifylog(c.name);
        ASSERT_EQ(static_cast<int>(n.kind), static_cast<int>(c.kind));
        if (c.kind == LogKind::Unrelated) continue;
        EXPECT_EQ(static_cast<int>(n.packing), static_cast<int>(c.packing));
        if (c.kind == LogKind::Numbered) {
            EXPECT_EQ(n.number, c.number);
        } else if (c.kind == LogKind::Dated) {
            EXPECT_EQ(n.when, civil(c.date)) << "the name's date is " << c.date;
        } else if (c.kind == LogKind::Odd) {
            EXPECT_NE(std::string(n.why).find(c.why), std::string::npos) << n.why;
        }
    }
}

TEST_F(Rotations, ReadsOnlyPlainAndGzip) {
    EXPECT_TRUE(packingreadable(Packing::None));
    EXPECT_TRUE(packingreadable(Packing::Gzip));
    for (Packing p : {Packing::Bzip2, Packing::Xz, Packing::Zstd, Packing::Lz4, Packing::Compress}) {
        EXPECT_FALSE(packingreadable(p)) << packingname(p);
        EXPECT_STRNE(packingname(p), "");
    }
}

std::vector<std::string> names(const std::vector<LogFile>& logs) {
    std::vector<std::string> out;
    for (const LogFile& f : logs) out.push_back(f.name);
    return out;
}

struct OrderCase {
    const char* what;
    std::vector<std::string> listed;      // as the directory lists them
    std::vector<std::string> reading;     // the logs, oldest first
    std::vector<std::string> odd;         // by name
};

const OrderCase kOrders[] = {
    {"numbered, from the highest number down, the log last",
     {"zolp_log.txt", "zolp_log.txt.1", "zolp_log.txt.10", "zolp_log.txt.9", "zolp_log.txt.2"},
     {"zolp_log.txt.10", "zolp_log.txt.9", "zolp_log.txt.2", "zolp_log.txt.1", "zolp_log.txt"},
     {}},
    {"delaycompress: the newest rotation plain, the older ones compressed",
     {"zolp_log.txt.3.gz", "zolp_log.txt", "zolp_log.txt.1", "zolp_log.txt.2.gz"},
     {"zolp_log.txt.3.gz", "zolp_log.txt.2.gz", "zolp_log.txt.1", "zolp_log.txt"},
     {}},
    {"dated by their dates, not by the names' lengths or letters",
     {"zolp_log.txt-20280101", "zolp_log.txt-20270801093000", "zolp_log.txt", "zolp_log.txt-1785542400",
      "zolp_log.txt-202606"},
     {"zolp_log.txt-202606", "zolp_log.txt-1785542400", "zolp_log.txt-20270801093000", "zolp_log.txt-20280101",
      "zolp_log.txt"},
     {}},
    {"seconds since 1970 on the local clock: 01:00 in Berlin is after midnight there, 23:00 the day before in UTC",
     {"zolp_log.txt-1785538800", "zolp_log.txt-2026080100"},
     {"zolp_log.txt-2026080100", "zolp_log.txt-1785538800"},
     {}},
    {"a sysop who changed the settings: every form in one directory, dated first, then numbered",
     {"activity.log", "zolp_log.txt.old", "zolp_log.txt", "zolp_log.txt.2.gz", "ZOLP_LOG.TXT.1",
      "zolp_log-20270801.txt.gz", "zolp_log.txt-20270701", "zolp_log.3.txt", "zolp_log.txt.3",
      "zolp_log-20270901.txt.bz2", "zolp_log.txt-2027-08-15", "zolp_log-2027.txt~"},
     {"zolp_log.txt-20270701", "zolp_log-20270801.txt.gz", "zolp_log.txt-2027-08-15", "zolp_log-20270901.txt.bz2",
      "zolp_log.3.txt", "zolp_log.txt.3", "zolp_log.txt.2.gz", "ZOLP_LOG.TXT.1", "zolp_log.txt"},
     {"zolp_log-2027.txt~", "zolp_log.txt.old"}},
    {"one rotation plain and compressed: the plain one is read, the other is a copy",
     {"zolp_log.txt.2.gz", "zolp_log.txt.2", "zolp_log.txt", "zolp_log.txt-20270801.xz", "zolp_log.txt-20270801.gz"},
     {"zolp_log.txt-20270801.gz", "zolp_log.txt.2", "zolp_log.txt"},
     {"zolp_log.txt-20270801.xz", "zolp_log.txt.2.gz"}},
    {"no log at all", {"activity.log", "kivado.cfg"}, {}, {}},
    {"only rotations, the log moved away and not yet made again",
     {"zolp_log.txt.1.gz"},
     {"zolp_log.txt.1.gz"},
     {}},
};

TEST_F(Rotations, OrdersTheLogsOldestFirstAndSetsTheOddOnesApart) {
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.what);
        LogSet set = orderlogs(c.listed);
        EXPECT_EQ(names(set.logs), c.reading);
        std::vector<std::string> odd;
        for (const OddLog& o : set.odd) {
            odd.push_back(o.name);
            EXPECT_FALSE(o.why.empty()) << o.name;
        }
        EXPECT_EQ(odd, c.odd);
    }
}

TEST_F(Rotations, ACopyNamesTheRotationThatIsRead) {
    LogSet set = orderlogs({"zolp_log.txt.2.gz", "zolp_log.txt.2"});
    ASSERT_EQ(set.odd.size(), 1u);
    EXPECT_EQ(set.odd[0].why, "the same rotation as zolp_log.txt.2, which is read instead");
    ASSERT_EQ(set.logs.size(), 1u);
    EXPECT_EQ(static_cast<int>(set.logs[0].what.kind), static_cast<int>(LogKind::Numbered));
    EXPECT_EQ(set.logs[0].what.number, 2u);
}

}  // namespace
