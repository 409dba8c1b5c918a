// putusermsg: append a short message to msgs\nnnn.msg in the data directory, opened
// exclusively so an append never overlaps the BBS showing the file. The BBS opens its
// message files by exact lower-case names, so a new one is created in lower case; the
// directory, and a file that is already there, are found case-blind.
#include "bbs/messages.h"

#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "term/output.h"

void putusermsg(uint16_t user, const char* text) {
    char path[256];
    std::snprintf(path, sizeof path, "%smsgs\\%4.4u.msg", cd.datadir.c_str(), user);
    int fd = nopen(path, FA_WRITE | FA_CREATE | FA_APPEND);
    if (fd < 0) {
        sendfmt("\aError opening/creating %s for creat/append access\r\n", path);
        return;
    }
    size_t len = std::strlen(text);
    if (!filewrite(fd, text, len)) {
        fileclose(fd);
        sendfmt("\aError writing %u bytes to %s\r\n", static_cast<unsigned>(len), path);
        return;
    }
    fileclose(fd);
}
