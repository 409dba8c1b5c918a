// The fake platform behind the unit tests. Only stdin, stdout and the clock are fake;
// files are real, in a scratch directory per test.
#include "fakeplatform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "app/startup.h"
#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/linestatus.h"
#include "platform/syscalls.h"

// Replaces entries of the system-call table with functions that share this one state: scripted
// keys feed reads, writes collect in strings, and the time is counted in milliseconds. A test
// installs the fake first and queues its keys afterwards, because installing empties the queue.
// Waiting in poll is what moves the clock here; reads and writes leave it alone.
Fake fake;

namespace {

// Looking at the front alone is enough because keys() never queues an entry earlier than the one
// before it.
bool keydue() { return !fake.keys.empty() && fake.keys.front().atms <= fake.nowms; }

ssize_t fread0(int fd, void* buf, size_t n) {
    if (fd != STDIN_FILENO) return realsys.read(fd, buf, n);
    // With no key due, a hangup reads as end of file (0) and anything else as a non-blocking read
    // that found nothing.
    if (!keydue()) return fake.hangup ? 0 : (errno = EAGAIN, -1);
    FakeKey& k = fake.keys.front();
    size_t m = std::min(n, k.bytes.size());
    std::memcpy(buf, k.bytes.data(), m);
    // A short read leaves the rest due at once: of "abc" read with n = 1, "bc" stays at the front.
    k.bytes.erase(0, m);
    if (k.bytes.empty()) fake.keys.erase(fake.keys.begin());
    return static_cast<ssize_t>(m);
}

ssize_t fwrite1(int fd, const void* buf, size_t n) {
    if (fd == STDERR_FILENO) {
        if (fake.err.empty()) fake.outbeforeerr = fake.out.size();
        fake.err.append(static_cast<const char*>(buf), n);
        return static_cast<ssize_t>(n);
    }
    if (fd != STDOUT_FILENO) return realsys.write(fd, buf, n);
    if (++fake.writes == fake.failwriteat) {
        errno = EIO;
        return -1;
    }
    fake.out.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
}

// stdin is ready when a key is due; otherwise the clock runs on to the next key or by
// the whole timeout, whichever comes first.
int fpoll(struct pollfd* fds, nfds_t n, int timeout) {
    bool forstdin = false;
    for (nfds_t i = 0; i < n; i++) forstdin |= fds[i].fd == STDIN_FILENO;
    // A poll without descriptors is a plain sleep, so it goes on to move the fake clock.
    if (n > 0 && !forstdin) return realsys.poll(fds, n, timeout);
    auto ready = [&] {
        for (nfds_t i = 0; i < n; i++) fds[i].revents = fds[i].fd == STDIN_FILENO ? POLLIN : 0;
        return 1;
    };
    if (n > 0 && keydue()) return ready();
    if (n > 0 && fake.hangup) {
        for (nfds_t i = 0; i < n; i++) fds[i].revents = POLLHUP;
        return 1;
    }
    // At 500 ms with a timeout of 2000, a key due at 1200 stops the clock there; one due at 3000
    // leaves it at 2500 and the poll times out. An endless wait counts as one second and also
    // returns 0.
    int64_t until = fake.nowms + (timeout < 0 ? 1000 : timeout);
    if (n > 0 && !fake.keys.empty() && fake.keys.front().atms <= until) {
        fake.nowms = std::max(fake.nowms, fake.keys.front().atms);
        return ready();
    }
    fake.nowms = until;
    return 0;
}

time_t ftime(time_t* t) {
    time_t v = static_cast<time_t>(fake.epoch + fake.nowms / 1000);
    if (t) *t = v;
    return v;
}

int fclock(clockid_t, struct timespec* ts) {
    // The clock id is ignored, so every clock agrees with ftime.
    int64_t ms = fake.epoch * 1000 + fake.nowms;
    ts->tv_sec = static_cast<time_t>(ms / 1000);
    ts->tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    return 0;
}

int fisatty(int) { return 0; }

[[noreturn]] void fexit(int code) { throw FakeExit{static_cast<int8_t>(code)}; }

}  // namespace

void fakeinstall() {
    setenv("TZ", "UTC", 1);
    tzset();
    // Cleared before conflush and freshcall, which write into this state and read its time.
    fake = Fake{};
    sys.read = fread0;
    sys.write = fwrite1;
    sys.poll = fpoll;
    sys.time = ftime;
    sys.clock_gettime = fclock;
    sys.isatty = fisatty;
    sys.exit = fexit;
    linereset();
    kbreset();
    conflush();  // anything a previous test left queued goes to the fake, then is cleared
    freshcall();
}

void fakeremove() { sys = realsys; }

void keys(const std::string& bytes, int64_t afterms) {
    int64_t at = fake.nowms + afterms;
    // After a key due at 50, one asked for at 10 also arrives at 50, keeping the order queued.
    if (!fake.keys.empty()) at = std::max(at, fake.keys.back().atms);
    fake.keys.push_back({at, bytes});
}

void freshcall(uint8_t termflags, uint8_t rows) {
    freeprognames();
    cd = CallData{};
    door = DoorState{};
    cd.termflags = termflags;
    cd.screenrows = rows;
    cd.curattr = 7;
    cd.hotkeyattr = 0x0F;
    cd.menuattr = 0x02;
    cd.warnsecs = 180;
    cd.timeoutsecs = 300;
    cd.secondsleft = 60000;
    cd.seclevel = 10;
    cd.doorstart = static_cast<uint32_t>(fake.epoch + fake.nowms / 1000);
    registerhandlers();
    fake.out.clear();
}

std::string takeout() {
    conflush();
    std::string s = fake.out;
    fake.out.clear();
    return s;
}

namespace {

// The scratch directories of this process, removed when it ends.
struct ScratchRoot {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kivado-unit-" + std::to_string(getpid()));
    ~ScratchRoot() {
        std::error_code ec;
        // Moves out of the tree before deleting it; the error codes keep the destructor from
        // throwing.
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

std::string scratchdir(const std::string& name) {
    namespace fs = std::filesystem;
    static ScratchRoot root;
    fs::path dir = root.path / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    return dir.string() + "/";
}

std::string ctla(const std::string& text) {
    std::string s;
    for (size_t i = 0; i < text.size(); i++) {
        // A caret without an A after it, or at the very end, is copied as it stands.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == 'A') {
            s += '\x01';
            i++;
        } else {
            s += text[i];
        }
    }
    return s;
}
