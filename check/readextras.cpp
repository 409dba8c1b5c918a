// readprofit, readdisplays, readserved: small files, each read whole in one hold.
#include "check/readextras.h"

#include <cerrno>
#include <string>

#include "check/checkread.h"

void readprofit(CheckProfit& p) {
    p.file.name = "profit2.dat";
    FileReading f;
    if (!openpresent(f, p.file, p.warnings)) return;
    uint8_t bytes[kProfitSize];
    errno = 0;
    p.whole = readprofit(f.fd, bytes, p.length);
    if (!p.whole && (p.length < 0 || p.length == kProfitSize)) {
        // Its length could not be told, or its bytes could not be read: nothing about
        // the file itself.
        cannotread(p.warnings, p.file, readfailure(FileError::Other, errno));
    } else if (p.whole) {
        decodeprofit(bytes, p.record);
    }
    closereading(f);
}

std::vector<CheckDisplay> readdisplays() {
    static const char* const names[] = {"intro.zol", "benefits.zol", "specials.zol", "kivado.mnu", "sysop.mnu",
                                        "hacker.ent", "hacker.ext", "testdrv.ent", "testdrv.not", "testdrv.ext",
                                        "thankyou.10", "thankyou.25", "thankyou.xx"};
    std::vector<CheckDisplay> displays;
    for (const char* name : names) {
        long size = 0;
        bool present = filefind(name, &size);
        displays.push_back(CheckDisplay{name, present, present ? size : 0});
    }
    return displays;
}

void readserved(CheckServedFile& s) {
    s.file.name = kServedFile;
    FileReading f;
    if (!openpresent(f, s.file, s.warnings)) return;
    char buf[256];
    std::string line;
    int n;
    while ((n = textgets(f.tf, buf, sizeof buf)) > 0) {
        line.append(buf, static_cast<size_t>(n));
        if (buf[n - 1] != '\n' && !f.tf.ended) continue;
        size_t from = line.find_first_not_of(" \t");
        if (from != std::string::npos && line[from] != '#') {
            std::string id = line.substr(from, line.find_first_of(" \t\r\n", from) - from);
            if (!id.empty()) s.ids.insert(id);
        }
        line.clear();
    }
    if (!closereading(f)) s.ids.clear();
}
