// The profit statistics editor on the real door: the sysop's C command creates
// profit2.dat anew and goes straight into the editor in create mode, and a percentage
// set with M is the one the next redemption's profit share is taken with.
#include <ctime>
#include <string>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::thisyear;
using e2e::prompt;
using e2e::hitakey;


int thismonth() {
    time_t now = time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    return tm.tm_mon;
}

// A sysop at the menu prompt, with a profit2.dat of earlier figures.
struct SysopRun {
    Bbs bbs;
    PtyDoor door;
    ProfitBytes before = ProfitBytes::fresh(thisyear(), 1000000);

    testing::AssertionResult start() {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--level", "90", "--name", "The Sysop"});
        if (!r) return r;
        for (int t = 1; t <= 3; t++) before.putinteger(ProfitBytes::count(t), 4, 50 * t);
        if (!(r = bbs.writefile("door/profit2.dat", before.bytes))) return r;
        if (!(r = bbs.writefile("door/10$code.dat", "1000001\r\n"))) return r;
        if (!(r = bbs.writefile("door/10$code.cfg", e2e::oneoption))) return r;
        if (!(r = door.start(bbs.doordir(), {"15"}, "../node1/"))) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }

    // One field answered after its prompt appears; "" keeps it. Ctrl-X empties a field
    // that shows its old value first.
    testing::AssertionResult field(const std::string& promptpart, const std::string& answer) {
        auto r = door.waitfor(promptpart);
        if (!r) return r;
        door.send(answer.empty() ? "\r" : "\x18" + answer + "\r");
        return testing::AssertionSuccess();
    }
    // A month page: the $10, $25 and alternate percentages, counts and profits.
    testing::AssertionResult monthpage(const std::vector<std::string>& answers, bool more) {
        static const char* const prompts[9] = {
            "for $10 IDs (25 = 25%) : ", "for $25 IDs (25 = 25%) : ", "for $15 IDs (25 = 25%) : ",
            "Number of $10 IDs redeemed : ", "Number of $25 IDs redeemed : ", "Number of $15 IDs redeemed : ",
            "Profit from $10 IDs:", "Profit from $25 IDs:", "Profit from $15 IDs:"};
        for (int i = 0; i < 9; i++) {
            auto r = field(prompts[i], answers.empty() ? "" : answers[static_cast<size_t>(i)]);
            if (!r) return r;
        }
        auto r = door.waitfor("Continue?");
        if (!r) return r;
        door.send(more ? "Y" : "N");
        return testing::AssertionSuccess();
    }
    // Everything after the pages kept, then the pause and back to the menu.
    testing::AssertionResult keeptherest() {
        for (const char* p : {"current date", "Last user to redeem a $10 ID: ", "current date",
                              "Last user to redeem a $25 ID: ", "current date", "Last user to redeem a $15 ID: ",
                              "$10 IDs redeemed in all months/years : ", "$25 IDs redeemed in all months/years : ",
                              "$15 IDs redeemed in all months/years : ", "$10 IDs redeemed to date",
                              "$25 IDs redeemed to date", "$15 IDs redeemed to date"}) {
            auto r = door.waitfor(p);
            if (!r) return r;
            door.send(std::string(p) == "current date" ? "N" : "\r");
        }
        auto r = door.waitfor(hitakey);
        if (!r) return r;
        door.send("x");
        return door.waitfor(prompt);
    }
    ProfitBytes record() const {
        ProfitBytes b;
        b.bytes = readfile(bbs.path("door/profit2.dat"));
        return b;
    }
};

TEST(E2eEditor, CCreatesTheFileAnewAndOpensTheEditorInCreateMode) {
    SysopRun run;
    ASSERT_TRUE(run.start());
    run.door.send("C");
    ASSERT_TRUE(run.door.waitfor("This will wipe out your current profit2.dat file!  Continue? (y/N) ? "));
    run.door.send("Y");
    ASSERT_TRUE(run.door.waitfor("Are you positive you want to restart your profit2.dat file? (y/N) ? "));
    run.door.send("Y");
    ASSERT_TRUE(run.door.waitfor("Create/Update Statistics for Jan " + std::to_string(thisyear()) + "."));
    ASSERT_TRUE(run.monthpage({"", "", "", "3", "2", "1", "", "", ""}, false));
    ASSERT_TRUE(run.keeptherest());
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");

    // The earlier counts are gone; create mode added January's to the all-time counts.
    ProfitBytes after = run.record();
    ASSERT_EQ(after.bytes.size(), ProfitBytes::size);
    for (int t = 1; t <= 3; t++) {
        EXPECT_EQ(after.integer(ProfitBytes::count(t), 4), 4 - t) << "tier " << t;
        EXPECT_EQ(after.integer(ProfitBytes::month(t, 0) + 2, 4), 4 - t);
        EXPECT_EQ(after.text(ProfitBytes::lastuser(t)), "<No Subscription>");
    }
    EXPECT_EQ(after.integer(ProfitBytes::grandcount, 4), 6);
}

TEST(E2eEditor, APercentageSetWithMIsUsedByTheNextRedemption) {
    SysopRun run;
    ASSERT_TRUE(run.start());
    run.door.send("M");
    int month = thismonth();
    for (int m = 0; m < month; m++) ASSERT_TRUE(run.monthpage({}, true));
    ASSERT_TRUE(run.monthpage({"40", "", "", "", "", "", "", "", ""}, false));
    ASSERT_TRUE(run.keeptherest());
    EXPECT_EQ(run.record().integer(ProfitBytes::month(1, month) + 6, 2), 40);

    // The sysop redeems a $10 ID: 60 % of 10 is the sale's profit.
    run.door.send("1");
    ASSERT_TRUE(run.door.waitfor("given by ZOLP? "));
    run.door.send("1000001\r");
    ASSERT_TRUE(run.door.waitfor("(Y/n) ? "));
    run.door.send("Y");
    ASSERT_TRUE(run.door.waitfor("Number #"));
    run.door.send("1\r");
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
    if (thismonth() != month) GTEST_SKIP() << "the month changed during the run";
    ProfitBytes after = run.record();
    EXPECT_DOUBLE_EQ(after.real(ProfitBytes::month(1, month) + 8), 6.0) << escaped(run.door.output());
    EXPECT_DOUBLE_EQ(after.real(ProfitBytes::totalprofit(1)), 6.0);
}

}  // namespace
