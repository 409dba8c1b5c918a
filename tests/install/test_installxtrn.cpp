// install-xtrn.ini as Synchronet's door installer reads it: the program's settings must
// be the BBS's own bit values for a multi-user native stdio door that may change the
// caller's account, its drop file XTRN.DAT in the node directory, and its command and
// names within the lengths the BBS keeps.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>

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

TEST(InstallXtrn, DescribesTheDoorAsTheBbsMustRunIt) {
    std::ifstream in(INSTALL_XTRN_INI);
    ASSERT_TRUE(in) << INSTALL_XTRN_INI;
    Ini ini = parse(in);
    EXPECT_FALSE(ini[""]["name"].empty());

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
    }
    EXPECT_EQ(programs, 1);
}

}  // namespace
