// printfile shows a display file with its ^A codes and paging. A file under 64 KB is
// read in one piece and let go before it is shown; a longer one is read and shown a
// chunk at a time, so showing a file of any size takes one chunk of memory, and it too
// is let go before each chunk is shown and opened again for the next. The chunks make
// no difference to what the caller sees of a file that stays as it is: a ^A whose code
// byte is in the next chunk is carried over to it, and the line count, the pause and
// the line copy simply go on from one chunk to the next.
// Beside it: fileexists, filesize, trimright, hextoul and commafmt.
#include "term/display.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "bbs/calldata.h"
#include "platform/files.h"
#include "term/output.h"

namespace {

DisplayOpen displayopen = nullptr;

// Open through the handed-in shared open; without one (nothing handed in yet), one
// plain attempt with the same share.
int openfile(const char* name, DisplayLines& lines) {
    if (displayopen) return displayopen(name, lines);
    return fileopen(name, FA_READ, Share::DenyWrite, nullptr);
}

void sendopenlines(const DisplayLines& lines) {
    if (!lines.empty()) sendstr(lines.c_str());
}

void allocfailed(unsigned long bytes, const char* name) {
    sendfmt("\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n", bytes, name);
}

// The whole file in one buffer, ended by a NUL, then sendstr. lines: what the open has
// to say, said once the file is let go (any output may pause for a key).
void showwhole(int fd, long len, const char* name, const DisplayLines& lines) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(len) + 1]);
    if (!buf) {
        fileclose(fd);
        sendopenlines(lines);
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
    sendopenlines(lines);
    sendstr(buf.get());
}

// A file of kPrintChunk bytes or more, a chunk at a time, each chunk ended by a NUL and
// sent by sendpiece, all of it in one output call as a single sendstr would be. The
// file is let go after each read, before the chunk is shown: showing it pauses at every
// screenful, and a file held through the pauses (a log, say) would keep every other node
// out of it for as long as the caller reads. It is opened again at the offset after the
// chunk for the next one, so a file changed meanwhile goes on as it now is: grown, the
// new bytes are shown too; cut short or gone, the display ends where it ends.
void showchunked(int fd, const char* name, DisplayLines& lines) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kPrintChunk + 1]);
    if (!buf) {
        fileclose(fd);
        sendopenlines(lines);
        allocfailed(kPrintChunk + 1, name);
        return;
    }
    {
        OutputBatch batch;
        long offset = 0;  // where the next read starts
        size_t have = 0;  // bytes in buf: a ^A carried over, then the chunk read
        for (;;) {
            size_t want = kPrintChunk - have;
            long n = fileseek(fd, offset) ? fileread(fd, buf.get() + have, want) : -1;
            fileclose(fd);
            fd = -1;
            sendopenlines(lines);
            if (n > 0) {
                offset += n;
                have += static_cast<size_t>(n);
            }
            // A full chunk may have more after it; a short one, or a read error, is the end.
            bool more = n == static_cast<long>(want);
            buf[have] = 0;
            size_t at = static_cast<size_t>(sendpiece(buf.get()) - buf.get());
            if (cd.aborted || !more) break;
            if (at == have) {
                have = 0;
            } else if (at + 1 == have && buf[at] == '\x01') {
                buf[0] = '\x01';  // its code byte is the next chunk's first
                have = 1;
            } else {
                break;  // a NUL in the file
            }
            fd = openfile(name, lines);
            if (fd < 0) {  // gone, or held by another node through all the retries
                sendopenlines(lines);
                break;
            }
        }
    }
    outputdone();
}

}  // namespace

void setdisplayopen(DisplayOpen open) { displayopen = open; }

void printfile(char* name) {
    for (char* p = name; *p; p++) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (!cd.screencleared) sendchar('\n');
    DisplayLines lines;
    int fd = openfile(name, lines);
    if (fd < 0) {
        sendopenlines(lines);
        sendfmt("File not Found: %s\r\n", name);
        return;
    }
    long len = filelength(fd);
    if (len < 0) len = 0;
    if (len < static_cast<long>(kPrintChunk)) {
        showwhole(fd, len, name, lines);
    } else {
        showchunked(fd, name, lines);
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
