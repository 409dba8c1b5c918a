// readprofit, readdisplays, readserved: small files, each read whole in one hold
// (served.txt's bytes judged line by line as redeem/servedfile reads them).
#include "check/readextras.h"

#include <cerrno>
#include <string>

#include "check/checkread.h"
#include "redeem/servedfile.h"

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
    // The bytes as they are: the reader tells the encoding, the marks and the line ends.
    ServedReader reader;
    char buf[16384];
    long n;
    while ((n = fileread(f.fd, buf, sizeof buf)) > 0) servedbytes(reader, buf, static_cast<size_t>(n));
    if (n < 0) {
        f.tf.failed = true;
        f.tf.error = errno;
    }
    servedend(reader);
    const std::string kind = std::string(kServedFile) + ": lines it cannot take";
    for (const ServedWarning& w : reader.list.warnings) {
        warnkind(s.warnings, kind, s.file.name, static_cast<int>(w.line), w.text);
    }
    countmore(s.warnings, kind, reader.list.warningsnotkept);
    if (!closereading(f)) return;  // read in part, it clears nothing: nothing is inferred from it
    for (const ServedId& id : reader.list.ids) s.ids.insert(id.id);
}
