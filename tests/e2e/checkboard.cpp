// The calls that make a board on the tests' clock, the holder of a file, and the test's
// own readers of the board's raw files: see checkboard.h.
#include "checkboard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace e2e {

namespace {

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970 of a civil date (proleptic Gregorian), and back.
long civildays(int y, int m, int d) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

time_t zoned(int year, int month, int day, int hour, int minute, int offsethours) {
    return static_cast<time_t>(civildays(year, month, day)) * 86400 + hour * 3600 + minute * 60 -
           offsethours * 3600;
}

// ---------------------------------------------------------------- the calls

void Board::dropfile(const Call& c) {
    // The layout's drop file for node 1, with this call's caller, node, level and user.
    static const char* const name = "XTRN.DAT";
    if (templ_.empty()) templ_ = readfile(bbs_.path("node1/" + std::string(name)));
    std::string out;
    int line = 1;
    size_t from = 0;
    for (size_t lf; (lf = templ_.find('\n', from)) != std::string::npos; from = lf + 1, line++) {
        std::string text = templ_.substr(from, lf - from);
        if (line == 1) text = c.name;
        if (line == 8) text = std::to_string(c.node);
        if (line == 13) text = std::to_string(c.level);
        if (line == 17) text = std::to_string(c.user);
        out += text + "\n";
    }
    EXPECT_TRUE(bbs_.writefile("node" + std::to_string(c.node) + "/" + name, out));
}

std::map<std::string, std::pair<long long, long>> Board::times() const {
    std::map<std::string, std::pair<long long, long>> t;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(bbs_.root(), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st;
        if (!ec && stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            t[it->path().string()] = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    return t;
}

void Board::retime(const Times& before, const struct timespec& realstart, time_t at) {
    for (const auto& [path, m] : times()) {
        auto was = before.find(path);
        if (was != before.end() && was->second == m) continue;  // not written in the call
        long long ns = (m.first - realstart.tv_sec) * 1000000000LL + (m.second - realstart.tv_nsec);
        if (ns < 0) ns = 0;
        struct timespec t[2];
        t[0].tv_sec = t[1].tv_sec = at + static_cast<time_t>(ns / 1000000000LL);
        t[0].tv_nsec = t[1].tv_nsec = static_cast<long>(ns % 1000000000LL);
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path << ": " << std::strerror(errno);
    }
}

void Board::touch(const std::string& relative, time_t at) {
    struct timespec t[2] = {{at, 0}, {at, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, bbs_.path(relative).c_str(), t, 0), 0) << relative;
}

Ending Board::call(const Call& c, std::string* output) {
    std::string node = "node" + std::to_string(c.node);
    // The BBS deletes an account change left from before when it starts a door that may
    // write one.
    std::error_code ec;
    std::filesystem::remove(bbs_.path(node + "/MODUSER.DAT"), ec);
    Times before = times();
    struct timespec realstart;
    clock_gettime(CLOCK_REALTIME, &realstart);
    dropfile(c);
    setenv("KIVADO_TEST_CLOCK", std::to_string(static_cast<long long>(c.at)).c_str(), 1);
    PtyDoor door;
    bool started = door.start(bbs_.doordir(), c.args, "../" + node + "/");
    unsetenv("KIVADO_TEST_CLOCK");
    if (!started) return "not started";
    const std::vector<std::string> asks = {hitakey, prompt, " given by ZOLP? ", "(Y/n) ? ", "Number #",
                                           "Test Drive Code : "};
    size_t key = 0, id = 0;
    Ending end;
    for (int steps = 0; steps < 200 && end.empty(); steps++) {
        switch (door.waitforany(asks, 8000)) {
            case 0: door.send("x"); break;
            case 1: door.send(key < c.keys.size() ? c.keys[key++] : "Q"); break;
            case 2: door.send((id < c.ids.size() ? c.ids[id++] : "") + "\r"); break;
            case 3: door.send("Y"); break;
            case 4:
                if (!c.hangup) {
                    door.send("1\r");
                    break;
                }
                if (door.hangup(8000) < 0) ADD_FAILURE() << c.name << ": the door outlived the hang-up";
                end = door.waitexit(100);
                break;
            case 5: door.send(c.code + "\r"); break;
            default: end = door.waitexit(8000); break;
        }
    }
    if (output) *output = door.output();
    retime(before, realstart, c.at);
    // The BBS applies the change as the door ends, and deletes the file.
    if (!c.keepchange) std::filesystem::remove(bbs_.path(node + "/MODUSER.DAT"), ec);
    return end;
}

// ---------------------------------------------------------------- the holder

Holder::Holder(const std::string& path) {
    int ready[2], go[2];
    if (pipe(ready) != 0) return;
    if (pipe(go) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        int fd = open(path.c_str(), O_RDWR);
        char ok = fd >= 0 && holdwriter(fd) ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char c;
        while (read(go[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    char ok = 'n';
    bool told = pid > 0 && read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    release_ = go[1];
    pid_ = pid;
    if (!told || ok != 'y') {
        ADD_FAILURE() << "no hold on " << path;
        release();
    }
}

void Holder::release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

// ---------------------------------------------------------------- the raw files

bool Day::operator<(const Day& o) const {
    if (year != o.year) return year < o.year;
    if (month != o.month) return month < o.month;
    return day < o.day;
}

long daysof(const Day& d) { return civildays(d.year, d.month, d.day); }

Day dayfrom(long days) {
    long z = days + 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    Day d;
    d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2));
    return d;
}

Day Entry::day() const {
    // "Www Mmm dd hh:mm:ss yyyy": the month at 4, the day at 8, the year at 20.
    Day d;
    if (when.size() < 24) return d;
    for (int m = 0; m < 12; m++)
        if (when.compare(4, 3, kMonthNames[m]) == 0) d.month = m + 1;
    d.day = std::atoi(when.substr(8, 2).c_str());
    d.year = std::atoi(when.substr(20, 4).c_str());
    return d;
}

int Entry::tierindex() const { return tier == "$10" ? 0 : tier == "$25" ? 1 : 2; }

double Entry::amount() const { return tier.size() > 1 && tier[0] == '$' ? std::atof(tier.c_str() + 1) : 0.0; }

std::vector<Entry> entriesof(const std::string& text, const std::string& file) {
    // The texts around the fields, as the door writes an entry: the kind, then
    // "^AN^AG ID ", the ID up to a blank, "^AH^AY" and the name padded to 20, "^AH^AR" and
    // the amount up to the next code, "^AH^AI^ARS" for a special offer, "^AM^AH" and the
    // ctime text. A lock-out line names the caller after "Possible ID hacking by ^AH^AC".
    std::vector<Entry> out;
    long line = 1;
    size_t from = 0;
    for (size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1, line++) {
        std::string l = text.substr(from, lf - from);
        const std::string hack = "Possible ID hacking by \x01H\x01" "C";
        if (size_t h = l.find(hack); h != std::string::npos) {
            Entry e;
            e.kind = "H";
            size_t n = h + hack.size();
            e.name = l.substr(n, l.find('\x01', n) - n);
            size_t on = l.find(" on ", n);
            if (on != std::string::npos) e.when = l.substr(on + 4, 24);
            e.file = file;
            e.line = line;
            out.push_back(e);
            continue;
        }
        for (const char* kind : {"[VALIDATED]", "[NO OPTION]", "[NOT VALID]"}) {
            const std::string head = std::string(kind) + "\x01N\x01G ID ";
            size_t k = l.find(head);
            if (k == std::string::npos) continue;
            Entry e;
            e.kind = kind;
            e.file = file;
            e.line = line;
            size_t id = k + head.size();
            size_t idend = std::string(kind) == "[NOT VALID]" ? id + 7 : l.find(' ', id);
            e.id = l.substr(id, idend - id);
            while (!e.id.empty() && e.id.back() == ' ') e.id.pop_back();
            size_t name = l.find("\x01H\x01Y", idend) + 4;
            e.name = l.substr(name, 20);
            while (!e.name.empty() && e.name.back() == ' ') e.name.pop_back();
            size_t tier = l.find("\x01H\x01R", name + 20) + 4;
            e.tier = l.substr(tier, l.find('\x01', tier) - tier);
            size_t when = l.find("\x01M\x01H", tier);
            e.special = when >= 6 && l.compare(when - 6, 6, "S\x01N\x01G ") == 0;
            e.when = l.substr(when + 4, 24);
            out.push_back(e);
        }
    }
    return out;
}

std::string gunzipped(const std::string& path) {
    std::string out;
    FILE* p = popen(("gzip -dc '" + path + "'").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) out.clear();
    return out;
}

std::vector<std::string> linesof(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1) {
        size_t end = lf > from && text[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

bool typeable(const std::string& line) {
    if (line.empty() || line.size() > 7) return false;
    for (char ch : line)
        if (ch < '0' || ch > '9') return false;
    return true;
}

std::set<std::string> servedids(const std::string& text) {
    std::set<std::string> ids;
    std::string t = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    if (!t.empty() && t.back() != '\n') t += "\n";
    for (std::string l : linesof(t)) {
        size_t a = l.find_first_not_of(" \t");
        if (a == std::string::npos || l[a] == '#') continue;
        size_t b = l.find_first_of(" \t", a);
        std::string id = l.substr(a, b == std::string::npos ? std::string::npos : b - a);
        if (typeable(id)) ids.insert(id);
    }
    return ids;
}

}  // namespace e2e
