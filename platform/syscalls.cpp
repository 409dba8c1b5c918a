// The table of real system calls behind `sys`. Thin wrappers where the POSIX
// signature does not fit a plain pointer (variadic open and fcntl).
#include "platform/syscalls.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int sysopen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int syslock(int fd, int cmd, struct flock* lk) { return ::fcntl(fd, cmd, lk); }
const char* sysgetenv(const char* name) { return std::getenv(name); }
[[noreturn]] void sysexit(int code) { ::_exit(code); }

}  // namespace

const Syscalls realsys = {
    ::read,    ::write,     ::poll,      sysopen,   ::close,   syslock,
    ::lseek,   ::ftruncate, ::fstat,     ::stat,    ::unlink,  ::rename,
    ::mkdir,   ::rmdir,     ::fsync,     ::chdir,   ::getcwd,
    ::opendir, ::readdir,   ::closedir,  ::time,    ::clock_gettime,
    ::isatty,  ::tcgetattr, ::tcsetattr, sysgetenv, sysexit,
};

Syscalls sys = realsys;
