// libFuzzer target for the node status line: any NODE.DAB (and external program table,
// user names, sysop level), each record shown with shownode and the list of active
// nodes. Paging is off, so each status is one line: it starts "Node nn: ", ends with
// its LF and, on a terminal without ANSI, holds no escape byte the names did not bring.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bbs/nodes.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    // Names with escape bytes in them reach the caller as they are.
    const bool escapes = std::memchr(data, 0x1b, size) != nullptr;
    uint8_t how = in.byte();
    uint8_t term = how & 1 ? 3 : 0;
    fuzzbegin(term, 0);
    cd.seclevel = in.byte();
    cd.thisnode = in.byte();
    cd.namefieldlen = how & 2 ? 30 : 25;
    cd.sysopname.set(in.upto('\0').substr(0, 40).c_str());
    cd.chatname.set(in.upto('\0').substr(0, 40).c_str());
    // A few program names, as the drop file gives them.
    cd.progcount = in.byte() % 5;
    cd.prognames = new char*[cd.progcount ? cd.progcount : 1];
    if (!cd.progcount) {
        delete[] cd.prognames;
        cd.prognames = nullptr;
    }
    for (unsigned k = 0; k < cd.progcount; k++) {
        std::string name = in.upto('\0').substr(0, 80);
        cd.prognames[k] = new char[name.size() + 1];
        std::memcpy(cd.prognames[k], name.c_str(), name.size() + 1);
    }
    putfile("data/USER/NAME.DAT", in.upto('\0'));
    std::string nodes = in.rest();
    putfile("ctrl/NODE.DAB", nodes);
    opennodefile();
    cd.nodecount = static_cast<uint8_t>(nodes.size() / 15);
    keys(std::string(4000, ' '));  // for the pauses a ^AP in a name or a program brings
    int code = runs([&] {
        for (unsigned n = 1; n <= cd.nodecount; n++) {
            NodeRecord r{};
            if (!readnode(static_cast<uint8_t>(n), r, false)) continue;
            takeout();
            shownode(static_cast<uint8_t>(n), r);
            std::string line = takeout();
            char head[16];
            std::snprintf(head, sizeof head, "Node %2u: ", n);
            size_t at = term ? line.find(head) : 0;
            fuzzcheck(at != std::string::npos && line.compare(at, std::strlen(head), head) == 0,
                      "the status starts with the node number");
            fuzzcheck(!line.empty() && line.back() == '\n', "the status ends with its LF");
            if (!term && !escapes) fuzzcheck(line.find('\x1b') == std::string::npos, "no ANSI, no escape");
            fuzzcheck(line.find('\x01') == std::string::npos, "no ^A byte reaches the caller");
        }
        listnodes(how & 4);
        std::string list = takeout();
        fuzzcheck(list.find('\x01') == std::string::npos, "no ^A byte in the list");
    });
    fuzzcheck(code == -1, "showing nodes never ends the door");
    fuzzend();
    return 0;
}
