#include "ptyharness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". Less than a whole
// millisecond left counts as 0, which the callers treat as expired.
int msleft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged while it is in use. The closing null pointer is how execv and execve find the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> ptrs;
    for (std::string& t : texts) ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// layout compares this text with "exit 0", so the wording is more than a message.
Ending describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

}  // namespace

// A line feed gives both the escape and a real line break, so a failure message keeps the shape of
// the output. A backslash is doubled to tell it from the escapes made here. The loop variable is
// unsigned so that a byte such as 0xE9 passes the >= 0x7F test and comes out as \xE9.
std::string escaped(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n\n";
        else if (c == 0x1B) s += "\\e";
        else if (c == '\\') s += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else s += static_cast<char>(c);
    }
    return s;
}

// ---------------------------------------------------------------- Bbs

Bbs::Bbs(const std::string& under) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivado-e2e-XXXXXX";
    // mkdtemp writes the final name over the Xs in templ. When it fails, both paths stay empty:
    // layout reports that, and the destructor then removes nothing.
    if (!mkdtemp(templ.data())) return;
    top_ = templ;
    root_ = under.empty() ? top_ : top_ + "/" + under;
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
}

Bbs::~Bbs() {
    std::error_code ec;
    // Removal starts at top_, not root_, so the directories made for `under` go too. The error
    // code keeps a failed removal from throwing out of the destructor.
    if (!top_.empty()) std::filesystem::remove_all(top_, ec);
}

testing::AssertionResult Bbs::layout(const std::vector<std::string>& options) {
    if (root_.empty()) return testing::AssertionFailure() << "mkdtemp failed";
    std::vector<std::string> args = {LOCALBBS_BIN, "--root", root_, "--layout-only"};
    args.insert(args.end(), options.begin(), options.end());
    // Built before the fork, which leaves the child nothing to do but execv; a program that cannot
    // be run shows up as "exit 127".
    std::vector<char*> argv = pointers(args);
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return testing::AssertionFailure() << "fork: " << std::strerror(errno);
    int status = 0;
    // A wait cut short by a signal has to be repeated: status would still be 0, which reads as
    // "exit 0".
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (describe(status) != "exit 0")
        return testing::AssertionFailure() << "localbbs ended with " << describe(status);
    return testing::AssertionSuccess();
}

testing::AssertionResult Bbs::writefile(const std::string& relative, const std::string& bytes) {
    std::ofstream f(path(relative), std::ios::binary | std::ios::trunc);
    f << bytes;
    // Closed before the test, because buffered bytes may be written only now and a failure of that
    // write would otherwise go unseen.
    f.close();
    if (!f) return testing::AssertionFailure() << "cannot write " << path(relative);
    return testing::AssertionSuccess();
}

testing::AssertionResult Bbs::dropfilefor(int node, const std::string& name, int user) {
    // The drop file under the name and with the line ends the layout gave it.
    std::string file = "XTRN.DAT";
    if (!std::filesystem::exists(path("node1/" + file))) file = "xtrn.dat";
    // Node 1's drop file is the template for every node; readfile gives an empty string for a
    // missing file, which the next line reports.
    std::string in = readfile(path("node1/" + file)), out;
    if (in.empty()) return testing::AssertionFailure() << "no drop file in " << path("node1");
    int line = 1;
    size_t from = 0;
    for (size_t lf; (lf = in.find('\n', from)) != std::string::npos; from = lf + 1, line++) {
        // end is where the text stops and the line end starts. For "ab\r\n" at offset 0, lf is 3
        // and end is 2: the text is "ab", and the two bytes from 2 on are copied as they are, even
        // when the text was replaced.
        size_t end = lf > from && in[lf - 1] == '\r' ? lf - 1 : lf;
        std::string text = in.substr(from, end - from);
        if (line == 1) text = name;
        if (line == 8) text = std::to_string(node);
        if (line == 17) text = std::to_string(user);
        out += text + in.substr(end, lf + 1 - end);
    }
    return writefile("node" + std::to_string(node) + "/" + file, out);
}

testing::AssertionResult Bbs::removefile(const std::string& relative) {
    std::error_code ec;
    // remove also returns false when there was no such file, so a missing file is a failure here.
    if (!std::filesystem::remove(path(relative), ec))
        return testing::AssertionFailure() << "cannot remove " << path(relative);
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------- PtyDoor

PtyDoor::~PtyDoor() {
    // A door still uncollected is killed and waited for, so none outlives its test or stays a
    // zombie. With status_ set the pid may already belong to another process.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (master_ >= 0) close(master_);
    if (input_ >= 0) close(input_);
    if (slave_ >= 0) close(slave_);
    if (errin_ >= 0) close(errin_);
}

testing::AssertionResult PtyDoor::start(const std::string& cwd,
                                        const std::vector<std::string>& args,
                                        const std::optional<std::string>& sbbsnode) {
    int childin = -1, childout = -1, childerr = -1;
    int errp[2];
    if (pipe2(errp, O_CLOEXEC) != 0) return testing::AssertionFailure() << "pipe: " << std::strerror(errno);
    errin_ = errp[0];
    childerr = errp[1];
    fcntl(errin_, F_SETFL, fcntl(errin_, F_GETFL) | O_NONBLOCK);
    if (!stdio.empty()) {
        childin = open(stdio.c_str(), O_RDWR | O_CLOEXEC);
        if (childin < 0) return testing::AssertionFailure() << "open " << stdio << ": " << std::strerror(errno);
    } else if (pipes) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return testing::AssertionFailure() << "pipe: " << std::strerror(errno);
        input_ = in[1];
        master_ = out[0];
        childin = in[0];
        childout = out[1];
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    } else {
        struct winsize ws = {};
        ws.ws_row = 24;
        ws.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
            return testing::AssertionFailure() << "openpty: " << std::strerror(errno);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (tcgetattr(master_, &before_) != 0)
            return testing::AssertionFailure() << "tcgetattr: " << std::strerror(errno);
        // The slave for the child: a descriptor without close-on-exec.
        childin = dup(slave_);
        if (childin < 0) return testing::AssertionFailure() << "dup: " << std::strerror(errno);
    }

    std::vector<std::string> argtexts = {KIVADO_BIN};
    argtexts.insert(argtexts.end(), args.begin(), args.end());
    std::vector<std::string> envtexts;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "SBBSNODE=", 9) != 0) envtexts.push_back(*e);
    if (sbbsnode) envtexts.push_back("SBBSNODE=" + *sbbsnode);
    std::vector<char*> argv = pointers(argtexts);
    std::vector<char*> envp = pointers(envtexts);

    pid_ = fork();
    if (pid_ == 0) {
        if (!stdio.empty()) {
            if (setsid() < 0 || dup2(childin, 0) < 0 || dup2(childin, 1) < 0) _exit(126);
        } else if (pipes) {
            // A session of its own without a terminal.
            if (setsid() < 0 || dup2(childin, 0) < 0 || dup2(childout, 1) < 0) _exit(126);
        } else if (login_tty(childin) != 0) {
            // login_tty: a new session with the pty as its controlling terminal on 0, 1, 2.
            _exit(126);
        }
        if (mergeerr ? dup2(1, 2) < 0 : dup2(childerr, 2) < 0) _exit(126);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (fsizelimit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(fsizelimit), static_cast<rlim_t>(fsizelimit)};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
        }
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ}) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(childin);
    if (childout >= 0) close(childout);
    close(childerr);
    if (pid_ < 0) return testing::AssertionFailure() << "fork: " << std::strerror(errno);
    return testing::AssertionSuccess();
}

void PtyDoor::closeinput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void PtyDoor::closeoutput() {
    // Takes in what has already arrived, since it is lost once the master is closed.
    pump(0);
    if (master_ >= 0) close(master_);
    master_ = -1;
}

// A write may take only part of the bytes, so the loop goes on from done. When the door's input is
// full, its output is read meanwhile: a door blocked on writing would not read, and both sides
// would wait for each other.
void PtyDoor::send(const std::string& bytes) {
    size_t done = 0;
    int to = pipes ? input_ : master_;
    while (done < bytes.size() && to >= 0) {
        ssize_t n = write(to, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(10);
        } else {
            ADD_FAILURE() << "write to the door's input: " << std::strerror(errno);
            return;
        }
    }
}

const std::string& PtyDoor::readerrors() {
    char buf[4096];
    for (ssize_t n; errin_ >= 0 && (n = read(errin_, buf, sizeof buf)) != 0;) {
        if (n > 0) err_.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR) break;  // EAGAIN: nothing more for now
    }
    return err_;
}

void PtyDoor::pump(int ms) {
    char buf[4096];
    readerrors();
    if (master_ < 0) return;
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            out_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // EAGAIN: nothing more for now
    }
}

void PtyDoor::reap(int status) {
    status_ = status;
    pump(0);  // what the door wrote before it ended is in the master's buffer already
}

// Asking also collects: the first call after the door ended stores its status and takes in its
// last output.
bool PtyDoor::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reap(status);
        return false;
    }
    return true;
}

// The text found earliest in the output wins, not the first in the list. With "Yes No" after the
// cursor and {"No", "Yes"} asked for, 1 is returned and the cursor stands behind "Yes". If two
// start at the same place, the lower index wins.
int PtyDoor::waitforany(const std::vector<std::string>& texts, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        size_t best = std::string::npos;
        int which = -1;
        for (size_t i = 0; i < texts.size(); ++i) {
            size_t at = out_.find(texts[i], cursor_);
            if (at != std::string::npos && at < best) {
                best = at;
                which = static_cast<int>(i);
            }
        }
        if (which >= 0) {
            cursor_ = best + texts[static_cast<size_t>(which)].size();
            return which;
        }
        bool alive = running();
        if (!alive || msleft(deadline) == 0) {
            pump(0);
            // The last pump may have brought a text after the search above. The call with 0 ms
            // then finds it at once and picks the earliest as usual.
            for (size_t i = 0; i < texts.size(); ++i)
                if (out_.find(texts[i], cursor_) != std::string::npos) return waitforany(texts, 0);
            return -1;
        }
        // Waits in slices of at most 20 ms, so the end of a silent door is noticed well before the
        // deadline.
        pump(std::min(msleft(deadline), 20));
    }
}

testing::AssertionResult PtyDoor::waitfor(const std::string& text, int ms) {
    if (waitforany({text}, ms) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "\"" << escaped(text) << "\" did not appear (door: "
           << (status_ ? describe(*status_) : Ending("still running")) << ")\n"
           << "output after the cursor:\n"
           << escaped(out_.substr(cursor_));
}

// Output is read while waiting, because a door with more to write than the buffer holds could not
// reach its exit. A door that outlasts the time is left running.
Ending PtyDoor::waitexit(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (running() && msleft(deadline) > 0) pump(std::min(msleft(deadline), 5));
    if (status_) return describe(*status_);
    return "still running";
}

// Closing the master hangs up the terminal, which sends SIGHUP to the door as session leader; on
// pipes the door meets end of file or a broken pipe. Returns the seconds until the end was
// noticed, or -1 if the door was still there after ms.
double PtyDoor::hangup(int ms) {
    auto closed = Clock::now();
    closeinput();
    if (master_ >= 0) close(master_);
    master_ = -1;
    auto deadline = closed + std::chrono::milliseconds(ms);
    while (running() && msleft(deadline) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!status_) return -1;
    return std::chrono::duration<double>(Clock::now() - closed).count();
}

void PtyDoor::signal(int sig) {
    if (pid_ > 0 && !status_) kill(pid_, sig);
}

testing::AssertionResult PtyDoor::modes(termios& now) const {
    if (master_ < 0) return testing::AssertionFailure() << "the master is closed";
    // On Linux the master reports the modes of the slave side, so this shows what the door has set
    // and compares directly with before_.
    if (tcgetattr(master_, &now) != 0)
        return testing::AssertionFailure() << "tcgetattr on the master: " << std::strerror(errno);
    return testing::AssertionSuccess();
}

std::string promptdate() {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    // The day has no leading zero or padding, and the names come from the tables, so the locale
    // has no influence.
    return std::string(days[tm.tm_wday]) + " " + months[tm.tm_mon] + " " +
           std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900);
}

const std::string oneoption =
    "Tier options\r\n1\r\nFull access\r\n"
    "70\r\n30\r\n1234\r\nA\r\n\r\n\r\n\r\n\r\n\r\n45\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\n";

// Waits until the whole file is locked; a length of 0 reaches to the end however far the file
// grows. The lock belongs to the open file description, so another open of the same file conflicts
// even within this process, and it goes when the last descriptor of this one is closed.
bool holdwriter(int fd) {
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLKW, &lk) == 0;
}

// Does not wait. On success the range stays locked, so a caller that was only probing has to close
// or unlock fd.
bool takesatonce(int fd, long start, long len) {
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = start;
    lk.l_len = len;
    return fcntl(fd, F_OFD_SETLK, &lk) == 0;
}

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ---------------------------------------------------------------- profit2.dat

ProfitBytes ProfitBytes::fresh(int year, int32_t when) {
    ProfitBytes r;
    for (int tier = 1; tier <= 3; ++tier) {
        for (int m = 0; m < 12; ++m) {
            r.putinteger(month(tier, m), 2, year);
            // The percent field, 6 bytes into the month's 16; the redeemed count at 2 and the
            // profit at 8 are left as constructed.
            r.putinteger(month(tier, m) + 6, 2, 25);
        }
        r.puttext(lastuser(tier), "<No Subscription>");
        r.putinteger(lastdate(tier), 4, when);
    }
    return r;
}

int64_t ProfitBytes::integer(size_t at, size_t width) const {
    uint64_t v = 0;
    // Lowest byte first, whatever the machine's own order; at() throws if the field reaches past
    // the record.
    for (size_t k = 0; k < width; ++k) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes.at(at + k))) << (8 * k);
    // Carries the sign up: the two bytes FF FF give 0xFFFF, whose bit 15 is set, and so become -1.
    // A width of 8 is left out because it needs no filling and a shift by 64 is undefined.
    if (width < 8 && (v >> (8 * width - 1)) & 1) v |= ~uint64_t{0} << (8 * width);
    return static_cast<int64_t>(v);
}

double ProfitBytes::real(size_t at) const {
    uint64_t v = static_cast<uint64_t>(integer(at, 8));
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

std::string ProfitBytes::text(size_t at) const {
    std::string field = bytes.substr(at, 27);
    // Without a NUL, find gives npos and all 27 bytes are the text.
    return field.substr(0, field.find('\0'));
}

// Lowest byte first, the reverse of integer: 2026 in two bytes is EA 07. A negative value is
// stored in two's complement, cut to the width.
void ProfitBytes::putinteger(size_t at, size_t width, int64_t value) {
    for (size_t k = 0; k < width; ++k)
        bytes.at(at + k) = static_cast<char>((static_cast<uint64_t>(value) >> (8 * k)) & 0xFF);
}

void ProfitBytes::putreal(size_t at, double value) {
    uint64_t v;
    std::memcpy(&v, &value, sizeof v);
    putinteger(at, 8, static_cast<int64_t>(v));
}

void ProfitBytes::puttext(size_t at, const std::string& value) {
    // Cut to 26 so that a NUL always follows, then filled to exactly 27 so that the replacement
    // cannot shift the fields behind it.
    std::string field = value.substr(0, 26);
    field.resize(27, '\0');
    bytes.replace(at, 27, field);
}

namespace {

// The field that holds byte `at` of the record, e.g. "$25 Mar redeemed" or "count10".
std::string fieldname(size_t at) {
    static const char* const tiers[] = {"$10", "$25", "alternate"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Three tiers of 231 bytes end at 693; behind them come three 4-byte counts, an 8-byte profit
    // and a last count. Offset 700 gives (700 - 693) / 4 = 1, count25.
    if (at >= 693) {
        static const char* const tail[] = {"count10", "count25", "countxx", "grandprofit", "grandcount"};
        return tail[at < 705 ? (at - 693) / 4 : at < 713 ? 3 : 4];
    }
    std::string tier = tiers[at / 231];
    size_t in = at % 231;
    if (in >= 227) return tier + " lastdate";
    if (in >= 200) return tier + " lastuser";
    if (in >= 192) return tier + " totalprofit";
    // Each month takes 16 bytes. Offset 300 is tier 1 with 69 left over: month 69 / 16 = 4 and
    // byte 5 in it, so "$25 May redeemed".
    size_t field = in % 16;
    return tier + " " + months[in / 16] +
           (field < 2 ? " year" : field < 6 ? " redeemed" : field < 8 ? " percent" : " profit");
}

}  // namespace

testing::AssertionResult samerecord(const ProfitBytes& expected, const ProfitBytes& actual) {
    if (actual.bytes.size() != ProfitBytes::size)
        return testing::AssertionFailure() << "profit2.dat holds " << actual.bytes.size() << " bytes, not 717";
    // Rewriting each lastuser with its own text clears the bytes behind its NUL, so leftovers
    // there do not count as a difference.
    auto blanked = [](ProfitBytes r) {
        for (int tier = 1; tier <= 3; ++tier) r.puttext(ProfitBytes::lastuser(tier), r.text(ProfitBytes::lastuser(tier)));
        return r.bytes;
    };
    std::string a = blanked(expected), b = blanked(actual);
    std::string ranges;
    // Neighbouring differing bytes are reported as one range, named by the fields at its two ends:
    // 2 and 3 give "2..3 ($10 Jan redeemed)".
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        size_t j = i;
        while (j + 1 < a.size() && a[j + 1] != b[j + 1]) ++j;
        ranges += "\n  " + std::to_string(i) + (j > i ? ".." + std::to_string(j) : "") + " (" +
                  fieldname(i) + (fieldname(j) != fieldname(i) ? " .. " + fieldname(j) : "") + ")";
        i = j;
    }
    if (ranges.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "profit2.dat differs at offsets:" << ranges;
}

int thisyear() {
    time_t now = time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

}  // namespace e2e
