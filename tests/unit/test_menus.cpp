// The menus: the key set for each caller and state, and the built-in menus' lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "app/menus.h"
#include "fakeplatform.h"

namespace {

// Checks which keys a caller may press, which menu lines are shown and how a choice is read, on a
// fake platform with a scratch directory per test. The tests set the shared call, door and menu
// state directly, then call choicekeys, showmenus or readchoice and compare the returned keys or
// the captured screen text. The menu state is global, so it is reset before each test to keep code
// lists from leaking into the next.
class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        menu = MenuState{};
        cd.bbsname.set("Test BBS");
        door.alttext.set("$15");
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(Menus, KeySets) {
    struct Case {
        uint8_t level;
        bool adjusted;
        const char* lists;  // which code lists exist: any of 1, 2, 3
        bool testdrive;
        const char* keys;
    };
    const Case cases[] = {
        {10, false, "", false, "BDQST"},
        {10, false, "", true, "BDQST"},
        {10, false, "13", false, "13BDQST"},
        {10, false, "123", true, "123BDQST"},
        {10, true, "123", true, "BDQS"},
        {89, true, "", false, "BDQS"},
        {99, false, "3", true, ",./BCDLMPQSZAT3\\"},
        {99, false, "3", false, ",./BCDLMPQSZA3\\"},
        {90, false, "12", false, ",./BCDLMPQSZA12[]"},
        {90, false, "123", true, ",./BCDLMPQSZAT123[]\\"},
        {90, false, "", false, ",./BCDLMPQSZA"},
        {90, false, "23", false, ",./BCDLMPQSZA23]\\"},
        {95, true, "", true, ",./[]\\ABCDLMPQSZ"},
        {200, false, "1", false, "1BDQST"},  // 200 is -56 as a signed byte: no sysop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.adjusted ? " adjusted " : " ") + c.lists +
                     (c.testdrive ? " testdrv" : ""));
        cd.seclevel = c.level;
        door.adjusted = c.adjusted;
        menu.has10 = std::strchr(c.lists, '1');
        menu.has25 = std::strchr(c.lists, '2');
        menu.hasxx = std::strchr(c.lists, '3');
        // The longest set here is 20 keys and a terminating zero.
        char keys[32];
        choicekeys(keys, c.testdrive);
        EXPECT_STREQ(keys, c.keys);
    }
}

TEST_F(Menus, CallerMenuFollowsTheState) {
    freshcall(0, 24);  // no ANSI: the text alone
    cd.bbsname.set("Test BBS");
    door.alttext.set("$15");
    menu.hasbenefits = true;
    menu.hasxx = true;
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the menu looks for it.
    std::ofstream("testdrv.dat") << "x";
    showmenus();
    EXPECT_EQ(takeout(),
              "\r\nB Benefits of Subscribing\r\nD Display Information about ZOLP 900"
              "\r\nT Test Drive BBS\r\n3 Enter $15 Subscription ID\r\nQ Quit to Test BBS");
    // The list and testdrv.dat are still there, so it is these flags that take the ID and test
    // drive lines away.
    door.adjusted = true;
    door.testdriven = true;
    showmenus();
    EXPECT_EQ(takeout(), "\r\nB Benefits of Subscribing\r\nD Display Information about ZOLP 900\r\nQ Quit to Test BBS");
}

TEST_F(Menus, MenuFilesReplaceTheBuiltInMenus) {
    freshcall(0, 24);
    std::ofstream("kivado.mnu") << "CALLER MENU";
    std::ofstream("sysop.mnu") << "SYSOP MENU";
    cd.seclevel = 10;  // sysop.mnu is shown to every caller
    showmenus();
    // The files hold no line ends; the menu code puts a CR LF in front of each.
    EXPECT_EQ(takeout(), "\r\nCALLER MENU\r\nSYSOP MENU");
}

TEST_F(Menus, SysopMenuOnlyForSysops) {
    freshcall(0, 24);
    door.alttext.set("$15");
    // Only this list exists, so of the three inquiry lines just the ] one may appear.
    menu.has25 = true;
    cd.seclevel = 90;
    showmenus();
    std::string out = takeout();
    // Searched for rather than compared whole, since the caller menu comes first. The $15 in the /
    // line is the text set in door.alttext.
    EXPECT_NE(out.find("\r\n\r\nSysOp Level Commands\r\n] Inquire about Unused $25 ID Numbers"
                       "\r\n, Add new $10 Subscription IDs        . Add new $25 Subscription IDs"
                       "\r\n/ Add new $15 Subscription IDs        P Profit Report"
                       "\r\nC Create/Recreate Profit Data File    M Modify Profit Statistics"
                       "\r\nL Display Validation Log File         A Display Activity Log"
                       "\r\nZ Delete Activity Log"),
              std::string::npos)
        << out;
    // One below the sysop limit of 90.
    cd.seclevel = 89;
    showmenus();
    EXPECT_EQ(takeout().find("SysOp"), std::string::npos);
}

TEST_F(Menus, DatePromptAndChoice) {
    freshcall(0, 24);
    // x is not among the offered keys and is passed over without an echo; q is accepted and raised
    // to Q.
    keys("xq");
    char k = 0;
    EXPECT_EQ(runs([&] { k = readchoice(); }), -1);
    EXPECT_EQ(k, 'Q');
    // The choice is both returned and kept in the door state.
    EXPECT_EQ(door.choice, 'Q');
    EXPECT_EQ(takeout(), "\r\n\r\nMon Jan 2, 1995 Enter your choice : Q\r\n");
}

}  // namespace
