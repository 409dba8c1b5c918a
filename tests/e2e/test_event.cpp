// kivado-check run as the BBS runs its nightly timed event: the command of install-xtrn.ini's
// event split on blanks with no shell, started in the door's folder of a BBS laid out as
// /sbbs is, with the BBS's environment and stdin /dev/null. It must find the control
// directory and the alternate amount itself, write the page into the web server's folder,
// making that folder for the sysop alone, and log its own lines without its name.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
namespace fs = std::filesystem;

// The cmd of install-xtrn.ini's [event:...] section, as the file ships.
std::string eventcmd() {
    std::ifstream in(INSTALL_XTRN_INI);
    bool inevent = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("[")) inevent = line.starts_with("[event:");
        if (inevent && line.starts_with("cmd")) {
            size_t eq = line.find('=');
            size_t from = line.find_first_not_of(' ', eq + 1);
            return from == std::string::npos ? "" : line.substr(from);
        }
    }
    return "";
}

// The words of a command as the BBS hands them to execvp: split on blanks, no shell.
std::vector<std::string> words(const std::string& cmd) {
    std::istringstream in(cmd);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// Node n's record of node.dab: state, activity and program number at their offsets
// (0, 2 and 9), user 1 at 3.
std::string noderecord(int state, int activity, int program) {
    std::string r(15, '\0');
    r[0] = static_cast<char>(state);
    r[2] = static_cast<char>(activity);
    r[3] = 1;
    r[9] = static_cast<char>(program);
    return r;
}

void setmtime(const std::string& path, time_t secs) {
    struct timespec ts[2] = {{secs, 0}, {secs, 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> n;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

int modeof(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A BBS as a stock install lays it out under sbbs/: ctrl/ with node.dab and xtrn.ini
// holding the door's program as the installer writes it, node1/ and node2/, data/,
// exec/, the door's folder xtrn/kivado/ with kivado-check installed in it, and the web
// server's root webv4/root/. Node 1 runs an external program since before the door's
// one used ID was taken, which no log entry names: a door that may still serve it.
struct StockBbs {
    Bbs top;
    std::string sbbs = top.path("sbbs");
    std::string door = sbbs + "/xtrn/kivado";
    std::string web = sbbs + "/webv4/root";
    std::string path(const std::string& relative) const { return sbbs + "/" + relative; }
    testing::AssertionResult write(const std::string& relative, const std::string& bytes) {
        return top.writefile("sbbs/" + relative, bytes);
    }

    // startupdir as the installer writes it in ctrl/xtrn.ini; @SBBS@ stands for sbbs/.
    testing::AssertionResult make(std::string startupdir) {
        std::error_code ec;
        for (const char* d : {"ctrl", "node1", "node2", "data", "exec", "xtrn/kivado", "webv4/root"})
            fs::create_directories(path(d), ec);
        if (ec) return testing::AssertionFailure() << ec.message();
        if (size_t at = startupdir.find("@SBBS@"); at != std::string::npos) startupdir.replace(at, 6, sbbs);
        time_t now = time(nullptr);
        auto r = write("ctrl/node.dab", noderecord(3, 8, 1) + noderecord(0, 0, 0));
        r = r ? write("ctrl/xtrn.ini", "[prog:GAMES:LORD]\ncmd=./lord\nstartup_dir=../xtrn/lord/\n\n"
                                       "[prog:MAIN:KIVADO]\nname=Kivado Subscriptions\ncmd=./kivado 15\n"
                                       "startup_dir=" + startupdir + "\nsettings=16397\ntype=1\n")
              : r;
        r = r ? write("node1/XTRN.DAT", "Jo Caller\n") : r;
        r = r ? write("xtrn/kivado/kivado.cfg", e2e::readfile(STARTER_DIR "/kivado.cfg")) : r;
        r = r ? write("xtrn/kivado/XX$code.dat", "*USED* \r\n1500002\r\n") : r;
        r = r ? write("xtrn/kivado/XX$used.dat", "1500001\r\n") : r;
        if (!r) return r;
        setmtime(path("node1/XTRN.DAT"), now - 200);
        setmtime(path("xtrn/kivado/XX$used.dat"), now - 100);
        fs::copy_file(KIVADO_CHECK_BIN, door + "/kivado-check", ec);
        fs::permissions(door + "/kivado-check", fs::perms(0755), ec);
        if (ec) return testing::AssertionFailure() << "cannot install kivado-check: " << ec.message();
        return testing::AssertionSuccess();
    }
};

struct EventRun {
    int code = -1;
    std::string out, err;
};

enum class Starter { Bbs, Cron };

// The command in the door's folder with stdin /dev/null, stdout and stderr read apart.
// Started by the BBS: its environment names the control, data, exec and node
// directories, absolute and ending in "/". From cron: none of them.
EventRun runevent(const StockBbs& bbs, const std::vector<std::string>& args, Starter starter,
                  long fsizelimit = -1) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    if (starter == Starter::Bbs) {
        env.push_back("SBBSCTRL=" + bbs.path("ctrl") + "/");
        env.push_back("SBBSDATA=" + bbs.path("data") + "/");
        env.push_back("SBBSEXEC=" + bbs.path("exec") + "/");
        env.push_back("SBBSNODE=" + bbs.path("node1") + "/");
        env.push_back("SBBSNNUM=1");
    }
    EventRun run;
    if (args.empty()) return run;  // no command to run: the test's expectations fail
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1], null}) close(fd);
        if (chdir(bbs.door.c_str()) != 0) _exit(126);
        if (fsizelimit >= 0) {
            // A write past the limit fails with EFBIG instead of killing the process.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {static_cast<rlim_t>(fsizelimit), static_cast<rlim_t>(fsizelimit)};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
        }
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // The page is small and stderr a line or two: read stdout to its end, then stderr.
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    while ((n = read(err[0], buf, sizeof buf)) > 0) run.err.append(buf, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string kWebctrl = "AccessRequirements = level 90\nAuthentication = Digest\n";

// Whether text is pattern, where each @PID@ in the pattern stands for a process number.
testing::AssertionResult matches(const std::string& text, const std::string& pattern) {
    size_t t = 0, p = 0;
    while (p < pattern.size()) {
        if (pattern.compare(p, 5, "@PID@") == 0) {
            size_t digits = t;
            while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) digits++;
            if (digits == t) break;
            t = digits;
            p += 5;
        } else if (t < text.size() && text[t] == pattern[p]) {
            t++;
            p++;
        } else {
            break;
        }
    }
    if (p == pattern.size() && t == text.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << text << "\nexpected\n" << pattern;
}

struct EventCase {
    const char* name;
    std::string startupdir;  // of the door's program in ctrl/xtrn.ini
    Starter starter;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// The start-up directory in the forms an installer or a sysop writes: relative to ctrl
// or absolute, with or without its final "/". And the guide's cron line, which finds
// the control directory beside the door instead of in the environment.
const EventCase eventcases[] = {
    {"RelativeWithSlash", "../xtrn/kivado/", Starter::Bbs},
    {"RelativeWithoutSlash", "../xtrn/kivado", Starter::Bbs},
    {"AbsoluteWithSlash", "@SBBS@/xtrn/kivado/", Starter::Bbs},
    {"AbsoluteWithoutSlash", "@SBBS@/xtrn/kivado", Starter::Bbs},
    {"FromCron", "../xtrn/kivado/", Starter::Cron},
};

class E2eEventRun : public testing::TestWithParam<EventCase> {};

TEST_P(E2eEventRun, WritesThePageWhereTheGuideSays) {
    const EventCase& c = GetParam();
    StockBbs bbs;
    ASSERT_TRUE(bbs.make(c.startupdir));
    EventRun run = runevent(bbs, words(eventcmd()), c.starter);
    // One warning: the one unused ID is fewer than the event's --low 10.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    std::string folder = bbs.web + "/kivado";
    EXPECT_EQ(names(bbs.web), std::vector<std::string>{"kivado"});  // nothing made aside is left
    EXPECT_EQ(names(folder), (std::vector<std::string>{"kivado.html", "webctrl.ini"}));
    EXPECT_EQ(modeof(folder), 0700);
    EXPECT_EQ(e2e::readfile(folder + "/webctrl.ini"), kWebctrl);
    std::string page = e2e::readfile(folder + "/kivado.html");
    // The third tier by the amount of the door's command line in ctrl/xtrn.ini.
    EXPECT_NE(page.find("<tr><td>$15</td><td class=\"num\" id=\"t3-unused\">1<"), std::string::npos) << page;
    EXPECT_EQ(page.find("unknown: give --amount N"), std::string::npos);
    // node.dab read: node 1 runs a program that started before the ID was taken.
    EXPECT_NE(page.find("<ul id=\"inprogress\">\n<li>ID <span class=\"id\">1500001</span> on node 1 since"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("id=\"unlogged\""), std::string::npos);

    // The listing tells where the amount came from, the control directory without a
    // doubled "/" from SBBSCTRL's final one.
    EventRun listing = runevent(bbs, {"./kivado-check"}, c.starter);
    std::string ctrl = fs::canonical(bbs.path("ctrl")).string();
    if (c.starter == Starter::Bbs) ctrl = bbs.path("ctrl");
    EXPECT_NE(listing.out.find("Alternate amount: $15, from " + ctrl + "/xtrn.ini [prog:MAIN:KIVADO]\n"),
              std::string::npos)
        << listing.out;
}

INSTANTIATE_TEST_SUITE_P(Event, E2eEventRun, testing::ValuesIn(eventcases),
                         [](const testing::TestParamInfo<EventCase>& i) { return std::string(i.param.name); });

// A folder of the sysop's is used as it is: no webctrl.ini added, its mode kept; and
// a --html naming that folder without the final "/" writes kivado.html in it as well.
TEST(E2eEvent, AFolderThatExistsIsUsedAsItIs) {
    StockBbs bbs;
    ASSERT_TRUE(bbs.make("../xtrn/kivado/"));
    std::string folder = bbs.web + "/kivado";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0750));
    ASSERT_TRUE(bbs.write("webv4/root/kivado/index.html", "the sysop's own"));
    EventRun run = runevent(bbs, words(eventcmd()), Starter::Bbs);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(names(folder), (std::vector<std::string>{"index.html", "kivado.html"}));
    EXPECT_EQ(modeof(folder), 0750);
    ASSERT_TRUE(bbs.write("webv4/root/kivado/kivado.html", "the old page"));
    run = runevent(bbs, {"./kivado-check", "--html", "../../webv4/root/kivado"}, Starter::Bbs);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(e2e::readfile(folder + "/kivado.html").starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(names(folder), (std::vector<std::string>{"index.html", "kivado.html"}));
}

// When the folder cannot be made whole, nothing of it is left, and no page is written
// anywhere a visitor could reach it; a page that fails after the folder was made leaves
// the folder with its restriction. One line on stderr, exit code 2.
struct FolderFailure {
    const char* name;
    bool noroot;               // webv4/root missing: its parents are never made
    long fsizelimit;           // RLIMIT_FSIZE; -1: as it is
    std::vector<std::string> left;  // what webv4/root then holds
    std::vector<std::string> inside; // and the page's folder, when it is there
    std::string err;
};

void PrintTo(const FolderFailure& c, std::ostream* os) { *os << c.name; }

const FolderFailure folderfailures[] = {
    {"NoWebRoot", true, -1, {}, {},
     "the page is not written (the old one stays): cannot create the folder @DOOR@/../../webv4/root/kivado: the "
     "folder it lies in does not exist\n"},
    {"RestrictionCannotBeWritten", false, 10, {}, {},
     "the page is not written (the old one stays): cannot make the folder @DOOR@/../../webv4/root/kivado: cannot "
     "write @DOOR@/../../webv4/root/kivado.@PID@.tmp/webctrl.ini.@PID@.tmp: File too large\n"},
    {"PageCannotBeWritten", false, 1000, {"kivado"}, {"webctrl.ini"},
     "the page is not written (the old one stays): cannot write @DOOR@/../../webv4/root/kivado/kivado.html.@PID@.tmp: "
     "File too large\n"},
};

class E2eEventFolder : public testing::TestWithParam<FolderFailure> {};

TEST_P(E2eEventFolder, IsMadeWholeOrNotAtAll) {
    const FolderFailure& c = GetParam();
    StockBbs bbs;
    ASSERT_TRUE(bbs.make("../xtrn/kivado/"));
    if (c.noroot) fs::remove(bbs.web);
    EventRun run = runevent(bbs, words(eventcmd()), Starter::Bbs, c.fsizelimit);
    EXPECT_EQ(run.code, 2) << run.err;
    if (c.noroot) {
        EXPECT_EQ(names(bbs.path("webv4")), std::vector<std::string>{});
    } else {
        EXPECT_EQ(names(bbs.web), c.left);
    }
    if (!c.inside.empty()) {
        EXPECT_EQ(names(bbs.web + "/kivado"), c.inside);
        EXPECT_EQ(e2e::readfile(bbs.web + "/kivado/webctrl.ini"), kWebctrl);
    }
    std::string err = c.err, door = fs::canonical(bbs.door).string();
    for (size_t at; (at = err.find("@DOOR@")) != std::string::npos;) err.replace(at, 6, door);
    EXPECT_TRUE(matches(run.err, err));
}

INSTANTIATE_TEST_SUITE_P(Event, E2eEventFolder, testing::ValuesIn(folderfailures),
                         [](const testing::TestParamInfo<FolderFailure>& i) { return std::string(i.param.name); });

// The BBS logs each line of an event's stderr under the program's name: run by it, the
// line does not name the program again. Run by hand or from cron, it does.
struct StderrCase {
    const char* name;
    Starter starter;
    std::string prefix;
};

void PrintTo(const StderrCase& c, std::ostream* os) { *os << c.name; }

const StderrCase stderrcases[] = {
    {"RunByTheBbs", Starter::Bbs, ""},
    {"RunFromCron", Starter::Cron, "kivado-check: "},
};

class E2eEventStderr : public testing::TestWithParam<StderrCase> {};

TEST_P(E2eEventStderr, NamesTheProgramOnlyOutsideTheBbs) {
    const StderrCase& c = GetParam();
    StockBbs bbs;
    ASSERT_TRUE(bbs.make("../xtrn/kivado/"));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"./kivado-check", "--html", "../../nowhere/kivado/"},
             {"./kivado-check", "../nofolder"},
         }) {
        EventRun run = runevent(bbs, args, c.starter);
        EXPECT_EQ(run.code, 2) << run.err;
        ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.err.starts_with(c.prefix)) << run.err;
        // Never "kivado-check: kivado-check: ..." in the BBS's log.
        EXPECT_FALSE(run.err.substr(c.prefix.size()).starts_with("kivado-check")) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Event, E2eEventStderr, testing::ValuesIn(stderrcases),
                         [](const testing::TestParamInfo<StderrCase>& i) { return std::string(i.param.name); });

}  // namespace
