// The checker's look into the node directories after the real door: a caller redeems
// an ID and the BBS goes away at the thank-you pause (SIGHUP), so the door's
// MODUSER.DAT stays in the node directory, unapplied (the local BBS tool applies
// nothing). While node.dab still says the node runs the program, the change may yet be
// applied and is no finding; once the record is reset, as a restarted BBS does, it is a
// caller to serve, told with what the change gives.
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "check/nodedirs.h"
#include "ptyharness.h"
#include "roads.h"

namespace {

using e2e::Bbs;
using e2e::PtyDoor;

std::string findings(const std::vector<NodeFinding>& f) {
    std::string out;
    for (const NodeFinding& x : f) out += x.text + "\n";
    return out;
}

// The checker's look at the BBS, as a fresh run of it takes one.
std::vector<NodeFinding> look(Bbs& bbs) {
    CheckBbs r;
    r.ctrldir = bbs.path("ctrl");
    return checknodedirs(r);
}

TEST(E2eNodeDirs, AChangeLeftByADoorStoppedAtTheThankYouPause) {
    Bbs bbs;
    ASSERT_TRUE(e2e::paidandbbsgone(bbs));
    struct stat st;
    ASSERT_EQ(stat(bbs.path("node1/MODUSER.DAT").c_str(), &st), 0);
    EXPECT_EQ(findings(look(bbs)), "") << "node 1 still runs the program, as its record says";

    std::string dab = e2e::readfile(bbs.path("ctrl/node.dab"));
    ASSERT_GE(dab.size(), 15u);
    ASSERT_TRUE(bbs.writefile("ctrl/node.dab", std::string(15, '\0') + dab.substr(15)));
    char when[32];
    ctime_r(&st.st_mtime, when);
    std::vector<NodeFinding> f = look(bbs);
    ASSERT_EQ(f.size(), 1u) << findings(f);
    EXPECT_EQ(f[0].node, 1);
    EXPECT_EQ(f[0].kind, NodeFindingKind::Unapplied);
    // Option 1 of the samples' kivado.cfg: level 60, 30 days, flag S, no credits.
    EXPECT_EQ(f[0].text, "node 1: MODUSER.DAT of " + std::string(when, 24) +
                             " was never applied by the BBS (the program that wrote it ended without the BBS taking "
                             "it): it gives Jo Caller (user 7) level 60, expiration 2030-02-09, flag set 1 +S; check "
                             "the account and make the change by hand where it is not there");
}

}  // namespace
