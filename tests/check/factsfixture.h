// Small hand-made facts for the checker's rules: a tier's two lists as their readers
// would leave them, and the validation log's judged IDs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/facts.h"

namespace checkfacts {

// A file that is there and read whole, missing, or there and unreadable.
inline FileState readfile(const std::string& name) { return FileState{name, true, true, ""}; }
inline FileState missingfile(const std::string& name) { return FileState{name, false, false, ""}; }
inline FileState unreadfile(const std::string& name) { return FileState{name, true, false, "Permission denied"}; }

inline const char* const kCodes[3] = {"10$code.dat", "25$code.dat", "XX$code.dat"};
inline const char* const kUsed[3] = {"10$used.dat", "25$used.dat", "XX$used.dat"};

// Tier t (1 to 3) with its code list's unused IDs and marks, and its used list's IDs, both
// lists there and read.
inline CheckList tier(int t, const std::vector<std::string>& unused, long marks, const std::vector<std::string>& used) {
    CheckList cl;
    cl.tier = t;
    cl.codes = readfile(kCodes[t - 1]);
    cl.used = readfile(kUsed[t - 1]);
    for (const std::string& id : unused) {
        if (put(cl.unused, idslot(id))) put(cl.unusedtwice, idslot(id));
        cl.count.unused++;
    }
    for (long m = 0; m < marks; m++) cl.firstmarks.push_back(CheckStrayMark{cl.codes.name, static_cast<int>(m + 1), ""});
    cl.marks = marks;
    cl.count.used = marks;
    for (const std::string& id : used) {
        if (put(cl.usedids, idslot(id))) put(cl.usedtwice, idslot(id));
        cl.usedlines++;
    }
    return cl;
}

// A tier whose lists are both missing.
inline CheckList notier(int t) {
    CheckList cl;
    cl.tier = t;
    cl.codes = missingfile(kCodes[t - 1]);
    cl.used = missingfile(kUsed[t - 1]);
    return cl;
}

// The log with entries judging these IDs of tier t (1 to 3), read whole.
inline void judged(CheckLog& log, int t, const std::vector<std::string>& ids) {
    log.haslog = true;
    log.readable = true;
    if (log.files.empty()) log.files.push_back(readfile("zolp_log.txt"));
    for (const std::string& id : ids) put(log.judged[t - 1], idslot(id));
}

// The texts of the warnings kept, "file:line: text" (line 0: "file: text").
inline std::vector<std::string> texts(const Warnings& w) {
    std::vector<std::string> out;
    for (const CheckWarning& x : w.kept) {
        std::string t = x.file;
        if (x.line > 0) {
            t += ':';
            t += std::to_string(x.line);
        }
        t += ": ";
        t += x.text;
        out.push_back(t);
    }
    return out;
}

// A scratch door directory, the working directory while the test runs, for the
// readers that open the door's files by name.
class ScratchDoor : public testing::Test {
protected:
    std::string root, was;
    void SetUp() override {
        char tmpl[] = "/tmp/checkread-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        was = std::filesystem::current_path().string();
        std::filesystem::current_path(root);
    }
    void TearDown() override {
        std::filesystem::current_path(was);
        std::filesystem::remove_all(root);
    }
    void put(const std::string& name, const std::string& bytes, bool append = false) {
        std::ofstream(name, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << bytes;
    }
};

}  // namespace checkfacts
