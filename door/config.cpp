// loadconfig: kivado.cfg must open and read, or the door ends after the open-failure
// report. Nothing of it is kept.
#include "door/config.h"

#include "term/doorexit.h"
#include "door/logs.h"

void loadconfig() {
    int fd = ntopen("kivado.cfg", NT_READ);
    if (fd < 0) {
        openfailreport("ntopen", "kivado.cfg");
        doorexit(0);
    }
    TextFile tf;
    if (!textattach(tf, fd)) {
        fileclose(fd);
        openfailreport("fdopen", "kivado.cfg");
        doorexit(0);
    }
    char first[15];
    textgets(tf, first, sizeof first);
    cutlineend(first);
    fileclose(fd);
}
