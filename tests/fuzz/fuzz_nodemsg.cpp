// libFuzzer target for the messages shown at start-up: any bytes in the caller's short
// message file and in the node's message file, shown by syncnode. Checked: a file of
// less than 32 768 bytes is shown and emptied and the node's flag for it cleared; no ^A
// byte reaches the caller; a terminal without ANSI gets no escape the files lacked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbs/messages.h"
#include "bbs/nodes.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    uint8_t how = in.byte();
    uint8_t term = how & 1 ? 3 : 0;
    fuzzbegin(term, in.byte() % 30);
    cd.thisnode = 1;
    cd.nodecount = 2;
    cd.callernum = 1;
    cd.namefieldlen = 25;
    // Node 1 in use by user 1, flagged for both kinds of message.
    std::string rec(30, '\0');
    rec[0] = 3;
    rec[2] = static_cast<char>(in.byte() % 30);  // the activity
    rec[3] = 1;
    rec[7] = 0x08;
    rec[8] = 0x08;
    putfile("ctrl/NODE.DAB", rec);
    opennodefile();
    std::string typed = in.upto('\0');
    std::string usermsg = in.upto('\0');
    // The node file may hold NUL bytes: the text shown ends at the first.
    std::string nodemsg = in.rest();
    if (how & 2) nodemsg += std::string(32768, 'n');  // too long to show
    putfile("data/MSGS/0001.msg", usermsg);
    putfile("data/MSGS/n001.msg", nodemsg);
    keys(typed + std::string(400, ' '));
    int code = runs([] { syncnode(); });
    fuzzcheck(code == -1 || code == 0, "only the wait's limits end the door");
    std::string out = takeout();
    fuzzcheck(out.find('\x01') == std::string::npos, "no ^A byte reaches the caller");
    if (!term && usermsg.find('\x1b') == std::string::npos && nodemsg.find('\x1b') == std::string::npos)
        fuzzcheck(out.find('\x1b') == std::string::npos, "no ANSI, no escape");
    if (code == -1) {
        std::string node = getfile("ctrl/NODE.DAB");
        fuzzcheck(getfile("data/MSGS/0001.msg").empty(), "the short messages are emptied once shown");
        if (!usermsg.empty()) fuzzcheck(!(node[7] & 0x08), "the user-message flag is cleared");
        bool shown = nodemsg.size() < 32768;
        fuzzcheck(getfile("data/MSGS/n001.msg").empty() == (shown || nodemsg.empty()),
                  "the node messages are emptied when shown, kept when too long");
        fuzzcheck(!(node[8] & 0x08), "the node-message flag is cleared");
    }
    fuzzend();
    return 0;
}
