// loadconfig: kivado.cfg must open and read, or the door ends after the open-failure
// report. Nothing of it is kept. Without it the door serves nobody, so a failure is a
// set-up fault: its line for the sysop goes to stderr before anything on the screen.
#include "door/config.h"

#include <cstdio>

#include "bbs/nopen.h"
#include "term/doorexit.h"
#include "door/logs.h"

namespace {

// The line for the sysop, naming the directory the door looked in: a Start-up
// Directory that is not the door's folder is the usual cause of a missing file.
void configfault(FileError e) {
    char dir[256];
    if (!workingdirectory(dir, sizeof dir)) std::snprintf(dir, sizeof dir, "the door's start-up directory");
    if (e == FileError::NotFound) {
        setupfault("kivado.cfg not found in %s: put the door's configuration there, or set the door's Start-up "
                   "Directory to its folder", dir);
    } else if (e == FileError::Denied) {
        setupfault("kivado.cfg in %s was held by another program through every retry: close what holds it", dir);
    } else {
        setupfault("kivado.cfg in %s cannot be read: it must be a file the BBS's user may read", dir);
    }
}

[[noreturn]] void configfails(const char* step, FileError e, const OpenLines& lines) {
    configfault(e);
    sendopenlines(lines);
    openfailreport(step, "kivado.cfg");
    doorexit(0);
}

}  // namespace

void loadconfig() {
    // The open's own lines (the access-denied one) wait until the sysop's line is out.
    OpenLines lines;
    FileError e = FileError::None;
    int fd = openquiet("kivado.cfg", NT_READ, "NTOPEN", lines, &e);
    if (fd < 0) configfails("ntopen", e, lines);
    TextFile tf;
    if (!textattach(tf, fd)) {
        fileclose(fd);
        configfails("fdopen", FileError::Other, lines);
    }
    char first[15];
    textgets(tf, first, sizeof first);
    cutlineend(first);
    fileclose(fd);
    sendopenlines(lines);  // a collision line after retries that did get the file
}
