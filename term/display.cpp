// printfile shows a whole display file with its ^A codes and paging; the file is read
// in one piece and held only for the call. Files of any size are shown whole.
// Beside it: fileexists, filesize, trimright, hextoul and commafmt.
#include "term/display.h"

#include <cctype>
#include <cstring>
#include <new>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "platform/files.h"
#include "term/output.h"

void printfile(char* name) {
    for (char* p = name; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (!cd.screencleared) sendchar('\n');
    int fd = nopen(name, FA_READ);
    if (fd < 0) {
        sendfmt("File not Found: %s\r\n", name);
        return;
    }
    long len = filelength(fd);
    if (len < 0) len = 0;
    char* buf = new (std::nothrow) char[static_cast<size_t>(len) + 1];
    if (!buf) {
        fileclose(fd);
        sendfmt("\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n",
                static_cast<unsigned long>(len) + 1, name);
        return;
    }
    long got = 0;
    while (got < len) {
        long n = fileread(fd, buf + got, static_cast<size_t>(len - got));
        if (n <= 0) break;
        got += n;
    }
    buf[got] = 0;
    fileclose(fd);
    sendstr(buf);
    cd.aborted = 0;
    delete[] buf;
}

bool fileexists(const char* path) { return filefind(path, nullptr); }

int32_t filesize(const char* path) {
    long size = -1;
    if (!filefind(path, &size)) return -1;
    return static_cast<int32_t>(size);
}

void trimright(char* text) {
    if (char* tab = std::strchr(text, '\t')) *tab = 0;
    size_t n = std::strlen(text);
    while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 0x20) text[--n] = 0;
}

uint32_t hextoul(const char* text) {
    uint32_t v = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && *p != ' '; p++) {
        uint32_t d = (*p & 0x40) ? (*p & 0x0Fu) + 9 : (*p & 0x0Fu);
        v = v * 16 + d;
    }
    return v;
}

char* commafmt(uint32_t value, char* out) {
    char digits[11];
    int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
    int o = 0;
    for (int i = 0; i < n; i++) {
        if (i > 0 && (n - i) % 3 == 0) out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o] = 0;
    return out;
}
