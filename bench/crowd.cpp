// crowd: many callers confirming their IDs at the same moment. Starts one door per node,
// each on its own pty, brings every one of them to the confirmation question of its ID
// on the $10 tier, then sends Y to all of them in one tight round and reads every pty
// until that door's answer, with the time of each. Then it answers whatever each door
// asks next (an option, a pause, the menu's Q) until every door has ended.
//
//   crowd [options] NODE:ID... -- PROGRAM [ARGS...]
//
// Options:
//   --cwd DIR       working directory of every door
//   --settle MS     how long every door sits at its question before the Y (default 300)
//   --timeout S     the longest one phase may take (default 120)
//
// Each door gets SBBSNODE=../nodeNODE/. Output, one "key value" or "door ..." per line:
//   ready.t NS           from the first fork to the last door at its question
//   y.spread NS          from the first Y written to the last
//   y.raised 1|0         whether the driver wrote them as a real-time task
//   door K NODE OUTCOME WAIT_NS COLLISIONS LATER_DENIED EXIT
// OUTCOME is options (the option prompt "Number #" came), invalid ("You entered an
// invalid Subscription ID!"), denied ("ACCESS DENIED") or other (a pause or the menu came
// first); WAIT_NS runs from that door's Y to the text that decided it. COLLISIONS counts
// the collision lines before the answer, LATER_DENIED the refusals after it (the logs,
// profit2.dat). Exit status 0 when every door came to its question and ended; 3 when not,
// with the reason on stderr.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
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
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kPause = "[Hit a key] ";
const std::string kMenu = "Enter your choice : ";
const std::string kAskId = "given by ZOLP? ";
const std::string kConfirm = "(Y/n) ? ";
const std::string kNumber = "Number #";
const std::string kInvalid = "You entered an invalid Subscription ID!";
const std::string kDenied = "ACCESS DENIED";
const std::string kCollision = "COLLISION";

int64_t nowns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "crowd: %s\n", what.c_str());
    std::exit(3);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
}

// One caller: its pty, its door and how far it has come.
struct Caller {
    int node = 0;
    std::string id;
    int master = -1;
    pid_t pid = -1;
    std::string buf;     // bytes read and not yet taken by a step
    int stage = 0;       // on the road to the question: what it waits for next
    bool ended = false;  // every slave descriptor closed
    int64_t ysent = 0;
    int64_t answered = 0;
    std::string outcome;
    int collisions = 0;
    int laterdenied = 0;
    bool quit = false;   // Q sent at the menu: only the end is left
    int exitcode = -1;
};

void sendbytes(Caller& c, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(c.master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p = {c.master, POLLOUT, 0};
            poll(&p, 1, 10);
        } else {
            fail("write to node " + std::to_string(c.node) + "'s pty: " + std::strerror(errno));
        }
    }
}

// Reads what every pty has for up to ms, into each caller's buffer; the time the read
// came is given to `seen` for each caller that got bytes.
template <typename Seen>
void readall(std::vector<Caller>& cs, int ms, Seen seen) {
    std::vector<pollfd> ps;
    std::vector<size_t> who;
    for (size_t k = 0; k < cs.size(); k++) {
        if (cs[k].ended) continue;
        ps.push_back({cs[k].master, POLLIN, 0});
        who.push_back(k);
    }
    if (ps.empty()) return;
    if (poll(ps.data(), ps.size(), ms) <= 0) return;
    int64_t t = nowns();
    static char chunk[65536];
    for (size_t i = 0; i < ps.size(); i++) {
        if (!ps[i].revents) continue;
        Caller& c = cs[who[i]];
        ssize_t n = read(c.master, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {  // EIO: the door and every copy of its slave are gone
            c.ended = true;
            continue;
        }
        c.buf.append(chunk, static_cast<size_t>(n));
        seen(c, t);
    }
}

// Takes `text` and what comes before it off the front of the buffer; false when the
// text has not come yet.
bool take(Caller& c, const std::string& text) {
    size_t at = c.buf.find(text);
    if (at == std::string::npos) return false;
    c.buf.erase(0, at + text.size());
    return true;
}

// The road to the question: the first pause, the menu's 1 ($10), the ID and its Enter.
void towardquestion(Caller& c) {
    static const std::string* waits[] = {&kPause, &kMenu, &kAskId, &kConfirm};
    while (c.stage < 4 && take(c, *waits[c.stage])) {
        if (c.stage == 0) sendbytes(c, " ");
        if (c.stage == 1) sendbytes(c, "1");
        if (c.stage == 2) sendbytes(c, c.id + "\r");
        c.stage++;
    }
}

// The answer to Y: the first of the deciding texts in what came since.
void toanswer(Caller& c, int64_t t) {
    struct Decider {
        const std::string* text;
        const char* outcome;
    };
    static const Decider deciders[] = {{&kNumber, "options"}, {&kInvalid, "invalid"}, {&kDenied, "denied"},
                                       {&kPause, "other"}, {&kMenu, "other"}};
    size_t best = std::string::npos;
    const Decider* got = nullptr;
    for (const Decider& d : deciders) {
        size_t at = c.buf.find(*d.text);
        if (at < best) best = at, got = &d;
    }
    if (!got) return;
    c.answered = t;
    c.outcome = got->outcome;
    c.collisions = count(c.buf.substr(0, best), kCollision);
    // A prompt stays for the rest of the call to answer; a message is taken.
    bool prompt = got->text == &kNumber || got->text == &kPause || got->text == &kMenu;
    c.buf.erase(0, best + (prompt ? 0 : got->text->size()));
}

// After the answer: the option 1 at its prompt, a key at each pause, Q at the menu.
void towardend(Caller& c) {
    for (;;) {
        if (c.quit) {
            c.buf.clear();
            return;
        }
        size_t p = c.buf.find(kPause), m = c.buf.find(kMenu), n = c.buf.find(kNumber);
        size_t first = std::min(p, std::min(m, n));
        if (first == std::string::npos) {
            // Keep only what can still begin a prompt or a refusal.
            c.laterdenied += count(c.buf, kDenied);
            if (c.buf.size() > 64) c.buf.erase(0, c.buf.size() - 64);
            c.laterdenied -= count(c.buf, kDenied);
            return;
        }
        c.laterdenied += count(c.buf.substr(0, first), kDenied);
        if (first == p) {
            c.buf.erase(0, p + kPause.size());
            sendbytes(c, " ");
        } else if (first == n) {
            c.buf.erase(0, n + kNumber.size());
            sendbytes(c, "1\r");
        } else {
            c.buf.erase(0, m + kMenu.size());
            sendbytes(c, "Q");
            c.quit = true;
        }
    }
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

// Room for a pty master per caller and the door's own descriptors: the soft limit is
// raised to the hard one when it is lower than that.
void raisefiles(size_t callers) {
    rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    rlim_t want = static_cast<rlim_t>(callers) + 64;
    if (rl.rlim_cur >= want) return;
    rl.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= want ? want : rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < want) fail("RLIMIT_NOFILE is " + std::to_string(rl.rlim_cur) + ", too low for the callers");
}

void startdoor(Caller& c, const std::string& cwd, std::vector<char*>& argv) {
    winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int slave = -1;
    if (openpty(&c.master, &slave, nullptr, nullptr, &ws) != 0) fail(std::string("openpty: ") + std::strerror(errno));
    fcntl(c.master, F_SETFD, FD_CLOEXEC);
    fcntl(c.master, F_SETFL, fcntl(c.master, F_GETFL) | O_NONBLOCK);
    std::string node = "SBBSNODE=../node" + std::to_string(c.node) + "/";
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "SBBSNODE=", 9) != 0) env.push_back(*e);
    env.push_back(node.data());
    env.push_back(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        if (login_tty(slave) != 0) _exit(126);
        childsetup(cwd);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    if (c.pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    close(slave);
}

// The last bytes a caller got, printable, for a message on what went wrong.
std::string tail(const Caller& c) {
    std::string s;
    size_t from = c.buf.size() > 160 ? c.buf.size() - 160 : 0;
    for (size_t i = from; i < c.buf.size(); i++) {
        unsigned char ch = static_cast<unsigned char>(c.buf[i]);
        s += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.';
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cwd;
    int settle = 300;
    int64_t timeout = 120LL * 1000000000;
    std::vector<Caller> cs;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--") {
            i++;
            break;
        } else if (a == "--cwd") cwd = value();
        else if (a == "--settle") settle = std::atoi(value().c_str());
        else if (a == "--timeout") timeout = static_cast<int64_t>(std::atof(value().c_str()) * 1e9);
        else if (a.rfind("--", 0) == 0) fail("unknown option " + a);
        else {
            size_t colon = a.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == a.size()) fail("a caller is NODE:ID: " + a);
            Caller c;
            c.node = std::atoi(a.substr(0, colon).c_str());
            c.id = a.substr(colon + 1);
            if (c.node < 1 || c.node > 255) fail("no node " + a);
            cs.push_back(c);
        }
    }
    if (i >= argc || cs.empty()) fail("usage: crowd [options] NODE:ID... -- PROGRAM [ARGS...]");
    std::vector<char*> dargv(argv + i, argv + argc);
    dargv.push_back(nullptr);
    signal(SIGPIPE, SIG_IGN);
    raisefiles(cs.size());

    int64_t t0 = nowns();
    for (Caller& c : cs) startdoor(c, cwd, dargv);

    // Every door to its question; nobody gets Y before all are there.
    int64_t deadline = nowns() + timeout;
    auto atquestion = [&]() {
        for (const Caller& c : cs)
            if (c.stage < 4) return false;
        return true;
    };
    while (!atquestion()) {
        if (nowns() > deadline) {
            for (const Caller& c : cs)
                if (c.stage < 4) fail("node " + std::to_string(c.node) + " did not reach its question: " + tail(c));
        }
        readall(cs, 100, [](Caller& c, int64_t) { towardquestion(c); });
        for (const Caller& c : cs)
            if (c.ended && c.stage < 4) fail("node " + std::to_string(c.node) + " ended before its question: " + tail(c));
    }
    std::printf("ready.t %lld\n", static_cast<long long>(nowns() - t0));
    // Each door now waits for its key: whatever it still echoes is dropped.
    int64_t settled = nowns() + static_cast<int64_t>(settle) * 1000000;
    while (nowns() < settled) readall(cs, 10, [](Caller&, int64_t) {});
    static char scratch[65536];
    for (Caller& c : cs) {
        while (read(c.master, scratch, sizeof scratch) > 0) {
        }
        c.buf.clear();
    }

    // Y to all of them in one round, the time of each write kept. Each Y wakes a door
    // that then reads its whole list, so for the round the driver asks to run before
    // all of them, as a real-time task (where it may: root or CAP_SYS_NICE), and is put
    // back after it: a few hundred writes, well under a millisecond.
    sched_param fifo = {};
    fifo.sched_priority = 1;
    sched_param normal = {};
    int policy0 = sched_getscheduler(0);
    bool raised = policy0 >= 0 && sched_getparam(0, &normal) == 0 && sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    for (Caller& c : cs) {
        c.ysent = nowns();
        if (write(c.master, "Y", 1) != 1) fail("write Y to node " + std::to_string(c.node) + ": " + std::strerror(errno));
    }
    if (raised) sched_setscheduler(0, policy0, &normal);
    std::printf("y.raised %d\n", raised ? 1 : 0);
    std::printf("y.spread %lld\n", static_cast<long long>(cs.back().ysent - cs.front().ysent));

    deadline = nowns() + timeout;
    auto answeredall = [&]() {
        for (const Caller& c : cs)
            if (c.outcome.empty()) return false;
        return true;
    };
    while (!answeredall()) {
        if (nowns() > deadline) {
            for (const Caller& c : cs)
                if (c.outcome.empty()) fail("node " + std::to_string(c.node) + " gave no answer to Y: " + tail(c));
        }
        readall(cs, 100, [](Caller& c, int64_t t) {
            if (c.outcome.empty()) toanswer(c, t);
        });
        for (const Caller& c : cs)
            if (c.ended && c.outcome.empty()) fail("node " + std::to_string(c.node) + " ended with no answer: " + tail(c));
    }

    // The rest of each call, until every door has ended.
    deadline = nowns() + timeout;
    for (Caller& c : cs) towardend(c);
    for (;;) {
        bool all = true;
        for (const Caller& c : cs) all = all && c.ended;
        if (all) break;
        if (nowns() > deadline) {
            for (Caller& c : cs)
                if (!c.ended) {
                    std::fprintf(stderr, "crowd: node %d did not end: %s\n", c.node, tail(c).c_str());
                    kill(c.pid, SIGKILL);
                }
            break;
        }
        readall(cs, 100, [](Caller& c, int64_t) { towardend(c); });
    }
    bool ok = true;
    for (Caller& c : cs) {
        int st = 0;
        while (waitpid(c.pid, &st, 0) < 0 && errno == EINTR) {
        }
        c.exitcode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (!c.ended) ok = false;
        close(c.master);
    }
    for (size_t k = 0; k < cs.size(); k++) {
        const Caller& c = cs[k];
        std::printf("door %zu %d %s %lld %d %d %d\n", k, c.node, c.outcome.c_str(),
                    static_cast<long long>(c.answered - c.ysent), c.collisions, c.laterdenied, c.exitcode);
    }
    return ok ? 0 : 3;
}
