// kivado-check run as a child process for the end-to-end tests: the limits, user and
// environment of the case set in the child, its stdout read whole through a pipe.
#include "checkrun.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace e2e {

// The child's side: everything the case asks for, then the program; 126 when a limit or
// the user could not be set, 127 when the program could not be run.
[[noreturn]] static void runchild(const std::vector<std::string>& args, const RunOptions& o, int out) {
    dup2(o.full ? open("/dev/full", O_WRONLY) : out, 1);
    close(out);
    if (o.nobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
    if (o.sbbsctrl.empty()) {
        unsetenv("SBBSCTRL");
    } else {
        setenv("SBBSCTRL", o.sbbsctrl.c_str(), 1);
    }
    unsetenv("SBBSNODE");
    if (!o.tz.empty()) setenv("TZ", o.tz.c_str(), 1);
    if (o.clock >= 0) setenv("KIVADO_TEST_CLOCK", std::to_string(static_cast<long long>(o.clock)).c_str(), 1);
    if (o.fsizelimit >= 0) {
        // A write past the limit fails with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {static_cast<rlim_t>(o.fsizelimit), static_cast<rlim_t>(o.fsizelimit)};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
    }
    if (o.aslimit >= 0) {
        struct rlimit rl = {static_cast<rlim_t>(o.aslimit), static_cast<rlim_t>(o.aslimit)};
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(126);
    }
    std::vector<char*> argv = {const_cast<char*>(o.bin.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

CheckRun runcheck(const std::vector<std::string>& args, const RunOptions& o) {
    CheckRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        runchild(args, o, fds[1]);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace e2e
