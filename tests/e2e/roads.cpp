// The scripted roads through the door: see roads.h.
#include "roads.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

namespace e2e {

Ending drive(PtyDoor& door, const Script& script, int ms) {
    // The position of each text is its case number in the switch below, so the two must change
    // together.
    const std::vector<std::string> asks = {
        "[Hit a key] ",          "Enter your choice : ",  " given by ZOLP? ", "(Y/n) ? ",
        "Number #",              "Test Drive Code : ",    " codes:",
    };
    size_t nextkey = 0;
    for (int steps = 0; steps < 100; ++steps) {
        int which = door.waitforany(asks, ms);
        // -1 means either silence for `ms` or a door that has ended; the waitexit below tells them
        // apart.
        if (which < 0) break;
        switch (which) {
            case 0: door.send("x"); break;
            // Only a menu prompt uses up a key, so pauses in between do not shift the script.
            case 1: door.send(nextkey < script.menukeys.size() ? script.menukeys[nextkey++] : "Q"); break;
            case 2: door.send(script.id + "\r"); break;
            case 3: door.send("Y"); break;
            case 4: door.send("1\r"); break;
            case 5: door.send(script.drivecode + "\r"); break;
            case 6: door.send(script.importpath + "\r"); break;
        }
    }
    return door.waitexit(ms);
}

std::string flagwords(const termios& t) {
    // Four 32-bit words take at most 12 characters each with their leading 0: 27 + 48 + NUL = 76
    // bytes.
    char text[128];
    std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o",
                  static_cast<unsigned>(t.c_iflag), static_cast<unsigned>(t.c_oflag),
                  static_cast<unsigned>(t.c_cflag), static_cast<unsigned>(t.c_lflag));
    return text;
}

testing::AssertionResult paidandbbsgone(Bbs& bbs) {
    auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller", "--user", "7", "--expire",
                         "2030-01-10"});
    if (!r) return r;
    PtyDoor door;
    if (!(r = door.start(bbs.doordir(), {"15"}, "../node1/"))) return r;
    for (int i = 0;; i++) {
        int at = door.waitforany({prompt, hitakey});
        if (at < 0 || i == 5) return testing::AssertionFailure() << "no menu: " << escaped(door.output());
        if (at == 0) break;
        door.send("x");
    }
    door.send("2");
    for (auto [ask, answer] : {std::pair<const char*, const char*>{"Subscription ID given by ZOLP? ", "2500001\r"},
                               {"(Y/n) ? ", "Y"},
                               {"Number #", "1\r"}}) {
        if (!(r = door.waitfor(ask))) return r;
        door.send(answer);
    }
    if (!(r = door.waitfor("Thanks for supporting")) || !(r = door.waitfor(hitakey))) return r;
    door.signal(SIGHUP);
    std::string ending = door.waitexit();
    if (ending != "exit 0") return testing::AssertionFailure() << "the door ended with " << ending;
    struct stat st;
    if (stat(bbs.path("node1/MODUSER.DAT").c_str(), &st) != 0) return testing::AssertionFailure() << "no change left";
    return testing::AssertionSuccess();
}

}  // namespace e2e
