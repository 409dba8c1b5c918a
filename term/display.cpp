// printfile shows a display file with its ^A codes and paging. A file under 64 KB is
// read in one piece and held only for the call; a longer one is read and shown a chunk
// at a time, so showing a file of any size takes one chunk of memory; such a file stays
// open (and so closed to writers) until it has been shown. The chunks make no
// difference to what the caller sees: a ^A whose code byte is in the next chunk is
// carried over to it, and the line count, the pause and the line copy simply go on
// from one chunk to the next.
// Beside it: fileexists, filesize, trimright, hextoul and commafmt.
#include "term/display.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "platform/files.h"
#include "term/output.h"

namespace {

// An open display file, closed however the display ends (a lost line ends the door
// from inside the output).
struct OpenFile {
    int fd;
    ~OpenFile() { fileclose(fd); }
};

void allocfailed(unsigned long bytes, const char* name) {
    sendfmt("\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n", bytes, name);
}

// The whole file in one buffer, ended by a NUL, then sendstr.
void showwhole(int fd, long len, const char* name) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(len) + 1]);
    if (!buf) {
        fileclose(fd);
        allocfailed(static_cast<unsigned long>(len) + 1, name);
        return;
    }
    long got = 0;
    while (got < len) {
        long n = fileread(fd, buf.get() + got, static_cast<size_t>(len - got));
        if (n <= 0) break;
        got += n;
    }
    buf[got] = 0;
    fileclose(fd);
    sendstr(buf.get());
}

// The file's first len bytes (what it held when it was opened) a chunk at a time, each
// chunk ended by a NUL and sent by sendpiece, all of it in one output call as a single
// sendstr would be.
void showchunked(int fd, long len, const char* name) {
    OpenFile file{fd};
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kPrintChunk + 1]);
    if (!buf) {
        allocfailed(kPrintChunk + 1, name);
        return;
    }
    {
        OutputBatch batch;
        long left = len;  // bytes of the file not read yet
        size_t have = 0;  // bytes in buf: a ^A carried over, then the chunk read
        for (;;) {
            size_t want = kPrintChunk - have;
            if (left < static_cast<long>(want)) want = static_cast<size_t>(left);
            long n = want > 0 ? fileread(fd, buf.get() + have, want) : 0;
            if (n <= 0) {
                left = 0;  // a read error ends the file as its end does
            } else {
                left -= n;
                have += static_cast<size_t>(n);
            }
            buf[have] = 0;
            size_t at = static_cast<size_t>(sendpiece(buf.get()) - buf.get());
            if (cd.aborted) break;
            if (at == have && left > 0) {
                have = 0;
            } else if (at + 1 == have && buf[at] == '\x01' && left > 0) {
                buf[0] = '\x01';  // its code byte is the next chunk's first
                have = 1;
            } else {
                break;  // the end, a NUL in the file, or a lone ^A as its last byte
            }
        }
    }
    outputdone();
}

}  // namespace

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
    if (len < static_cast<long>(kPrintChunk)) {
        showwhole(fd, len, name);
    } else {
        showchunked(fd, len, name);
    }
    cd.aborted = 0;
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
