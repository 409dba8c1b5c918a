// The gzip reader: zlib's inflate on blocks of the file read through the platform's
// fileread, member after member, every member's CRC and length checked by zlib at its
// end, and each way a file can be damaged told apart in words.
#include "check/gzread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <zlib.h>

#include "platform/files.h"

namespace {
constexpr size_t kInBlock = 64 * 1024;  // compressed bytes read at a time
const char* const kTrailing = "corrupt data: bytes after its last member that are no gzip data";
}  // namespace

// Where the reading is: before a member's first bytes, inside a member, in the NUL
// bytes after the last member, at the end, or failed (g.why).
enum class GzipStage : unsigned char { Start, Member, Padding, Done, Failed };

struct GzipState {
    z_stream z = {};
    bool zready = false;  // inflateInit2 succeeded, so inflateEnd is owed
    int fd = -1;
    long long limit = -1;  // compressed bytes to read at most; -1: to the end
    bool eof = false;      // the file, or the limit, has no more bytes
    GzipStage stage = GzipStage::Start;
    unsigned char buf[kInBlock];
};

void GzipStateFree::operator()(GzipState* s) const {
    if (s->zready) inflateEnd(&s->z);
    delete s;
}

namespace {

// The reading fails for good: nothing more is given, and g.why says why.
void fail(GzipReader& g, GzipState& s, const std::string& why, int error = 0) {
    s.stage = GzipStage::Failed;
    g.why = why;
    g.error = error;
}

// More compressed input, after the bytes zlib has not taken yet (moved to the block's
// start). False at the end of the file or of the limit, and when the read fails.
bool fill(GzipReader& g, GzipState& s) {
    if (s.eof) return false;
    size_t left = s.z.avail_in;
    if (left > 0 && s.z.next_in != s.buf) std::memmove(s.buf, s.z.next_in, left);
    s.z.next_in = s.buf;
    size_t room = kInBlock - left;
    if (s.limit >= 0) room = static_cast<size_t>(std::min<long long>(static_cast<long long>(room), s.limit - g.in));
    long n = room == 0 ? 0 : fileread(s.fd, s.buf + left, room);
    if (n < 0) {
        int e = errno;
        fail(g, s, std::strerror(e), e);
        return false;
    }
    if (n == 0) {
        s.eof = true;
        return false;
    }
    s.z.avail_in = static_cast<uInt>(left + static_cast<size_t>(n));
    g.in += n;
    return true;
}

// Before a member: the two bytes that start every gzip member, the end of the file
// (after one member at least), or the NUL bytes of padding.
void startmember(GzipReader& g, GzipState& s) {
    while (s.z.avail_in < 2 && fill(g, s)) {
    }
    if (s.stage == GzipStage::Failed) return;
    const unsigned char* p = s.z.next_in;
    if (s.z.avail_in == 0) {
        if (g.members == 0) {
            fail(g, s, "not a gzip file (it is empty)");
        } else {
            s.stage = GzipStage::Done;
        }
    } else if (g.members > 0 && p[0] == 0) {
        s.stage = GzipStage::Padding;
    } else if (p[0] != 0x1f || (s.z.avail_in >= 2 && p[1] != 0x8b)) {
        fail(g, s, g.members == 0 ? "not a gzip file" : kTrailing);
    } else if (s.z.avail_in < 2) {
        fail(g, s, "ends inside its data");
    } else {
        s.stage = GzipStage::Member;
    }
}

// The NUL bytes after the last member, to the end of the file: nothing else may follow.
void skippadding(GzipReader& g, GzipState& s) {
    for (;;) {
        if (s.z.avail_in == 0 && !fill(g, s)) {
            if (s.stage != GzipStage::Failed) s.stage = GzipStage::Done;
            return;
        }
        while (s.z.avail_in > 0 && *s.z.next_in == 0) {
            s.z.next_in++;
            s.z.avail_in--;
        }
        if (s.z.avail_in > 0) {
            fail(g, s, kTrailing);
            return;
        }
    }
}

// Inflate into the output zlib was given, until it is full, the member ends, or the
// reading fails.
void inflatemember(GzipReader& g, GzipState& s) {
    while (s.z.avail_out > 0) {
        if (s.z.avail_in == 0 && !fill(g, s)) {
            if (s.stage != GzipStage::Failed) fail(g, s, "ends inside its data");
            return;
        }
        uInt inbefore = s.z.avail_in, outbefore = s.z.avail_out;
        int rc = inflate(&s.z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            g.members++;
            inflateReset(&s.z);  // the next member, if any, with the same settings
            s.stage = GzipStage::Start;
            return;
        }
        if (rc == Z_MEM_ERROR) {
            fail(g, s, "out of memory");
            return;
        }
        bool progress = s.z.avail_in != inbefore || s.z.avail_out != outbefore;
        if (rc == Z_OK || (rc == Z_BUF_ERROR && (progress || s.z.avail_in == 0))) continue;
        fail(g, s, std::string("corrupt data") + (s.z.msg ? std::string(": ") + s.z.msg : std::string()));
        return;
    }
}

}  // namespace

bool gzipbegin(GzipReader& g, int fd, long limit) {
    gzipend(g);
    g.why.clear();
    g.error = 0;
    g.in = g.out = 0;
    g.members = 0;
    GzipState* s = new (std::nothrow) GzipState;
    if (!s) {
        g.why = "out of memory";
        return false;
    }
    g.state.reset(s);
    s->fd = fd;
    s->limit = limit;
    // 16 + the largest window: gzip's wrapping only, with its CRC and length checked.
    int rc = inflateInit2(&s->z, 16 + MAX_WBITS);
    if (rc != Z_OK) {
        fail(g, *s, rc == Z_MEM_ERROR ? "out of memory" : std::string("zlib: ") + (s->z.msg ? s->z.msg : zError(rc)));
        return false;
    }
    s->zready = true;
    return true;
}

long gzipread(GzipReader& g, void* buf, size_t n) {
    GzipState* s = g.state.get();
    if (!s) {
        if (g.why.empty()) g.why = "not opened";
        return -1;
    }
    if (s->stage == GzipStage::Failed) return -1;
    if (s->stage == GzipStage::Done || n == 0) return 0;
    uInt want = static_cast<uInt>(std::min<size_t>(n, UINT_MAX));
    s->z.next_out = static_cast<Bytef*>(buf);
    s->z.avail_out = want;
    while (s->z.avail_out > 0 && s->stage != GzipStage::Done && s->stage != GzipStage::Failed) {
        switch (s->stage) {
        case GzipStage::Start: startmember(g, *s); break;
        case GzipStage::Member: inflatemember(g, *s); break;
        case GzipStage::Padding: skippadding(g, *s); break;
        case GzipStage::Done:
        case GzipStage::Failed: break;
        }
    }
    s->z.next_out = nullptr;
    if (s->stage == GzipStage::Failed) return -1;
    long got = static_cast<long>(want - s->z.avail_out);
    s->z.avail_out = 0;
    g.out += got;
    return got;
}

void gzipend(GzipReader& g) { g.state.reset(); }
