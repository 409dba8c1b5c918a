// The readers of the money's facts on scratch door directories: activity.log (the
// entries no validation log holds, what follows a wrong ID, read up to the length taken
// before the validation logs) and the second read of zolp_log.txt for the sales of a
// month and where a tier's last counted sale stands among them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/readactivity.h"
#include "check/readlog.h"
#include "check/readsales.h"
#include "factsfixture.h"

namespace {

namespace fs = std::filesystem;
using namespace checkfacts;

// The entries as the door writes them: zolp_log.txt's text; activity.log's after its
// "^AN^AG" (activity below). Each ends with the ctime text's line end, the codes after it
// opening the next line.
std::string taken(const char* tag, const std::string& id, const std::string& name, const std::string& tier,
                  const std::string& when) {
    std::string padded = (name + std::string(20, ' ')).substr(0, 20);
    return "\x01R\x01H$\x01G\x01N \x01H\x01I\x01" "C" + std::string(tag) + "\x01N\x01G ID " + id + " \x01H\x01Y" + padded +
           "\x01N\x01G \x01H\x01R" + tier + "\x01N\x01G  \x01M\x01H" + when + "\r\n\x01N\x01G";
}
std::string wrongid(const std::string& id, const std::string& name, const std::string& when) {
    std::string padded = (name + std::string(20, ' ')).substr(0, 20);
    return "\x01R\x01H&\x01G\x01N \x01N\x01" "C[NOT VALID]\x01N\x01G ID " + (id + "       ").substr(0, 7) + " \x01H\x01Y" +
           padded + "\x01N\x01G \x01H\x01R$10\x01N\x01G   \x01M\x01H" + when + "\r\n\x01N\x01G";
}
std::string activity(const std::string& entry) { return "\x01N\x01G" + entry; }
std::string lockout(const std::string& name, const std::string& when) {
    return "\x01N\x01G\x01H\x01RH\x01H\x01Y Kivado: \x01N\x01GPossible ID hacking by \x01H\x01" "C" + name +
           "\x01N\x01G on " + when + "\r\n\x01N\r\n";
}
std::string exited(const std::string& name, const std::string& when) {
    return "\x01N\x01G~ User: " + name + " exited Kivado on " + when + "\r\n\r\n";
}

LogEntry notvalidentry(const std::string& id, const std::string& name, const std::string& when) {
    LogEntry e;
    std::string scratch, line = wrongid(id, name, when);
    EXPECT_TRUE(parseentry(line.data(), line.size(), e, scratch));
    return e;
}


TEST_F(ScratchDoor, ActivityLogEntriesNoValidationLogHoldsAreJudgedAndNoted) {
    CheckList lists[3] = {tier(1, {}, 0, {"1000001", "1000002", "1000003"}), notier(2), notier(3)};
    CheckLog log;
    judged(log, 1, {"1000001"});
    put("activity.log", activity(taken("[VALIDATED]", "1000001", "Ann", "$10", "Sun Jan  3 07:41:12 2027")) +
                            activity(taken("[VALIDATED]", "1000002", "Bob", "$10", "Sun Jan  3 08:00:00 2027")) +
                            "\x01N\x01G@ \x01N\x01GYour old expiration date was 00/00/00\r\n" +
                            activity(taken("[NO OPTION]", "1000003", "Cy", "$10", "Sun Jan  3 09:00:00 2027")) +
                            activity(taken("[VALIDATED]", "2500001", "Di", "$25", "Sun Jan  3 10:00:00 2027")));
    CheckActivity a;
    FileReading f;
    ASSERT_TRUE(openactivity(a, f));
    readactivity(a, f, lists, log);
    EXPECT_TRUE(a.file.present && a.file.readable);
    EXPECT_EQ(a.judged, 4);
    ASSERT_EQ(a.onlyhere.size(), 1u);  // 2500001's tier has no lists: nothing to judge it by
    EXPECT_EQ(a.onlyhere[0].entry.id, "1000002");
    EXPECT_EQ(a.onlyhere[0].line, 2);
    EXPECT_EQ(a.onlyheretotal, 1);
    EXPECT_TRUE(has(log.judged[0], idslot("1000002")) && has(log.judged[0], idslot("1000003")));
    ASSERT_EQ(log.nooptions.size(), 1u);
    EXPECT_EQ(log.nooptions[0].id, "1000003");
    EXPECT_EQ(log.nooptions[0].file, "activity.log");
    EXPECT_EQ(log.nooptions[0].line, 4);
    EXPECT_EQ(a.nooptionsonlyhere, 1);
    ASSERT_EQ(log.saledays.size(), 1u);  // the sale of 1000002 alone: 1000001's is zolp_log.txt's
    EXPECT_EQ(log.saledays[0].sold[0], 1);
    EXPECT_EQ(log.saledays[0].sold[1], 0);
}

// activity.log's length is taken before the validation logs are read: an entry after it
// may have its twin in zolp_log.txt already, past what was read of that.
TEST_F(ScratchDoor, ActivityLogIsReadUpToTheLengthTakenFirst) {
    CheckList lists[3] = {tier(1, {}, 0, {"1000001"}), notier(2), notier(3)};
    CheckLog log;
    judged(log, 1, {});
    put("activity.log", activity(taken("[VALIDATED]", "1000001", "Ann", "$10", "Sun Jan  3 07:41:12 2027")));
    CheckActivity a;
    FileReading f;
    ASSERT_TRUE(openactivity(a, f));
    put("activity.log", activity(taken("[VALIDATED]", "1000002", "Bob", "$10", "Sun Jan  3 08:00:00 2027")), true);
    readactivity(a, f, lists, log);
    EXPECT_EQ(a.judged, 1);
    EXPECT_EQ(a.onlyheretotal, 1);
}

TEST_F(ScratchDoor, MissingActivityLogTellsNothing) {
    CheckList lists[3] = {tier(1, {}, 0, {"1000001"}), notier(2), notier(3)};
    CheckLog log;
    CheckActivity a;
    FileReading f;
    EXPECT_FALSE(openactivity(a, f));
    readactivity(a, f, lists, log);
    EXPECT_FALSE(a.file.present);
    EXPECT_TRUE(a.warnings.kept.empty());
    EXPECT_EQ(a.judged, 0);
}

// What follows a wrong ID of the page's last entries: the lock-out entry of its caller
// (whole name; the entry keeps 20 characters) before any other line of that caller.
TEST_F(ScratchDoor, TheLockOutEntryAfterAWrongIdIsItsSign) {
    const std::string kim = "Kim Guesser With A Long Name", t = "Sun Jan  3 07:41:12 2027";
    CheckLog log;
    log.last = {notvalidentry("9999991", kim, t), notvalidentry("9999992", "Lou", t),
                notvalidentry("9999993", "Max", t), notvalidentry("99", "Ned", t),
                notvalidentry("9999995", "Oz", t)};
    put("activity.log", activity(wrongid("9999991", kim, t)) + activity(wrongid("9999992", "Lou", t)) +
                            activity(wrongid("9999993", "Max", t)) +
                            lockout("Lou Other", "Sun Jan  3 07:41:20 2027") +  // another caller's
                            lockout(kim, "Sun Jan  3 07:41:30 2027") + exited(kim, "Sun Jan  3 07:41:30 2027") +
                            exited("Lou", "Sun Jan  3 07:50:00 2027") +
                            lockout("Lou", "Sun Jan  3 08:30:00 2027") +  // after Lou's call had ended
                            activity(wrongid("99", "Ned", t)) + "\x1A" + lockout("Ned", t));  // past the Ctrl-Z
    CheckList lists[3] = {notier(1), notier(2), notier(3)};
    CheckActivity a;
    FileReading f;
    ASSERT_TRUE(openactivity(a, f));
    readactivity(a, f, lists, log);
    ASSERT_EQ(a.signs.size(), 5u);
    EXPECT_TRUE(a.signs[0].twin && a.signs[0].lockedout);
    EXPECT_TRUE(a.signs[1].twin && !a.signs[1].lockedout);
    EXPECT_TRUE(a.signs[2].twin && !a.signs[2].lockedout);  // nothing of Max follows
    EXPECT_TRUE(a.signs[3].twin && !a.signs[3].lockedout);
    EXPECT_FALSE(a.signs[4].twin);  // no twin: the door ran with NOLOG then
    EXPECT_EQ(loggedname(kim), "Kim Guesser With A L");
}

// The second read: a wanted month's sales, the last few kept, and where the tier's last
// counted sale stands among them.
TEST_F(ScratchDoor, TheSalesOfAWantedMonthAndTheLastCountedAmongThem) {
    std::string log;
    for (int i = 1; i <= 14; i++) {
        std::string when = "Sun Jan  3 " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00:00 2027";
        log += taken("[VALIDATED]", std::to_string(1000000 + i), "Caller " + std::to_string(i), "$10", when);
    }
    log += taken("[VALIDATED]", "2500001", "Caller 15", "$25", "Sun Jan  3 15:00:00 2027");
    log += taken("[VALIDATED]", "1000099", "Caller 16", "$10", "Wed Feb  3 10:00:00 2027");
    put("zolp_log.txt", log);
    CountedSale last[3] = {{"Sun Jan  3 12:00:00 2027", "Caller 12"}, {}, {}};
    SalesFound found = readmonthsales({readfile("zolp_log.txt")}, {SaleMonth{2027, 1, 0}, SaleMonth{2027, 1, 1}}, last);
    ASSERT_EQ(found.months.size(), 2u);
    const MonthSales& ten = found.months[0];
    EXPECT_EQ(ten.count, 14);
    EXPECT_EQ(ten.counted, 12);
    ASSERT_EQ(ten.last.size(), kKeptSales);
    EXPECT_EQ(ten.last.front().id, "1000005");
    EXPECT_EQ(ten.last.back().id, "1000014");
    EXPECT_EQ(ten.last.back().line, 14);
    EXPECT_EQ(ten.last.back().file, "zolp_log.txt");
    EXPECT_EQ(found.months[1].count, 1);
    EXPECT_EQ(found.months[1].counted, 0);  // $25's last counted sale is not named
}

}  // namespace
