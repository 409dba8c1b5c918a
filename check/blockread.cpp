// refill and nextpiece: the blocks of a large file (plain, or a gzip'd log through its
// reader), and its pieces as the door's read takes them, a block at a time.
#include "check/blockread.h"

#include <algorithm>
#include <cerrno>

#include "check/gzread.h"
#include "platform/files.h"

namespace {

// The next bytes a gzip file holds; -1 when it cannot be read to its end, with the
// reader's words for why in f.failure (a damaged file is no error of the system).
long unzipped(FileReading& f, char* buf, size_t n) {
    long got = gzipread(*f.gzip, buf, n);
    if (got < 0) {
        f.failure = f.gzip->why;
        errno = f.gzip->error;
    }
    return got;
}

}  // namespace

// Keep what is left and read the next block after it. False when nothing more came.
bool refill(Blocks& b) {
    if (b.ended) return false;
    size_t left = b.tail - b.head;
    if (left > 0 && b.head > 0) std::memmove(b.buf.get(), b.buf.get() + b.head, left);
    b.head = 0;
    b.tail = left;
    size_t room = kBlock + kSlack - left;
    FileReading& f = *b.f;
    // A gzip file's limit counts its compressed bytes: its reader keeps to it.
    if (f.readlimit >= 0 && !f.gzip) room = std::min(room, static_cast<size_t>(std::max(f.readlimit - b.read, 0L)));
    if (f.blockwise && !retake(f)) {
        b.ended = true;
        return false;
    }
    long n = room == 0 ? 0 : f.gzip ? unzipped(f, b.buf.get() + left, room) : fileread(f.fd, b.buf.get() + left, room);
    if (f.blockwise && n > 0) {
        if (static_cast<size_t>(n) < room) {
            b.ended = true;  // the file ended in this hold: nothing is left to hold it for
        } else if (const void* lf = memrchr(b.buf.get() + left, '\n', static_cast<size_t>(n))) {
            // End the block at its last line end: the line after it is read whole, in
            // the next hold, as a door may write its mark over it in between.
            long keep = static_cast<const char*>(lf) + 1 - (b.buf.get() + left);
            if (keep < n && !fileseek(f.fd, b.read + keep)) n = -1;
            if (n > 0) n = keep;
        }
    }
    if (f.blockwise) drophold(f);
    if (n <= 0) {
        if (n < 0) {
            b.f->tf.failed = true;
            b.f->tf.error = errno;
        }
        b.ended = true;
        return false;
    }
    b.tail += static_cast<size_t>(n);
    b.read += n;
    return true;
}

// The next piece; false at the end. A whole line that fits is taken in place; any other
// goes byte by byte as the door's read goes, into out.
bool nextpiece(Blocks& b, int max, char* out, Piece& p) {
    const int room = max - 1;
    if (b.tail - b.head < static_cast<size_t>(room) + 2 && !b.ended) refill(b);
    const char* s = b.buf.get() + b.head;
    size_t avail = b.tail - b.head;
    // The common line: digits, then CR LF or LF.
    size_t i = 0;
    size_t most = std::min(avail, static_cast<size_t>(room) + 1);
    while (i < most && static_cast<unsigned>(static_cast<unsigned char>(s[i]) - '0') <= 9) i++;
    size_t text = i, used = 0;
    if (i + 1 < avail && s[i] == '\r' && s[i + 1] == '\n') {
        used = i + 2;
    } else if (i < avail && s[i] == '\n') {
        used = i + 1;
    } else if (const void* lf = std::memchr(s, '\n', most)) {
        // Any other bytes: in place when there is no Ctrl-Z and the CRs are only the
        // one before the LF.
        size_t k = static_cast<size_t>(static_cast<const char*>(lf) - s);
        size_t t = k > 0 && s[k - 1] == '\r' ? k - 1 : k;
        if (t + 1 <= static_cast<size_t>(room) && !std::memchr(s, 0x1A, k) && (t == k || !std::memchr(s, '\r', t))) {
            text = t;
            used = k + 1;
        }
    }
    if (used > 0 && text + 1 <= static_cast<size_t>(room)) {
        b.head += used;
        p = Piece{s, static_cast<int>(text), true, false};
        return true;
    }
    // Byte by byte.
    int n = 0;
    p = Piece{out, 0, false, false};
    while (n < room) {
        if (b.head == b.tail && !refill(b)) {
            p.fileend = true;
            break;
        }
        char c = b.buf[b.head];
        if (c == 0x1A) {
            b.ended = true;
            b.head = b.tail;
            p.fileend = true;
            break;
        }
        b.head++;
        if (c == '\r') {
            if (b.head == b.tail && !refill(b)) {
                out[n++] = '\r';
                p.fileend = true;
                break;
            }
            if (b.buf[b.head] != '\n') out[n++] = '\r';
            continue;
        }
        if (c == '\n') {
            p.lineend = true;
            break;
        }
        out[n++] = c;
    }
    p.len = n;
    if (p.lineend) return true;
    return n > 0;
}
