// Messages between users and nodes.
//   - Files: msgs\UUUU.msg for user UUUU, msgs\nNNN.msg for node NNN, in the data
//     directory. The BBS opens them by exact lower-case names, so a new one is created
//     in lower case; the directory, and a file already there, are found case-blind.
//     Every open is exclusive, so an append never overlaps a show.
//   - Flags: the writer flags the recipient's node record after its append; the
//     reader clears the flag while it still holds the file, so an append that comes
//     after the show finds the flag clear and sets it again.
//   - syncnode at start-up, and sendnodemsg on Ctrl-P.
#include "bbs/messages.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bbs/calldata.h"
#include "bbs/nodes.h"
#include "bbs/nopen.h"
#include "bbs/users.h"
#include "platform/files.h"
#include "term/doorexit.h"
#include "term/display.h"
#include "term/editline.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

void usermsgpath(char* out, size_t n, uint16_t user) {
    std::snprintf(out, n, "%smsgs\\%4.4u.msg", cd.datadir.c_str(), user);
}

void nodemsgpath(char* out, size_t n, uint16_t node) {
    std::snprintf(out, n, "%smsgs\\n%3.3u.msg", cd.datadir.c_str(), node);
}

bool inuse(const NodeRecord& r) { return r.state == NS_INUSE || r.state == NS_HIDDEN; }

// Reading an open message file whole into a fresh buffer, NUL-terminated.
enum class Read { Ok, NoMemory, Short };

Read readwhole(int fd, long& len, std::unique_ptr<char[]>& buf) {
    len = filelength(fd);
    if (len < 0) len = 0;
    buf.reset(new (std::nothrow) char[static_cast<size_t>(len) + 1]);
    if (!buf) return Read::NoMemory;
    // A file of 32 768 bytes or more is not shown: it is reported and left as it is.
    long got = len < 32768 ? 0 : -1;
    while (got >= 0 && got < len) {
        long r = fileread(fd, buf.get() + got, static_cast<size_t>(len - got));
        if (r <= 0) break;
        got += r;
    }
    if (got != len) return Read::Short;
    buf[static_cast<size_t>(len)] = 0;
    return Read::Ok;
}

// Appending text to a message file, exclusively.
enum class Append { Ok, CantOpen, Short };

Append appendmsg(const char* path, const char* text) {
    int fd = nopen(path, FA_WRITE | FA_CREATE | FA_APPEND);
    if (fd < 0) return Append::CantOpen;
    long start = filelength(fd);
    bool ok = filewrite(fd, text, std::strlen(text));
    // Half a message (a full disk) is cut off again: the BBS shows the file as it is, and
    // the next message would run on from the broken one. A failed cut leaves nothing
    // more to tell than the caller's report.
    if (!ok && start >= 0) filetruncate(fd, start);
    fileclose(fd);
    return ok ? Append::Ok : Append::Short;
}

// The line of the node message, typed in an input field of 70; empty when nothing
// was typed. While a road holds the door's end, a line that goes ends the field as
// Enter would: what was typed by then is half a message and is not sent.
bool asktext(char text[71]) {
    sendstr("\x01_\x01y\x01hMessage: ");
    text[0] = 0;
    return editline(text, 70, 0x40) > 0 && text[0] && !endheld();
}

// One node message: the sender's node, name and typed text fill the format's %s and
// %d; the typed text is never the format.
void buildmsg(char* out, size_t n, bool all, bool anonymous, const char* text) {
    std::snprintf(out, n,
                  "\a\x01_\x01w\x01hNode %2d: \x01g%s\x01n\x01g sent %s a message:\r\n\x01w\x01h\x01" "4%s\x01n\r\n",
                  cd.thisnode, anonymous ? "UNKNOWN USER" : cd.callername.c_str(), all ? "all nodes" : "you", text);
}

void sendone(uint8_t target, bool anonymous) {
    if (target == 0 || target > cd.nodecount) return;
    NodeRecord r;
    if (!readnode(target, r, false)) return;
    if (r.state != NS_INUSE && !issysop()) {
        sendfmt("\r\n\x01_\x01w\x01hNode %d is not in use.\r\n", target);
        return;
    }
    if (target == cd.thisnode) {
        sendstr("\r\nThere's no need to send a message to yourself.\r\n");
        return;
    }
    if ((r.nodeflags & NF_NOMSGS) && !issysop()) {
        sendfmt("\r\n\x01r\x01h\x01iDon't bug %s.\x01n\r\n",
                (r.nodeflags & NF_ANONYMOUS) ? "UNKNOWN USER" : username(r.usernum));
        return;
    }
    char text[71];
    if (!asktext(text)) return;
    char msg[256];
    buildmsg(msg, sizeof msg, false, anonymous, text);
    putnodemsg(target, msg);
}

void sendall(bool anonymous) {
    char text[71];
    if (!asktext(text)) return;
    char msg[256];
    buildmsg(msg, sizeof msg, true, anonymous, text);
    for (unsigned n = 1; n <= cd.nodecount; n++) {
        if (n == cd.thisnode) continue;
        NodeRecord r;
        if (!readnode(static_cast<uint8_t>(n), r, false)) continue;
        bool listed = r.state == NS_INUSE || (r.state == NS_HIDDEN && issysop());
        if (listed && (issysop() || !(r.nodeflags & NF_NOMSGS))) putnodemsg(static_cast<uint16_t>(n), msg);
    }
}

}  // namespace

void putusermsg(uint16_t user, const char* text) {
    char path[256];
    usermsgpath(path, sizeof path, user);
    switch (appendmsg(path, text)) {
        case Append::CantOpen:
            sendfmt("\aError opening/creating %s for creat/append access\r\n", path);
            return;
        case Append::Short:
            sendfmt("\aError writing %u bytes to %s\r\n", static_cast<unsigned>(std::strlen(text)), path);
            return;
        case Append::Ok: break;
    }
    for (unsigned n = 1; n <= cd.nodecount; n++) {
        NodeRecord r;
        if (!readnode(static_cast<uint8_t>(n), r, false)) continue;
        if (r.usernum == user && inuse(r) && !(r.nodeflags & NF_USERMSG))
            changenodeflags(static_cast<uint8_t>(n), NF_USERMSG, 0);
    }
}

void showusermsgs(uint16_t user) {
    char path[256];
    usermsgpath(path, sizeof path, user);
    if (filesize(path) < 1) return;  // nothing waits: not even an open
    int fd = nopen(path, FA_RDWR);
    if (fd < 0) {
        sendfmt("\aError opening %s for read/write access\r\n", path);
        return;
    }
    long len;
    std::unique_ptr<char[]> text;
    Read got = readwhole(fd, len, text);
    if (got != Read::Ok) {
        fileclose(fd);
        if (got == Read::NoMemory) {
            sendfmt("\aError allocating %u bytes of memory for %s\r\n", static_cast<unsigned>(len + 1), path);
        } else {
            sendfmt("\aError reading %u bytes from %s\r\n", static_cast<unsigned>(len), path);
        }
        return;
    }
    // The flag goes while the file is still held: a message appended once it is let go
    // flags the node again instead of being left unflagged.
    NodeRecord r;
    bool read = readnode(cd.thisnode, r, false);
    if (read && (r.nodeflags & NF_USERMSG)) changenodeflags(cd.thisnode, 0, NF_USERMSG);
    filetruncate(fd, 0);
    fileclose(fd);
    if (read && (r.activity == 0 || r.activity == 10)) sendchar('\n');
    sendstr(text.get());
}

void putnodemsg(uint16_t n, const char* text) {
    char path[256];
    nodemsgpath(path, sizeof path, n);
    switch (appendmsg(path, text)) {
        case Append::CantOpen:
            sendplain("Couldn't open %s for append\r\n", path);
            return;
        case Append::Short:
            sendplain("Error writing %u bytes to %s\r\n", static_cast<unsigned>(std::strlen(text)), path);
            return;
        case Append::Ok: break;
    }
    NodeRecord r;
    if (readnode(static_cast<uint8_t>(n), r, false) && inuse(r) && !(r.nodeflags & NF_NODEMSG))
        changenodeflags(static_cast<uint8_t>(n), NF_NODEMSG, 0);
}

void shownodemsgs() {
    changenodeflags(cd.thisnode, 0, NF_NODEMSG);
    char path[256];
    nodemsgpath(path, sizeof path, cd.thisnode);
    if (filesize(path) < 1) return;
    int fd = nopen(path, FA_RDWR);
    if (fd < 0) {
        sendplain("Couldn't open %s for read/write\r\n", path);
        return;
    }
    long len;
    std::unique_ptr<char[]> text;
    Read got = readwhole(fd, len, text);
    if (got == Read::Ok) filetruncate(fd, 0);
    fileclose(fd);
    if (got == Read::NoMemory) sendplain("Couldn't allocate %lu bytes for %s\r\n", static_cast<unsigned long>(len + 1), path);
    if (got == Read::Short) sendplain("Couldn't read %lu bytes from %s\r\n", static_cast<unsigned long>(len), path);
    if (got == Read::Ok) sendstr(text.get());
}

void syncnode() {
    NodeRecord r;
    if (!readnode(cd.thisnode, r, false)) return;
    if (r.nodeflags & NF_USERMSG) showusermsgs(cd.callernum);
    if (r.nodeflags & NF_NODEMSG) shownodemsgs();
    if (r.nodeflags & NF_INTERRUPT) doorexit(0);
}

void sendnodemsg() {
    NodeRecord self;
    bool anonymous = readnode(cd.thisnode, self, false) && (self.nodeflags & NF_ANONYMOUS);
    cd.wrapcarry[0] = 0;  // the message line starts blank
    if (cd.defaultnode != 0) {
        NodeRecord r;
        if (!readnode(cd.defaultnode, r, false) || r.state != NS_INUSE) cd.defaultnode = 0;
    }
    // A Ctrl-C that ended the list ends the message too: the prompt would not be shown.
    if (listnodes(false) == 0 || cd.aborted) return;
    sendfmt("\r\n\x01n\x01gNumber of node to send message to, \x01w\x01hA\x01n\x01gll, or \x01w\x01hQ\x01n"
            "\x01guit [%u]: \x01w\x01h",
            cd.defaultnode);
    char keys[] = "QA";
    uint16_t answer = waitkeyof(keys, cd.nodecount);
    if (answer == 'Q') return;
    if (answer == 'A') {
        sendall(anonymous);
        return;
    }
    uint8_t target = cd.defaultnode;
    if (answer & 0x8000) {
        target = static_cast<uint8_t>(answer & 0x7FFF);
        cd.defaultnode = target;
    }
    sendone(target, anonymous);
}
