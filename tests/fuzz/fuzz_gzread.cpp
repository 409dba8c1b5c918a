// libFuzzer target for kivado-check's gzip reader: any file read through gzipread. The
// first byte sets how many bytes each read of the file gets (short reads, as a pipe
// gives), the second the size of the blocks asked for, the third a limit short of the
// file's end; the rest is the file. Checked: the same file read in whole blocks with no
// limit gives the same bytes as far as both go, and without the limit the same outcome;
// no block is larger than asked; a failure always says why in one of its words, and a
// file not starting as gzip does is never taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/gzread.h"
#include "fuzzkit.h"
#include "platform/syscalls.h"

namespace {

size_t chunk = 0;  // reads of at most this many bytes (0: as many as asked)
ssize_t chunkyread(int fd, void* buf, size_t n) {
    if (chunk) n = std::min(n, chunk);
    return realsys.read(fd, buf, n);
}

constexpr size_t kCap = 1 << 20;  // a small file may hold far more: the reading stops here

struct Outcome {
    std::string bytes;
    long last = 0;   // 0: the end was reached; -1: failed; 1: stopped at kCap
    std::string why;
};

Outcome readfile(size_t block, long limit) {
    Outcome o;
    int fd = fileopen("fuzz.gz", FA_READ, Share::DenyWrite, nullptr);
    fuzzcheck(fd >= 0, "harness: opening fuzz.gz");
    GzipReader g;
    fuzzcheck(gzipbegin(g, fd, limit), "zlib starts");
    std::vector<char> buf(block);
    for (;;) {
        long n = gzipread(g, buf.data(), buf.size());
        fuzzcheck(n >= -1 && n <= static_cast<long>(block), "a block no larger than asked");
        if (n <= 0) {
            o.last = n;
            break;
        }
        o.bytes.append(buf.data(), static_cast<size_t>(n));
        if (o.bytes.size() >= kCap) {
            o.last = 1;
            break;
        }
    }
    fuzzcheck(g.out == static_cast<long long>(o.bytes.size()), "the count given out is the bytes given");
    fuzzcheck(limit < 0 || g.in <= limit, "no byte read past the limit");
    if (o.last == -1) {
        fuzzcheck(gzipread(g, buf.data(), buf.size()) == -1, "a failure stays a failure");
        o.why = g.why;
    } else {
        fuzzcheck(g.why.empty(), "no reason without a failure");
    }
    gzipend(g);
    fileclose(fd);
    return o;
}

bool startswith(const std::string& s, const char* front) { return s.rfind(front, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = false;
    if (!made) {
        made = true;
        scratchdir("fuzzgz");
    }
    FuzzBytes in{data, size};
    uint8_t reads = in.byte(), blocks = in.byte(), cut = in.byte();
    std::string file = in.rest();
    putfile("fuzz.gz", file);
    long limit = cut == 0 ? -1 : static_cast<long>(file.size() * (cut - 1) / 255);

    sys.read = chunkyread;
    chunk = reads % 16 == 0 ? 0 : reads;
    Outcome a = readfile(1 + blocks * 13u, limit);
    chunk = 0;
    Outcome whole = readfile(64 * 1024, -1);
    sys = realsys;

    for (const Outcome* o : {&a, &whole}) {
        if (o->last != -1) continue;
        fuzzcheck(startswith(o->why, "not a gzip file") || o->why == "ends inside its data" ||
                      startswith(o->why, "corrupt data"),
                  "a failure says why in its words");
    }
    bool gzipstart = file.size() >= 2 && static_cast<uint8_t>(file[0]) == 0x1f && static_cast<uint8_t>(file[1]) == 0x8b;
    if (!gzipstart) fuzzcheck(whole.last == -1, "a file that does not start as gzip is never taken");

    // What a limit lets the first reading see is the start of what the whole file holds.
    size_t common = std::min(a.bytes.size(), whole.bytes.size());
    fuzzcheck(a.bytes.compare(0, common, whole.bytes, 0, common) == 0, "the same bytes whatever the reads and blocks");
    // Without a limit, the same outcome; the same bytes in all when both read to the end
    // (a failing read drops its last block, whose size differs). The reason may differ:
    // zlib finds a damaged code sooner with more room for output, so data both damaged
    // and cut short can be either, depending on the blocks asked for.
    if (limit < 0 && a.last != 1 && whole.last != 1) {
        fuzzcheck(a.last == whole.last, "the same outcome whatever the reads and blocks");
        if (a.last == 0) fuzzcheck(a.bytes == whole.bytes, "the same bytes to the end");
        if (a.why != whole.why) {
            fuzzcheck(a.why == "ends inside its data" || whole.why == "ends inside its data",
                      "only a file cut short may be told as damaged instead");
        }
    }
    return 0;
}
