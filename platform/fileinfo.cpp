// File times, real paths and directory listings (see fileinfo.h).
#include "platform/fileinfo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/syscalls.h"

// Answers questions about files and directories from the file system itself, keeping no state
// between calls. Only filemodified maps DOS names through resolvepath; the two directory functions
// take their path as it stands.
bool filemodified(const char* dospath, int64_t* secs) {
    char path[1024];
    struct stat st;
    if (!resolvepath(dospath, path, sizeof path) || stat(path, &st) != 0) return false;
    *secs = static_cast<int64_t>(st.st_mtim.tv_sec);
    return true;
}

bool realdirectory(const char* path, char* out, size_t n) {
    char real[PATH_MAX];
    struct stat st;
    if (realpath(path, real) == nullptr || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    size_t len = std::strlen(real);
    // The NUL needs a byte too, so a path of exactly n characters is refused, with out untouched.
    if (len >= n) return false;
    std::memcpy(out, real, len + 1);
    return true;
}

bool eachname(const char* dir, void (*take)(void* ctx, const char* name), void* ctx) {
    DIR* d = opendir(dir);
    if (d == nullptr) return false;
    while (struct dirent* e = readdir(d)) {
        // The name lies in readdir's storage, which the next read may overwrite, so take must copy
        // what it keeps.
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) take(ctx, e->d_name);
    }
    closedir(d);
    return true;
}

// Only the owner: the one directory the checker makes holds the sysop's figures.
bool makedirectory(const char* path) { return sys.mkdir(path, 0700) == 0; }

bool removedirectory(const char* path) { return sys.rmdir(path) == 0; }

bool renamedirectory(const char* from, const char* to) { return sys.rename(from, to) == 0; }
