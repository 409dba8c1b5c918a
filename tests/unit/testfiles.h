// Small helpers the unit tests share: whole files in and out, the pause prompt as it
// looks once erased, little-endian fields of binary records built by hand, a file held
// the way another node holds it, and writes to one named file made to fail.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/syscalls.h"

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// "[Hit a key] " and the twelve "\b \b" that erase it.
inline std::string erased() {
    std::string s = "[Hit a key] ";
    for (int i = 0; i < 12; i++) s += "\b \b";
    return s;
}

using Bytes = std::vector<uint8_t>;

inline void put(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++, v >>= 8) b[at + i] = static_cast<uint8_t>(v);
}
inline void putd(Bytes& b, size_t at, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put(b, at, bits, 8);
}
inline uint64_t get(const Bytes& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | b[at + i];
    return v;
}
inline double getd(const Bytes& b, size_t at) {
    uint64_t bits = get(b, at, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Lock fd the way another node holds a file it reads (Reader) or writes (Writer),
// waiting for the lock. The one place the tests name the lock call: it must be the
// kind the door takes, or the door would not see the holder at all.
enum class Hold { Reader, Writer };
// The BBS's own lock on Linux: a whole-file open-file-description lock, read or write
// (a write lock needs fd open for writing).
inline bool holdfile(int fd, Hold kind) {
    struct flock lk = {};
    lk.l_type = kind == Hold::Writer ? F_WRLCK : F_RDLCK;
    lk.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLKW, &lk) == 0;
}

// Writes to one file fail, as on a full disk: after the first `pass` of them, every
// write() to a descriptor open on a file whose last path component is `name` returns
// -1 with `err`. Every other write goes on to the call the table held before (the fake
// stdout, say). fakeinstall and fakeremove put the table back.
struct FailWrites {
    std::string name;
    int pass = 0;
    int err = ENOSPC;
    int refused = 0;  // writes made to fail so far
    ssize_t (*next)(int, const void*, size_t) = nullptr;
};
inline FailWrites failwrites;

inline bool fdnamed(int fd, const std::string& name) {
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    return name == (slash ? slash + 1 : path);
}

inline ssize_t failingwrite(int fd, const void* buf, size_t n) {
    if (fdnamed(fd, failwrites.name)) {
        if (failwrites.pass > 0) {
            failwrites.pass--;
        } else {
            failwrites.refused++;
            errno = failwrites.err;
            return -1;
        }
    }
    return failwrites.next(fd, buf, n);
}

inline void failwritesto(const std::string& name, int pass = 0, int err = ENOSPC) {
    if (sys.write != failingwrite) failwrites.next = sys.write;
    failwrites.name = name;
    failwrites.pass = pass;
    failwrites.err = err;
    failwrites.refused = 0;
    sys.write = failingwrite;
}
