// Special offers and the ID-hacking lock-out on the real door: a redemption on a day
// that specials.cfg matches, and an invalid ID entered with the HACKER option.
#include <ctime>
#include <string>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::prompt;
using e2e::hitakey;


// Lowercase digits without padding, so 255 gives "ff"; eight digits and the terminator fit in the
// buffer.
std::string hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%x", v);
    return s;
}

// A test calls layout, writes its own files, then calls start and enter. The door is declared
// after the BBS, so it is destroyed first, while the BBS object still exists.
struct OfferRun {
    Bbs bbs;
    PtyDoor door;
    // Taken once, ten days ahead, so the layout and the expected MODUSER.DAT use the same second
    // however long the run takes.
    uint32_t expire = static_cast<uint32_t>(time(nullptr) + 10 * 86400);

    // The BBS, two $10 IDs and one option; the test adds its own files after.
    testing::AssertionResult layout() {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller", "--expire",
                             std::to_string(expire)});
        if (!r) return r;
        if (!(r = bbs.writefile("door/10$code.dat", "1000001\r\n1000002\r\n"))) return r;
        return bbs.writefile("door/10$code.cfg", e2e::oneoption);
    }
    // The door with these arguments, at its menu prompt.
    testing::AssertionResult start(const std::vector<std::string>& args) {
        auto r = door.start(bbs.doordir(), args, "../node1/");
        if (!r) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }
    // Call it at the menu prompt. It returns as soon as Y is sent, because what follows differs: a
    // listed ID leads to the option prompt, an unlisted one to a refusal.
    testing::AssertionResult enter(const std::string& id) {
        door.send("1");
        auto r = door.waitfor("Enter $10 Subscription ID given by ZOLP? ");
        if (!r) return r;
        door.send(id + "\r");
        if (!(r = door.waitfor("(Y/n) ? "))) return r;
        door.send("Y");
        return testing::AssertionSuccess();
    }
    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
};

// An offer for every day of every month: 5 extra days, level 77, 300 extra credits.
TEST(E2eOffers, RedemptionOnAMatchingDayGetsTheOffer) {
    OfferRun run;
    ASSERT_TRUE(run.layout());
    ASSERT_TRUE(run.bbs.writefile("door/specials.cfg", "Jan\r\n32\r\n9\r\n9\r\n9\r\nall\r\n0\r\n5\r\n77\r\n300\r\n"));
    ASSERT_TRUE(run.start({"15"}));
    ASSERT_TRUE(run.enter("1000002"));
    ASSERT_TRUE(run.door.waitfor("Number #"));
    run.door.send("1\r");
    ASSERT_TRUE(run.door.waitfor("Special:  Your subscription will be extended 5 extra days!"));
    ASSERT_TRUE(run.door.waitfor("Special:  You have received 300 extra credits!"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    // The files are read only after the door has ended, so its last writes are in them.
    EXPECT_EQ(run.door.waitexit(), "exit 0");

    // Credits 1234 + 300, level 77, the date 30 + 5 days on.
    std::string moduser = run.file("node1/MODUSER.DAT");
    // The offer's credits are added to the option's, but its level replaces the option's 70.
    EXPECT_EQ(moduser.rfind("1534\r\n77\r\n\r\nA\r\n", 0), 0u) << escaped(moduser);
    // The 35 days count from the expiry the caller already had, which puts the new date 45 days
    // after the start of the test.
    EXPECT_NE(moduser.find("\r\n" + hex(run.expire + 35 * 86400) + " \r\n"), std::string::npos) << escaped(moduser);
    std::string activity = run.file("door/activity.log");
    size_t days = activity.find("# Valid SSE.  Subscription extended by 5 extra days\r\n");
    size_t credits = activity.find("# Valid SSE.  300 extra credits given to Jo Caller\r\n");
    // Both finds are checked before the order is: npos is the largest size_t, so a missing credits
    // line would pass the comparison below.
    EXPECT_NE(days, std::string::npos) << escaped(activity);
    EXPECT_NE(credits, std::string::npos);
    EXPECT_LT(days, credits);
    // The validated entry carries the S mark before its time.
    EXPECT_NE(run.file("door/zolp_log.txt").find("$10\x01N\x01G \x01H\x01I\x01RS\x01N\x01G \x01M\x01H"), std::string::npos)
        << escaped(run.file("door/zolp_log.txt"));
}

TEST(E2eOffers, InvalidIdWithHackerLocksTheCallerOut) {
    OfferRun run;
    ASSERT_TRUE(run.layout());
    ASSERT_TRUE(run.bbs.writefile("door/hacker.cfg",
                                  "10\r\n0\r\n0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n\r\n\r\n\r\n\r\n\r\n"));
    ASSERT_TRUE(run.start({"15", "hacker"}));
    // This ID is not in the code list, yet the door still asks to confirm it, so enter works here
    // too.
    ASSERT_TRUE(run.enter("9999999"));
    ASSERT_TRUE(run.door.waitfor("You entered an invalid Subscription ID!"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor("For security purposes you account has been limited until"));
    EXPECT_EQ(run.door.waitexit(), "exit 247");
    EXPECT_EQ(run.file("node1/MODUSER.DAT"), "0\r\n10\r\n\r\n\r\n\r\n\r\n\r\n" + hex(run.expire) +
                                                 " \r\n\r\n\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n\r\n\r\n\r\n\r\n\r\n");
    // The literal is split because \x01C would be read as one hex escape.
    EXPECT_NE(run.file("data/msgs/0001.msg").find("Possible ID hacking by \x01H\x01" "CJo Caller"), std::string::npos);
    std::string activity = run.file("door/activity.log");
    size_t hacking = activity.find("H\x01H\x01Y Kivado: \x01N\x01GPossible ID hacking by ");
    // Searching from the hacking entry proves that the exit line follows it; if that entry is
    // missing, the search starts at 0 and the exit line is still checked by itself.
    size_t exited = activity.find("~ User: Jo Caller exited Kivado on ", hacking == std::string::npos ? 0 : hacking);
    EXPECT_NE(hacking, std::string::npos) << escaped(activity);
    EXPECT_NE(exited, std::string::npos) << escaped(activity);
}

}  // namespace
