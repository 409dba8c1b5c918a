// libFuzzer target for the code-list search: textfind must find exactly the lines that a
// plain model of the reading rules finds, and so must textgets read line by line, and
// filefind on the list mapped a page at a time, on any list, ID, line length and size
// of the reads under the buffer. The first byte picks the line length, the second the
// reads (and, in its top bits, how often the list is repeated, to go past a page), the
// third the ID's length; the ID's bytes follow (a NUL ends it early) and the rest is
// the list. A disagreement aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/syscalls.h"
#include "searchmodel.h"

namespace {

using searchmodel::Offsets;
using searchmodel::model;

size_t chunk = 0;  // reads of at most this many bytes (0: as many as asked)
ssize_t chunkyread(int fd, void* buf, size_t n) {
    if (chunk) n = std::min(n, chunk);
    return realsys.read(fd, buf, n);
}

// The debug mode's reading: textgets line by line, each line compared to the ID.
long readline(TextFile& tf, const std::string& id, int max) {
    for (;;) {
        long at = texttell(tf);
        char line[kTextFindMax];
        int n = textgets(tf, line, max);
        if (n == 0) return -1;
        bool lineend = line[n - 1] == '\n';
        if (!lineend && tf.ended) return -1;
        size_t len = std::strlen(line);
        if (lineend && len == static_cast<size_t>(n)) len--;
        if (len == id.size() && std::memcmp(line, id.data(), len) == 0) return at;
    }
}

// Every match of a search started again after each one, on the list in fd.
Offsets search(int fd, size_t size, const std::string& id, int max, bool reader) {
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    auto tf = std::make_unique<TextFile>();
    if (!textattach(*tf, fd)) std::abort();
    Offsets found;
    for (long at; (at = reader ? readline(*tf, id, max) : textfind(*tf, id.c_str(), max)) >= 0;) {
        found.push_back(at);
        if (found.size() > size + 1) std::abort();  // a search that does not move on
    }
    return found;
}

// Every match of filefind in windows of a page, each search started where the last
// one left off; the stream from where the last one left off finds nothing more.
Offsets mapped(int fd, size_t size, const std::string& id, int max) {
    setfindwindow(1);
    Offsets found;
    long from = 0, next = 0;
    for (long at; (at = filefind(fd, from, id.c_str(), max, next)) >= 0; from = next) {
        found.push_back(at);
        if (found.size() > size + 1) std::abort();
    }
    if (filefind(fd, from, id.c_str(), max, next) == -2) std::abort();
    if (lseek(fd, next, SEEK_SET) != next) std::abort();
    auto tf = std::make_unique<TextFile>();
    if (!textattach(*tf, fd) || textfind(*tf, id.c_str(), max) >= 0) std::abort();
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = memfd_create("codelist", 0);
    if (fd < 0) std::abort();
    if (size < 3) return 0;
    const int max = data[0] < 128 ? 24 : 2 + data[0] % 40;
    chunk = data[1] < 128 ? 0 : 1 + data[1] % 64;
    const size_t idlen = std::min<size_t>(data[2] % 10, size - 3);
    std::string id(reinterpret_cast<const char*>(data + 3), idlen);
    id = id.substr(0, id.find('\0'));
    std::string list(reinterpret_cast<const char*>(data + 3 + idlen), size - 3 - idlen);
    for (int copies = data[1] >> 6; copies > 0 && !list.empty() && list.size() < 8192; copies--) list += list;

    if (ftruncate(fd, 0) != 0 || pwrite(fd, list.data(), list.size(), 0) != static_cast<ssize_t>(list.size()))
        std::abort();
    sys.read = chunkyread;
    const Offsets want = model(list, id, max);
    if (search(fd, list.size(), id, max, false) != want) std::abort();
    if (search(fd, list.size(), id, max, true) != want) std::abort();
    if (mapped(fd, list.size(), id, max) != want) std::abort();
    sys.read = realsys.read;
    return 0;
}
