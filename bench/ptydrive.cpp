// ptydrive: starts one program on a fresh pty, plays a short script of steps against
// what it writes, and prints the times it saw. The bench runs the door and every
// reference through this same driver, so whatever the driver costs is the same on both
// sides of a comparison, and no interpreter sits between the clock and the pty.
//
//   ptydrive [options] STEP... -- PROGRAM [ARGS...]
//
// Options:
//   --cwd DIR          working directory of the program
//   --env NAME=VALUE   set in the program's environment (the rest is inherited)
//   --rows N --cols N  size of the pty (default 24 x 80)
//   --nopty            no pty: stdin is /dev/null, stdout goes to --stdout (default
//                      /dev/null); the steps are ignored and the clock stops at the reap
//   --stdout FILE      with --nopty
//   --capture FILE     every byte read from the master is written to FILE
//   --offsets FILE     "pages": the output offset just after each answered prompt
//   --timeout S        the longest one step may take (default 300)
//
// Steps (TEXT and BYTES know \r \n \t \b \e \\ and \xNN; fields are split at "|"):
//   expect[:L]=TEXT            read until TEXT appears after the cursor
//   send[:L]=BYTES             write BYTES to the master
//   echo:L=BYTES|TEXT          write BYTES, read until TEXT; L.lat is the time between
//   pages[:L]=PROMPT|KEY|STOP  answer every PROMPT with KEY until STOP appears
//   sleep=MS                   keep reading for MS milliseconds
//   status:L=                  the program's /proc counters (summed over its threads)
//   eof[:L]=                   read until the output ends
// A step with a label L prints "L.t NS": nanoseconds from just before the fork to the
// end of the step (for send and echo: to just before the write). At the end the driver
// reads the output to its end, reaps the program and prints its exit status, its
// ru_maxrss, the bytes and reads seen, and the driver's own CPU time.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace {

int64_t nowns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t cpuns() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (static_cast<int64_t>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000 +
            ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1000;
}

[[noreturn]] void fail(const char* fmt, const std::string& what) {
    std::fprintf(stderr, "ptydrive: ");
    std::fprintf(stderr, fmt, what.c_str());
    std::fprintf(stderr, "\n");
    std::printf("error 1\n");
    std::fflush(stdout);
    std::exit(3);
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'e': out += '\x1b'; break;
            case 'x':
                if (i + 2 < s.size()) {
                    out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                }
                break;
            default: out += c; break;
        }
    }
    return out;
}

std::vector<std::string> fields(const std::string& arg) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t bar = arg.find('|', from);
        out.push_back(unescape(arg.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
        if (bar == std::string::npos) return out;
        from = bar + 1;
    }
}

struct Step {
    std::string kind, label, arg;
};

// ---------------------------------------------------------------- the master side

int master = -1;
pid_t child = -1;
int64_t t0 = 0;
int64_t steptimeout = 300LL * 1000000000;
std::string buf;        // bytes read and not yet consumed by a step
uint64_t consumed = 0;  // output offset of buf[0]
uint64_t total = 0;     // bytes read
uint64_t reads = 0;     // read() calls that brought bytes
bool ended = false;
FILE* capture = nullptr;

// Waits up to ms for bytes and reads one chunk of them. False when nothing came.
bool readchunk(int ms) {
    if (ended) return false;
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    static char chunk[65536];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {  // EIO: every slave descriptor is closed
        ended = true;
        return false;
    }
    buf.append(chunk, static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
    reads++;
    if (capture) std::fwrite(chunk, 1, static_cast<size_t>(n), capture);
    return true;
}

int msleft(int64_t deadline) {
    int64_t left = deadline - nowns();
    if (left <= 0) return 0;
    return static_cast<int>(left / 1000000 + 1);
}

// Drops consumed bytes from the front of buf.
void consume(size_t n) {
    buf.erase(0, n);
    consumed += n;
}

void expect(const std::string& text) {
    int64_t deadline = nowns() + steptimeout;
    size_t from = 0;
    for (;;) {
        size_t at = buf.find(text, from);
        if (at != std::string::npos) {
            consume(at + text.size());
            return;
        }
        // Only the last len-1 bytes can still begin a match.
        if (buf.size() >= text.size()) {
            consume(buf.size() - text.size() + 1);
        }
        from = 0;
        if (ended) fail("the output ended before %s", text);
        if (msleft(deadline) == 0) fail("timed out waiting for %s", text);
        readchunk(msleft(deadline));
    }
}

void sendbytes(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p = {master, POLLOUT, 0};
            poll(&p, 1, 10);
        } else {
            fail("write to the master failed: %s", std::strerror(errno));
        }
    }
}

void keepreading(int ms) {
    int64_t deadline = nowns() + static_cast<int64_t>(ms) * 1000000;
    while (!ended && msleft(deadline) > 0) {
        readchunk(msleft(deadline));
        if (buf.size() > (1u << 20)) consume(buf.size() - 4096);
    }
}

// Every PROMPT is answered with KEY, in order, until STOP appears. Returns the number of
// prompts answered; stopat is the output offset just after STOP.
uint64_t pages(const std::string& prompt, const std::string& key, const std::string& stop,
               FILE* offsets, uint64_t& stopat) {
    int64_t deadline = nowns() + steptimeout;
    uint64_t answered = 0;
    size_t scan = 0;  // buf before this offset holds no unanswered prompt
    size_t keep = std::max(prompt.size(), stop.size());
    for (;;) {
        for (;;) {
            size_t p = buf.find(prompt, scan);
            size_t s = buf.find(stop, scan);
            if (s != std::string::npos && (p == std::string::npos || s < p)) {
                stopat = consumed + s + stop.size();
                consume(s + stop.size());
                return answered;
            }
            if (p == std::string::npos) break;
            sendbytes(key);
            answered++;
            scan = p + prompt.size();
            if (offsets) std::fprintf(offsets, "%llu\n", static_cast<unsigned long long>(consumed + scan));
            deadline = nowns() + steptimeout;
        }
        // A match can begin only at or after scan, and only in the last keep-1 bytes.
        size_t drop = buf.size() >= keep ? buf.size() - keep + 1 : 0;
        if (scan > drop) drop = scan;
        consume(drop);
        scan = 0;
        if (ended) fail("the output ended before %s", stop);
        if (msleft(deadline) == 0) fail("timed out paging, waiting for %s", stop);
        readchunk(msleft(deadline));
    }
}

// ---------------------------------------------------------------- /proc

long long statusfield(const std::string& text, const char* name) {
    size_t at = text.find(name);
    if (at == std::string::npos) return -1;
    return std::atoll(text.c_str() + at + std::strlen(name));
}

std::string slurp(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return s;
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
    return s;
}

void status(const std::string& label, int64_t t) {
    std::string base = "/proc/" + std::to_string(child);
    std::string st = slurp(base + "/status");
    long long vcs = 0, nvcs = 0, cpu = 0;
    int threads = 0;
    if (DIR* d = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string tb = base + "/task/" + e->d_name;
            std::string ts = slurp(tb + "/status");
            vcs += statusfield(ts, "voluntary_ctxt_switches:");
            nvcs += statusfield(ts, "nonvoluntary_ctxt_switches:");
            cpu += std::atoll(slurp(tb + "/schedstat").c_str());
            threads++;
        }
        closedir(d);
    }
    const char* l = label.c_str();
    std::printf("%s.t %lld\n", l, static_cast<long long>(t));
    std::printf("%s.hwm %lld\n", l, statusfield(st, "VmHWM:"));
    std::printf("%s.rss %lld\n", l, statusfield(st, "VmRSS:"));
    std::printf("%s.vcs %lld\n", l, vcs);
    std::printf("%s.nvcs %lld\n", l, nvcs);
    std::printf("%s.cpu %lld\n", l, cpu);
    std::printf("%s.threads %d\n", l, threads);
}

void childsetup(const std::string& cwd) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGQUIT}) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string cwd, stdoutpath = "/dev/null", capturepath, offsetspath;
    std::vector<std::string> envset;
    int rows = 24, cols = 80;
    bool nopty = false;
    std::vector<Step> steps;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("%s needs a value", a);
            return argv[++i];
        };
        if (a == "--") {
            i++;
            break;
        } else if (a == "--cwd") cwd = value();
        else if (a == "--env") envset.push_back(value());
        else if (a == "--rows") rows = std::atoi(value().c_str());
        else if (a == "--cols") cols = std::atoi(value().c_str());
        else if (a == "--nopty") nopty = true;
        else if (a == "--stdout") stdoutpath = value();
        else if (a == "--capture") capturepath = value();
        else if (a == "--offsets") offsetspath = value();
        else if (a == "--timeout") steptimeout = static_cast<int64_t>(std::atof(value().c_str()) * 1e9);
        else if (a.rfind("--", 0) == 0) fail("unknown option %s", a);
        else {
            size_t eq = a.find('=');
            if (eq == std::string::npos) fail("a step needs '=': %s", a);
            Step s;
            std::string head = a.substr(0, eq);
            s.arg = a.substr(eq + 1);
            size_t colon = head.find(':');
            s.kind = head.substr(0, colon);
            if (colon != std::string::npos) s.label = head.substr(colon + 1);
            steps.push_back(s);
        }
    }
    if (i >= argc) fail("no program after --%s", "");
    std::vector<char*> cargv(argv + i, argv + argc);
    cargv.push_back(nullptr);

    std::vector<std::string> envtexts;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& s : envset) {
            size_t eq = s.find('=');
            if (std::strncmp(*e, s.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) envtexts.push_back(*e);
    }
    for (const std::string& s : envset) envtexts.push_back(s);
    std::vector<char*> cenv;
    for (std::string& s : envtexts) cenv.push_back(s.data());
    cenv.push_back(nullptr);

    signal(SIGPIPE, SIG_IGN);
    int64_t cpu0 = cpuns();

    if (nopty) {
        int out = open(stdoutpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0) fail("cannot open %s", stdoutpath);
        t0 = nowns();
        child = fork();
        if (child == 0) {
            dup2(in, 0);
            dup2(out, 1);
            childsetup(cwd);
            execve(cargv[0], cargv.data(), cenv.data());
            _exit(127);
        }
        if (child < 0) fail("fork: %s", std::strerror(errno));
        int st = 0;
        rusage ru;
        while (wait4(child, &st, 0, &ru) < 0 && errno == EINTR) {
        }
        int64_t t1 = nowns();
        std::printf("end.t %lld\n", static_cast<long long>(t1 - t0));
        std::printf("exit %d\n", WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        std::printf("maxrss %ld\n", ru.ru_maxrss);
        std::printf("driver.cpu %lld\n", static_cast<long long>(cpuns() - cpu0));
        return 0;
    }

    winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) fail("openpty: %s", std::strerror(errno));
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!capturepath.empty() && !(capture = std::fopen(capturepath.c_str(), "wb")))
        fail("cannot write %s", capturepath);
    FILE* offsets = nullptr;
    if (!offsetspath.empty() && !(offsets = std::fopen(offsetspath.c_str(), "w")))
        fail("cannot write %s", offsetspath);

    t0 = nowns();
    child = fork();
    if (child == 0) {
        if (login_tty(slave) != 0) _exit(126);  // new session, the pty on 0, 1 and 2
        childsetup(cwd);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    if (child < 0) fail("fork: %s", std::strerror(errno));
    close(slave);

    for (const Step& s : steps) {
        int64_t t = 0;
        if (s.kind == "expect") {
            expect(unescape(s.arg));
            t = nowns();
        } else if (s.kind == "send") {
            t = nowns();
            sendbytes(unescape(s.arg));
        } else if (s.kind == "echo") {
            std::vector<std::string> f = fields(s.arg);
            if (f.size() != 2) fail("echo needs BYTES|TEXT: %s", s.arg);
            while (readchunk(0)) {
            }
            consume(buf.size());  // only bytes after the key count
            t = nowns();
            sendbytes(f[0]);
            expect(f[1]);
            int64_t t2 = nowns();
            if (!s.label.empty()) std::printf("%s.lat %lld\n", s.label.c_str(), static_cast<long long>(t2 - t));
        } else if (s.kind == "pages") {
            std::vector<std::string> f = fields(s.arg);
            if (f.size() != 3) fail("pages needs PROMPT|KEY|STOP: %s", s.arg);
            uint64_t stopat = 0;
            uint64_t n = pages(f[0], f[1], f[2], offsets, stopat);
            t = nowns();
            if (!s.label.empty()) {
                std::printf("%s.n %llu\n", s.label.c_str(), static_cast<unsigned long long>(n));
                std::printf("%s.off %llu\n", s.label.c_str(), static_cast<unsigned long long>(stopat));
                std::printf("%s.reads %llu\n", s.label.c_str(), static_cast<unsigned long long>(reads));
            }
        } else if (s.kind == "sleep") {
            keepreading(std::atoi(s.arg.c_str()));
            t = nowns();
        } else if (s.kind == "status") {
            t = nowns();
            status(s.label.empty() ? "status" : s.label, t - t0);
            continue;
        } else if (s.kind == "eof") {
            int64_t deadline = nowns() + steptimeout;
            while (!ended && msleft(deadline) > 0) {
                readchunk(msleft(deadline));
                consume(buf.size());
            }
            if (!ended) fail("the output did not end%s", "");
            t = nowns();
        } else {
            fail("unknown step %s", s.kind);
        }
        if (!s.label.empty()) std::printf("%s.t %lld\n", s.label.c_str(), static_cast<long long>(t - t0));
    }
    int64_t cpu1 = cpuns();

    // The rest of the output, then the reap.
    int64_t deadline = nowns() + steptimeout;
    while (!ended && msleft(deadline) > 0) {
        readchunk(msleft(deadline));
        consume(buf.size());
    }
    int st = 0;
    rusage ru = {};
    if (!ended) {
        kill(child, SIGKILL);
        std::printf("killed 1\n");
    }
    while (wait4(child, &st, 0, &ru) < 0 && errno == EINTR) {
    }
    if (capture) std::fclose(capture);
    if (offsets) std::fclose(offsets);
    std::printf("end.t %lld\n", static_cast<long long>(nowns() - t0));
    std::printf("exit %d\n", WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    std::printf("maxrss %ld\n", ru.ru_maxrss);
    std::printf("bytes %llu\n", static_cast<unsigned long long>(total));
    std::printf("reads %llu\n", static_cast<unsigned long long>(reads));
    std::printf("driver.cpu %lld\n", static_cast<long long>(cpu1 - cpu0));
    return 0;
}
