// The BBS's files as the readers take them apart: node.dab's records of nodes whose
// users run an external program, and main.ini's account values.
#include <gtest/gtest.h>

#include "check/readbbs.h"

namespace {

// A record of node.dab: state, activity, user and program number at their offsets.
std::string record(int state, int activity, int user, int program) {
    std::string r(15, '\0');
    r[0] = static_cast<char>(state);
    r[2] = static_cast<char>(activity);
    r[3] = static_cast<char>(user);
    r[9] = static_cast<char>(program);
    return r;
}

TEST(NodeRecords, TellTheNodesRunningAProgramUpToTheLastRecord) {
    std::string dab;
    dab += record(3, 8, 7, 1);    // node 1: in use, running a program
    dab += record(3, 8, 8, 0);    // at the program menu
    dab += record(0, 8, 9, 1);    // waiting for a call
    dab += record(4, 8, 10, 2);   // hidden
    dab += record(3, 1, 11, 1);   // in use, reading messages
    dab += record(3, 8, 12, 3);   // the last record
    auto nodes = [](const std::string& bytes) {
        std::vector<std::pair<int, int>> n;
        for (const NodeRunning& r : runningnodes(bytes)) n.push_back({r.node, r.user});
        return n;
    };
    const std::vector<std::pair<int, int>> running = {{1, 7}, {4, 10}, {6, 12}};
    EXPECT_EQ(nodes(dab), running);
    dab += record(3, 8, 13, 1).substr(0, 14);  // a record cut short is no node
    EXPECT_EQ(nodes(dab), running);
}

TEST(MainIni, AccountValuesAsTheBbsWritesThem) {
    BbsAccounts a;
    parsebbsaccounts("; the BBS's own\r\n[NewUser]\r\n  Level = 55 ; new users\r\n  Expiration_Days = 30\r\n"
                     "flags1=AC\r\nflags3=4\r\n[EXPIRED]\r\n\tLEVEL\t=\t10\r\nflags1=C\r\nlevel=99\r\n"
                     "[level:60]\nexpireto=20\nmisc=0x1\nexpireto=30\n[level:300]\nexpireto=1\n",
                     a);
    EXPECT_TRUE(a.hasnewlevel && a.hasexpiredlevel);
    EXPECT_EQ(a.newlevel, 55);
    EXPECT_EQ(a.newdays, 30);
    EXPECT_EQ(a.newflags[0], 0x5u);  // A and C
    EXPECT_EQ(a.newflags[2], 0x4u);  // C as a bit mask
    EXPECT_EQ(a.expiredlevel, 10);   // the first level of the section
    EXPECT_EQ(a.expiredflags[0], 0x4u);
    EXPECT_EQ(a.expireto[60], 20);   // the first of each key
    EXPECT_EQ(a.misc[60], kExpireToLevel);
    BbsAccounts none;
    parsebbsaccounts("[newuser]\nlevel=\n", none);
    EXPECT_FALSE(none.hasnewlevel || none.hasexpiredlevel);
}

}  // namespace
