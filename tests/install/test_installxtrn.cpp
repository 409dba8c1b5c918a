// install-xtrn.ini as Synchronet's door installer reads it: the program's settings must
// be the BBS's own bit values for a multi-user native stdio door that may change the
// caller's account, its drop file XTRN.DAT in the node directory, and its command and
// names within the lengths the BBS keeps; the keys that let the installer run without
// a question; and the nightly check as a timed event in the forms the installer takes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Section = std::map<std::string, std::string>;
using Ini = std::map<std::string, Section>;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    size_t from = s.find_first_not_of(" \t\r");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

// Sections by name (the root is ""), keys in lower case as the BBS matches them;
// ';' starts a comment line.
Ini parse(std::istream& in) {
    Ini ini;
    std::string section, line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            ini[section];
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        ini[section][lower(trimmed(line.substr(0, eq)))] = trimmed(line.substr(eq + 1));
    }
    return ini;
}

// The XTRN_* program settings the BBS defines (exec/load/sbbsdefs.js), as far as this
// door's file may name them: the four it needs and the two that would move the drop
// file out of the node directory.
const std::map<std::string, uint32_t> settingbits = {
    {"XTRN_MULTIUSER", 1},    {"XTRN_IO_INTS", 4},        {"XTRN_MODUSERDAT", 8},
    {"XTRN_STARTUPDIR", 1u << 6}, {"XTRN_NATIVE", 1u << 14}, {"XTRN_TEMP_DIR", 1u << 24},
};

// "A | B | C" as the installer evaluates it; nothing for a name it would not know.
std::optional<uint32_t> settings(const std::string& text, std::string& unknown) {
    uint32_t bits = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t bar = text.find('|', at);
        std::string name = trimmed(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        auto it = settingbits.find(name);
        if (it == settingbits.end()) {
            unknown = name;
            return std::nullopt;
        }
        bits |= it->second;
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return bits;
}

// The keys the installer documents, per kind of section; any other is a typo it would
// pass over in silence. prompt, note and fail go with any section.
const std::set<std::string> rootkeys = {"name", "desc", "by", "cats"};
const std::set<std::string> progkeys = {"name", "cmd", "settings", "type", "ars", "startup_dir",
                                        "cats", "prompt", "note", "fail"};
const std::set<std::string> eventkeys = {"cmd", "days", "time", "node_num", "settings", "startup_dir",
                                         "freq", "mdays", "months", "xtrn", "prompt", "note", "fail"};

// Internal codes of the sections of online programs in the stock ctrl/xtrn.ini: a Cats
// equal to one of them picks that section without asking.
const std::set<std::string> stocksections = {"MAIN", "GAMES", "OPERATOR"};

testing::AssertionResult knownkeys(const Section& keys, const std::set<std::string>& known) {
    for (const auto& [key, value] : keys) {
        if (known.count(key) == 0) return testing::AssertionFailure() << "unknown key " << key << " = " << value;
    }
    return testing::AssertionSuccess();
}

// The words of a command as the BBS splits it for execvp: on blanks, no shell.
std::vector<std::string> words(const std::string& cmd) {
    std::istringstream in(cmd);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// A whole number as the BBS's ini files write one, decimal or 0x hexadecimal.
std::optional<long> number(const std::string& text) {
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0) return std::nullopt;
    return n;
}

Ini installxtrn() {
    std::ifstream in(INSTALL_XTRN_INI);
    return in ? parse(in) : Ini{};
}

TEST(InstallXtrn, RootNamesTheDoorAndItsSection) {
    Ini ini = installxtrn();
    ASSERT_TRUE(ini.count("")) << INSTALL_XTRN_INI;
    const Section& root = ini[""];
    EXPECT_TRUE(knownkeys(root, rootkeys));
    EXPECT_FALSE(root.count("name") == 0 || root.at("name").empty());
    ASSERT_TRUE(root.count("cats"));
    std::stringstream cats(root.at("cats"));
    int n = 0;
    for (std::string cat; std::getline(cats, cat, ',');) {
        n++;
        EXPECT_TRUE(stocksections.count(trimmed(cat))) << "no stock section's code: " << cat;
    }
    EXPECT_GE(n, 1);
}

TEST(InstallXtrn, DescribesTheDoorAsTheBbsMustRunIt) {
    Ini ini = installxtrn();
    ASSERT_FALSE(ini.empty()) << INSTALL_XTRN_INI;

    int programs = 0;
    for (const auto& [name, keys] : ini) {
        if (name.rfind("prog:", 0) != 0) continue;
        programs++;
        std::string code = name.substr(5);
        SCOPED_TRACE(name);
        EXPECT_FALSE(code.empty());
        EXPECT_LE(code.size(), 16u);
        ASSERT_TRUE(keys.count("name") && keys.count("cmd") && keys.count("settings") && keys.count("type"));
        EXPECT_FALSE(keys.at("name").empty());
        EXPECT_LE(keys.at("name").size(), 40u);
        // Run with execvp from the start-up directory, no shell, no search: ./ is needed.
        EXPECT_EQ(keys.at("cmd"), "./kivado 15");
        EXPECT_LE(keys.at("cmd").size(), 63u);
        std::string unknown;
        std::optional<uint32_t> bits = settings(keys.at("settings"), unknown);
        ASSERT_TRUE(bits) << "unknown setting \"" << unknown << "\" in " << keys.at("settings");
        // Multi-user, standard I/O, modifies user data, native; drop file left in the node dir.
        EXPECT_EQ(*bits, 1u | 4u | 8u | (1u << 14)) << keys.at("settings");
        // XTRN.DAT, Synchronet's own drop file, is type XTRN_SBBS, 1.
        EXPECT_TRUE(keys.at("type") == "XTRN_SBBS" || keys.at("type") == "1") << keys.at("type");
        // The start-up directory must stay the .ini's own folder, where the install puts the door.
        EXPECT_EQ(keys.count("startup_dir"), 0u);
        EXPECT_TRUE(knownkeys(keys, progkeys));
        // No "Install ...?" question, and a note on what the sysop does next: the options,
        // the ID lists and the level an account drops to when its days end. One line of
        // the .ini, a few on the sysop's screen.
        EXPECT_EQ(lower(keys.count("prompt") ? keys.at("prompt") : ""), "false");
        ASSERT_TRUE(keys.count("note"));
        const std::string& note = keys.at("note");
        EXPECT_LE(note.size(), 3u * 79u) << note;
        for (const char* part : {"kivado.cfg", "sysop keys , . /", "Expired Account Values > Level"}) {
            EXPECT_NE(note.find(part), std::string::npos) << part << " not in: " << note;
        }
    }
    EXPECT_EQ(programs, 1);
}

// The event settings of the BBS that this file may name: the program is a Linux one; it
// must not run exclusive (waiting for every node to be free), force callers off or be
// off. The bit values are the installer's business: only the names are checked.
const std::set<std::string> eventsettings = {"XTRN_NATIVE", "EVENT_EXCL", "EVENT_FORCE", "EVENT_INIT",
                                             "EVENT_DISABLED"};

TEST(InstallXtrn, TheNightlyCheckIsATimedEvent) {
    Ini ini = installxtrn();
    ASSERT_FALSE(ini.empty()) << INSTALL_XTRN_INI;
    int events = 0;
    for (const auto& [name, keys] : ini) {
        if (name.rfind("event:", 0) != 0) continue;
        events++;
        SCOPED_TRACE(name);
        std::string code = name.substr(6);
        // Eight characters fit every version's internal code.
        EXPECT_FALSE(code.empty());
        EXPECT_LE(code.size(), 8u);
        for (char c : code) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << code;
        EXPECT_TRUE(knownkeys(keys, eventkeys));
        ASSERT_TRUE(keys.count("cmd") && keys.count("days") && keys.count("time") && keys.count("settings"));
        EXPECT_EQ(lower(keys.count("prompt") ? keys.at("prompt") : ""), "false");

        const std::string& cmd = keys.at("cmd");
        EXPECT_LE(cmd.size(), 63u) << cmd;
        std::vector<std::string> w = words(cmd);
        ASSERT_GE(w.size(), 3u) << cmd;
        EXPECT_EQ(w[0], "./kivado-check");
        // The page into the BBS's own web server, a folder of its own: the door's folder
        // is xtrn/<folder>, the web root webv4/root beside xtrn. The control directory
        // and the amount are found, never given: a given amount would go stale when the
        // sysop changes the door's command line.
        bool html = false;
        for (size_t i = 1; i < w.size(); i++) {
            EXPECT_NE(w[i], "--amount");
            EXPECT_NE(w[i], "--ctrl");
            if (w[i] == "--html" && i + 1 < w.size()) {
                html = true;
                EXPECT_EQ(w[i + 1], "../../webv4/root/kivado/");
            }
        }
        EXPECT_TRUE(html) << cmd;
        // The check of the door's folder: no DIR after the options, no start-up directory.
        EXPECT_EQ(keys.count("startup_dir"), 0u);

        std::optional<long> days = number(keys.at("days")), time = number(keys.at("time"));
        ASSERT_TRUE(days && time) << keys.at("days") << " " << keys.at("time");
        EXPECT_EQ(*days, 0x7f) << "every day of the week";
        // Minutes after midnight, at night: between 01:00 and 06:00.
        EXPECT_GE(*time, 60);
        EXPECT_LE(*time, 360);
        if (keys.count("node_num")) {
            std::optional<long> node = number(keys.at("node_num"));
            EXPECT_TRUE(node && *node >= 1) << keys.at("node_num");
        }
        for (const char* zero : {"freq", "mdays", "months"}) {
            if (keys.count(zero)) {
                EXPECT_EQ(number(keys.at(zero)), 0L) << zero;
            }
        }

        std::set<std::string> names;
        std::stringstream parts(keys.at("settings"));
        for (std::string part; std::getline(parts, part, '|');) names.insert(trimmed(part));
        for (const std::string& n : names) EXPECT_TRUE(eventsettings.count(n)) << "unknown setting " << n;
        EXPECT_TRUE(names.count("XTRN_NATIVE")) << keys.at("settings");
        for (const char* off : {"EVENT_EXCL", "EVENT_FORCE", "EVENT_DISABLED"}) EXPECT_FALSE(names.count(off)) << off;
    }
    EXPECT_EQ(events, 1);
}

}  // namespace
