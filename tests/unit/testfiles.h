// Small helpers the unit tests share: whole files in and out, the pause prompt as it
// looks once erased, little-endian fields of binary records built by hand, a file or a
// record held the way another node holds it, and writes to one named file made to fail.
#pragma once

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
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

// Lines of a text file, each with its CR LF.
using Lines = std::vector<std::string>;
inline std::string crlf(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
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

// One NODE.DAB record, 15 bytes, laid out at the record's documented offsets.
struct NodeFields {
    uint8_t state = 0, errcount = 0, activity = 0;
    uint16_t usernum = 0, bps = 0, flags = 0, actarg = 0;
    uint32_t extdata = 0;
};
inline Bytes nodebytes(const NodeFields& f) {
    Bytes b(15);
    b[0] = f.state;
    b[1] = f.errcount;
    b[2] = f.activity;
    put(b, 3, f.usernum, 2);
    put(b, 5, f.bps, 2);
    put(b, 7, f.flags, 2);
    put(b, 9, f.actarg, 2);
    put(b, 11, f.extdata, 4);
    return b;
}

// USER\NAME.DAT as the BBS writes it: each name filled up with code 3 to fieldlen
// characters (a longer one is cut there), then CR LF. An empty name is a deleted user.
inline std::string namefile(size_t fieldlen, const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& name : names) {
        std::string field = name.substr(0, fieldlen);
        field.resize(fieldlen, '\x03');
        s += field + "\r\n";
    }
    return s;
}

// The BBS's lock on one record: an open-file-description write lock on its bytes.
inline bool holdrange(int fd, long pos, long n, bool wait) {
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = pos;
    lk.l_len = n;
    return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lk) == 0;
}

// Whether anybody (this process through another descriptor included) holds a lock on
// any of the n bytes at pos of path.
inline bool rangeheld(const char* path, long pos, long n) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = pos;
    lk.l_len = n;
    bool held = fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    close(fd);
    return held;
}

// A second process that holds n bytes at pos of path with the BBS's record lock for ms
// milliseconds, or until the holder is destroyed. The constructor returns once the
// lock is taken (locked says whether it was).
struct RangeHolder {
    pid_t pid = -1;
    int release = -1;
    bool locked = false;
    RangeHolder(const char* path, long pos, long n, int ms) {
        int ready[2], stop[2];
        if (pipe(ready) != 0) return;
        if (pipe(stop) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(stop[1]);
            int fd = open(path, O_RDWR);
            if (fd < 0 || !holdrange(fd, pos, n, true)) _exit(1);
            char c = 1;
            if (write(ready[1], &c, 1) != 1) _exit(1);
            struct pollfd p = {stop[0], POLLIN, 0};
            poll(&p, 1, ms);
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        release = stop[1];
        char c;
        locked = pid > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    // Let go now: closing the pipe is enough for this holder's child, the kill also ends
    // one whose pipe a later holder's child still has open.
    ~RangeHolder() {
        if (release >= 0) close(release);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    RangeHolder(const RangeHolder&) = delete;
    RangeHolder& operator=(const RangeHolder&) = delete;
};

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
