// libFuzzer target for the code-list search: textfind must find exactly the lines that a
// plain model of the reading rules finds, and so must textgets read line by line, on any
// list, ID, line length and size of the reads under the buffer; and a search that found
// nothing, taken up where it left off after IDs were appended, finds the first of them
// the whole list holds. The first byte picks the line length, the second the reads (in
// its top bits, how often the list is repeated), the third the ID's length; the ID's
// bytes follow (a NUL ends it early) and the rest is the list. A disagreement aborts.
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

// The search to the end, then the list with more appended, searched again from where
// the first left off: the first match of the whole list from there on.
void leftoff(int fd, const std::string& list, const std::string& more, const std::string& id, int max) {
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    auto tf = std::make_unique<TextFile>();
    if (!textattach(*tf, fd)) std::abort();
    for (size_t n = 0; textfind(*tf, id.c_str(), max) >= 0; n++) {
        if (n > list.size()) std::abort();
    }
    long left = tf->left;
    if (left < 0 || left > static_cast<long>(list.size())) std::abort();
    if (pwrite(fd, more.data(), more.size(), static_cast<off_t>(list.size())) != static_cast<ssize_t>(more.size()))
        std::abort();
    Offsets whole = model(list + more, id, max), before = model(list, id, max);
    long first = -1;
    for (long at : whole) {
        if (at >= left) {
            first = at;
            break;
        }
        if (std::find(before.begin(), before.end(), at) == before.end()) std::abort();  // appending made a match
    }
    if (lseek(fd, left, SEEK_SET) != left || !textattach(*tf, fd) || textfind(*tf, id.c_str(), max) != first)
        std::abort();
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
    // What an import appends after a search found nothing: IDs, or an open line's end.
    leftoff(fd, list, (data[1] & 32 ? "\r\n" : "") + id + "\r\n", id, max);
    sys.read = realsys.read;
    return 0;
}
