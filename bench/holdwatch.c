/* holdwatch FILE...: how long another process kept each file from a door that wants it
 * deny-all. In a loop, every 50 us, each file is asked for the lock a door's deny-all
 * open takes (an open-file-description write lock on the whole file, F_OFD_SETLK, not
 * waiting), and let go again at once when it is given. A file refused from one try to
 * the first try given again was held that long. On SIGTERM or SIGINT it prints one line
 * a file: "name longest_ms holds", the longest time it was refused and how many times.
 *
 * holdwatch --spin FILE... asks instead whether that lock would be given (F_OFD_GETLK),
 * in a loop without pauses: it never takes the lock, so no door is ever kept out by the
 * watch, and it sees a hold end within a turn of the loop (about a microsecond) rather
 * than within a pause and a wake-up (a few hundred microseconds on an idle machine). It
 * keeps one core busy for that. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stop = 0;
static void onstop(int sig) { (void)sig; stop = 1; }

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int lockwhole(int fd, short type) {
    struct flock lk;
    memset(&lk, 0, sizeof lk);
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lk);
}

/* 0 when the whole-file write lock would be given now, -1 when another holds a lock. */
static int wouldlock(int fd) {
    struct flock lk;
    memset(&lk, 0, sizeof lk);
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &lk) != 0) return -1;
    return lk.l_type == F_UNLCK ? 0 : -1;
}

int main(int argc, char** argv) {
    int spin = argc > 1 && strcmp(argv[1], "--spin") == 0;
    if (spin) {
        argv++;
        argc--;
    }
    int n = argc - 1;
    if (n < 1) {
        fprintf(stderr, "usage: holdwatch [--spin] FILE...\n");
        return 2;
    }
    int* fd = calloc((size_t)n, sizeof *fd);
    double* since = calloc((size_t)n, sizeof *since);  /* 0: not refused now */
    double* longest = calloc((size_t)n, sizeof *longest);
    long* holds = calloc((size_t)n, sizeof *holds);
    if (!fd || !since || !longest || !holds) return 2;
    for (int i = 0; i < n; i++) {
        fd[i] = open(argv[i + 1], O_RDWR);
        if (fd[i] < 0) {
            fprintf(stderr, "holdwatch: %s: %s\n", argv[i + 1], strerror(errno));
            return 2;
        }
    }
    signal(SIGTERM, onstop);
    signal(SIGINT, onstop);
    printf("ready\n");
    fflush(stdout);
    struct timespec pause = {0, 50000};
    while (!stop) {
        for (int i = 0; i < n; i++) {
            double t = now();
            if (spin ? wouldlock(fd[i]) == 0 : lockwhole(fd[i], F_WRLCK) == 0) {
                if (!spin) lockwhole(fd[i], F_UNLCK);
                if (since[i] > 0) {
                    double held = t - since[i];
                    if (held > longest[i]) longest[i] = held;
                    holds[i]++;
                    since[i] = 0;
                }
            } else if (since[i] == 0) {
                since[i] = t;
            }
        }
        if (!spin) nanosleep(&pause, NULL);
    }
    for (int i = 0; i < n; i++) {
        if (since[i] > 0) {  /* still held at the stop */
            double held = now() - since[i];
            if (held > longest[i]) longest[i] = held;
            holds[i]++;
        }
        printf("%s %.3f %ld\n", argv[i + 1], longest[i] * 1000.0, holds[i]);
    }
    return 0;
}
