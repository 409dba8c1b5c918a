// Process-level calls through the system-call table.
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/syscalls.h"

void guardstdio() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int nfd = sys.open("/dev/null", O_RDWR, 0);
            if (nfd >= 0 && nfd != fd) {
                dup2(nfd, fd);
                sys.close(nfd);
            }
        }
    }
}

const char* envvalue(const char* name) { return sys.getenv(name); }

[[noreturn]] void processexit(int code) {
    sys.exit(code & 0xFF);
    std::abort();  // an exit call that came back
}

long processid() { return static_cast<long>(::getpid()); }
