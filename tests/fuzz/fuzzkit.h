// What the fuzz targets share: a reader that deals out the fuzzer's bytes, a scratch
// BBS laid out once per process (node, ctrl, data with USER and MSGS), whole files in
// and out, and the check that aborts with a line saying which invariant broke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "platform/files.h"
#include <fcntl.h>
#include <unistd.h>

// The fuzzer's bytes, taken from the front.
struct FuzzBytes {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        n--;
        return *p++;
    }
    // Up to len bytes (fewer when the input runs out).
    std::string take(size_t len) {
        if (len > n) len = n;
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
    // Bytes up to a separator byte (dropped), or the rest.
    std::string upto(char sep) {
        size_t k = 0;
        while (k < n && p[k] != static_cast<uint8_t>(sep)) k++;
        std::string s = take(k);
        byte();
        return s;
    }
    std::string rest() { return take(n); }
};

inline void fuzzcheck(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void putfile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fuzzcheck(static_cast<bool>(f), "harness: writing a scratch file");
}

inline std::string getfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The account-change file a road left: all 17 lines, and no temporary file beside it.
inline void checkmoduser() {
    std::string mod = getfile("node/MODUSER.DAT");
    size_t lines = 0;
    for (char c : mod) lines += c == '\n';
    fuzzcheck(lines == 17, "MODUSER.DAT has its 17 lines");
    fuzzcheck(!std::filesystem::exists("node/MODUSER.TMP"), "no MODUSER.TMP left behind");
}

// The lowest descriptor free before the first input. A run that ends the door leaves
// the files it had open as a process exit would: they are closed when the input ends.
inline int fuzzfdbase() {
    static int base = -1;
    if (base < 0) {
        base = open("/dev/null", O_RDONLY);
        fuzzcheck(base >= 0, "harness: /dev/null");
        close(base);
    }
    return base;
}

// The scratch BBS, made once; each input starts on the fake platform with a fresh call
// whose directories point into it. The door's own files lie in the working directory.
inline void fuzzbegin(uint8_t termflags = 3, uint8_t rows = 24) {
    namespace fs = std::filesystem;
    static bool made = false;
    if (!made) {
        made = true;
        scratchdir("fuzz");
        fs::create_directories("node");
        fs::create_directories("ctrl");
        fs::create_directories("data/USER");
        fs::create_directories("data/MSGS");
    }
    fakeinstall();
    freshcall(termflags, rows);
    fuzzfdbase();
    cd.nodepath.set("node/");
    cd.controldir.set("ctrl/");
    cd.datadir.set("data\\");
    cd.callername.set("Fuzz Caller");
    cd.sysopname.set("Fuzz Sysop");
}

// Every input ends here: NODE.DAB closed when the run left it open, the real calls back.
inline void fuzzend() {
    if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
    cd.nodehandle = -1;
    freeprognames();
    fakeremove();
    for (int fd = fuzzfdbase(); fd < fuzzfdbase() + 64; fd++) close(fd);
}

// NODE.DAB opened for the call as start-up leaves it (after the file was written).
inline void opennodefile() {
    cd.nodehandle = fileopen("ctrl/NODE.DAB", FA_RDWR, Share::DenyNone, nullptr);
    fuzzcheck(cd.nodehandle >= 0, "harness: opening NODE.DAB");
}
