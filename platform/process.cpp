// Process-level calls through the system-call table.
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/syscalls.h"

// Works on descriptors and the environment without keeping state; guardstdio has to run before
// other files are opened, or one may already sit on 0, 1 or 2.
void guardstdio() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int nfd = sys.open("/dev/null", O_RDWR, 0);
            // open gives the lowest free number, so nfd normally is fd already; closing it then
            // would reopen the gap.
            if (nfd >= 0 && nfd != fd) {
                dup2(nfd, fd);
                sys.close(nfd);
            }
        }
    }
}

const char* notaline(int fd) {
    struct stat st;
    if (sys.fstat(fd, &st) != 0) return "closed";
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return nullptr;
    if (S_ISCHR(st.st_mode)) {
        if (sys.isatty(fd)) return nullptr;
        struct stat null;
        // Compares device numbers, so the null device is recognised whatever path opened it.
        if (sys.stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev)
            return "/dev/null";
        return "a device that is not a terminal";
    }
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    return "neither a terminal, a pipe nor a socket";
}

bool writestd(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        // A short write loops for the rest; a return of 0 fails rather than spins.
        ssize_t n = sys.write(fd, text, left);
        if (n > 0) {
            text += n;
            left -= static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

const char* envvalue(const char* name) { return sys.getenv(name); }

// The real table entry is _exit, which flushes no stdio buffers and runs no atexit handlers.
[[noreturn]] void processexit(int code) {
    sys.exit(code & 0xFF);
    std::abort();  // an exit call that came back
}

long processid() { return static_cast<long>(::getpid()); }
