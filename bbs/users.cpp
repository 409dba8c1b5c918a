// USER\NAME.DAT, the BBS's file of user names: one record per user number, the name
// filled up with code 3 to the configured field length and ended with CR LF. Each
// lookup opens the file deny-write, reads what it needs and closes it at once.
#include "bbs/users.h"

#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "term/display.h"
#include "term/output.h"

namespace {

constexpr size_t NAMELEN = 25;  // names are used cut to 25 characters

// Start-up finds 25 or 30; a call that never read the file is taken as 25.
unsigned fieldlen() { return cd.namefieldlen ? cd.namefieldlen : 25; }

void namefile(char* path, size_t size) {
    std::snprintf(path, size, "%sUSER\\NAME.DAT", cd.datadir.c_str());
}

// n bytes, unless the file ends first; the number read.
long readfull(int fd, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        long m = fileread(fd, buf + got, n - got);
        if (m <= 0) break;
        got += static_cast<size_t>(m);
    }
    return static_cast<long>(got);
}

bool sameblind(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

const char* username(uint16_t user) {
    static char name[NAMELEN + 1];
    std::strcpy(name, "UNKNOWN USER");
    if (user == 0) {
        sendstr("\ausername: called with zero usernumber\r\n");
        return name;
    }
    char path[256];
    namefile(path, sizeof path);
    int fd = nopen(path, FA_READ);
    if (fd < 0) {
        sendfmt("\ausername: couldn't open %s\r\n", path);
        return name;
    }
    uint32_t pos = static_cast<uint32_t>(user - 1) * (fieldlen() + 2);
    long len = filelength(fd);
    if (len < 0 || pos > static_cast<uint32_t>(len) || !fileseek(fd, static_cast<long>(pos))) {
        fileclose(fd);
        return name;
    }
    char raw[NAMELEN];
    long got = readfull(fd, raw, NAMELEN);
    fileclose(fd);
    if (got <= 0) return name;  // the record would start at the very end of the file
    // The name ends at the first fill byte, or after the bytes the record holds.
    size_t k = 0;
    while (k < static_cast<size_t>(got) && raw[k] != 3) k++;
    std::memcpy(name, raw, k);
    name[k] = 0;
    if (name[0] == 0) std::strcpy(name, "DELETED USER");
    return name;
}

// Records are read at the file's own record length; the whole name field is compared,
// so a 30-character file is searched as well as a 25-character one.
uint16_t usernumber(const char* name) {
    char path[256];
    namefile(path, sizeof path);
    int fd = nopen(path, FA_READ);
    if (fd < 0) {
        sendfmt("\ausernumber: couldn't open %s\r\n", path);
        return 0;
    }
    size_t reclen = fieldlen() + 2;
    char rec[258];
    for (uint16_t k = 1; k != 0; k++) {
        if (readfull(fd, rec, reclen) != static_cast<long>(reclen)) break;
        rec[reclen - 2] = 0;  // the line end goes; trimright takes the fill bytes
        trimright(rec);
        if (sameblind(rec, name)) {
            fileclose(fd);
            return k;
        }
    }
    fileclose(fd);
    return 0;
}
