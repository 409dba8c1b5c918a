// The door's system calls, gathered in one table. Every file in platform/ calls the
// operating system through `sys`, so a test can swap one entry for a fake, or make the
// Nth call of a kind fail, without touching the code above it.
#pragma once

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

struct Syscalls {
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*poll)(struct pollfd* fds, nfds_t n, int timeout_ms);
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fcntl_lock)(int fd, int cmd, struct flock* lk);
    off_t (*lseek)(int fd, off_t off, int whence);
    int (*ftruncate)(int fd, off_t len);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*fsync)(int fd);
    int (*chdir)(const char* path);
    char* (*getcwd)(char* buf, size_t n);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* d);
    int (*closedir)(DIR* d);
    time_t (*time)(time_t* t);
    int (*clock_gettime)(clockid_t clk, struct timespec* ts);
    int (*isatty)(int fd);
    int (*tcgetattr)(int fd, struct termios* t);
    int (*tcsetattr)(int fd, int when, const struct termios* t);
    const char* (*getenv)(const char* name);
    void (*exit)(int code);  // does not return (a test's fake throws)
};

// The live table; starts out holding the real calls.
extern Syscalls sys;

// The real calls, for a test that wants to put them back.
extern const Syscalls realsys;
