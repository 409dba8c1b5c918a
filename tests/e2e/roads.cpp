// The scripted roads through the door: see roads.h.
#include "roads.h"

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

}  // namespace e2e
