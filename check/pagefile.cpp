// writepage, pagefile, pagefolder: the page's file and its folder, each made whole or
// not at all.
#include "check/pagefile.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "check/texts.h"
#include "platform/fileinfo.h"
#include "platform/files.h"
#include "platform/process.h"

bool writepage(const std::string& path, const std::string& page, std::string& why) {
    // A name of this run's own beside the page, so that two runs at once never write
    // into the same file, and the rename stays within one file system.
    std::string temp = path + fmtstring(".%ld.tmp", processid());
    FileError e;
    int fd = fileopen(temp.c_str(), FA_WRITE | FA_CREATE | FA_TRUNC, Share::DenyNone, &e);
    if (fd < 0) {
        why = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    bool written = filewrite(fd, page.data(), page.size());
    int err = errno;
    // On disk before the rename: a crash right after it must not leave an empty page.
    bool synced = written && filesync(fd);
    if (written && !synced) err = errno;
    bool closed = filecloseok(fd);
    if (synced && !closed) err = errno;
    if (written && synced && closed && filerename(temp.c_str(), path.c_str())) return true;
    if (written && synced && closed) {
        err = errno;
        why = "cannot rename " + temp + " to " + path + ": " + std::strerror(err);
    } else {
        why = "cannot write " + temp + ": " + std::strerror(err);
    }
    if (!fileremove(temp.c_str())) why += "; the temporary file cannot be removed either: remove it by hand";
    return false;
}

std::string pagefile(const std::string& given) {
    char real[PATH_MAX];
    if (!given.empty() && given.back() == '/') return given + "kivado.html";
    if (realdirectory(given.c_str(), real, sizeof real)) return given + "/kivado.html";
    return given;
}

namespace {

// What the BBS's web server reads from a folder's webctrl.ini: level 90 (the sysop) to
// enter, and Digest login, since the stock server also takes Basic, the password in
// the clear over plain HTTP.
const char* const kWebctrl = "AccessRequirements = level 90\nAuthentication = Digest\n";

// The directory part of an absolute path: everything before its last "/", without
// the slashes that end it ("/" for a file at the top).
std::string folderof(const std::string& path) {
    size_t end = path.find_last_of('/');
    while (end != std::string::npos && end > 0 && path[end - 1] == '/') end--;
    return end == std::string::npos ? std::string(".") : end == 0 ? std::string("/") : path.substr(0, end);
}

// The folder made aside taken away again, after a failure; false when it stays. Its
// webctrl.ini is not there when its own write failed: the removal of the folder tells.
bool removeaside(const std::string& aside) {
    fileremove((aside + "/webctrl.ini").c_str());
    return removedirectory(aside.c_str());
}

}  // namespace

bool pagefolder(const std::string& path, std::string& why) {
    std::string folder = folderof(path);
    char real[PATH_MAX];
    if (realdirectory(folder.c_str(), real, sizeof real)) return true;
    std::string aside = folder + fmtstring(".%ld.tmp", processid());
    if (!makedirectory(aside.c_str())) {
        // Only the page's own folder is made: a path that is wrong higher up is not built.
        why = "cannot create the folder " + folder + ": " +
              (errno == ENOENT ? std::string("the folder it lies in does not exist") : std::strerror(errno));
        return false;
    }
    bool made = writepage(aside + "/webctrl.ini", kWebctrl, why);
    if (!made) why = "cannot make the folder " + folder + ": " + why;
    if (made && renamedirectory(aside.c_str(), folder.c_str())) return true;
    int err = errno;
    if (made) why = "cannot rename " + aside + " to " + folder + ": " + std::strerror(err);
    bool cleaned = removeaside(aside);
    // Made meanwhile, by another run or by the sysop: used as it is, like any folder there.
    if (made && cleaned && (err == EEXIST || err == ENOTEMPTY) && realdirectory(folder.c_str(), real, sizeof real))
        return true;
    if (!cleaned) why += "; the folder " + aside + " cannot be removed either: remove it by hand";
    return false;
}
