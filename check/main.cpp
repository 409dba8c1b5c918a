// kivado-check [DIR]: the sysop's file checker. Reads the door files of DIR (or of the
// working directory) the way the door reads them, changes nothing, and lists what the
// door will see. Exit code 0: no warnings; 1: warnings; 2: it cannot run (no such
// directory, no kivado.cfg in it, or its own output failed).
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "check/checkfiles.h"
#include "check/listing.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: kivado-check [DIR]\n  DIR: the door's working directory (default: the current one)\n");
    return 2;
}

// Enter the door's directory: the door's readers open their files by name in the
// working directory, as the door does. The directory must also list, since the door
// finds its files by name without regard to case.
bool enterdir(const char* dir) {
    if (::chdir(dir) != 0) return false;
    DIR* d = ::opendir(".");
    if (!d) return false;
    ::closedir(d);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        return usage();
    }
    CheckReport r;
    r.dir = argc == 2 ? argv[1] : ".";
    if (!enterdir(r.dir.c_str())) {
        std::fprintf(stderr, "kivado-check: cannot enter the directory %s\n", r.dir.c_str());
        return 2;
    }
    bool ran = checkfiles(r);
    int warnings = printreport(r, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kivado-check: cannot write the listing\n");
        return 2;
    }
    if (!ran) return 2;
    return warnings > 0 ? 1 : 0;
}
