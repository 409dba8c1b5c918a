// NODE.DAB, the BBS's file of 15-byte node records: the locked read and unlocking write
// of one record (its 15 bytes under the BBS's own record lock), a flag change as one
// read-modify-write, the one-line status text of a node and the list of active nodes.
#include "bbs/nodes.h"

#include "bbs/calldata.h"
#include "bbs/users.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "term/output.h"

namespace {

constexpr long RECLEN = 15;

// Node 1 is the first record; node 0 wraps round to the place of a 256th.
long recordpos(uint8_t n) { return static_cast<long>(static_cast<uint8_t>(n - 1)) * RECLEN; }

unsigned get16(const uint8_t* b, int at) { return b[at] | (b[at + 1] << 8); }

void encode(const NodeRecord& r, uint8_t* b) {
    b[0] = r.state;
    b[1] = r.errcount;
    b[2] = r.activity;
    b[3] = static_cast<uint8_t>(r.usernum);
    b[4] = static_cast<uint8_t>(r.usernum >> 8);
    b[5] = static_cast<uint8_t>(r.bps);
    b[6] = static_cast<uint8_t>(r.bps >> 8);
    b[7] = static_cast<uint8_t>(r.nodeflags);
    b[8] = static_cast<uint8_t>(r.nodeflags >> 8);
    b[9] = static_cast<uint8_t>(r.actarg);
    b[10] = static_cast<uint8_t>(r.actarg >> 8);
    for (int i = 0; i < 4; i++) b[11 + i] = static_cast<uint8_t>(r.extdata >> (8 * i));
}

void decode(const uint8_t* b, NodeRecord& r) {
    r.state = b[0];
    r.errcount = b[1];
    r.activity = b[2];
    r.usernum = static_cast<uint16_t>(get16(b, 3));
    r.bps = static_cast<uint16_t>(get16(b, 5));
    r.nodeflags = static_cast<uint16_t>(get16(b, 7));
    r.actarg = static_cast<uint16_t>(get16(b, 9));
    r.extdata = static_cast<uint32_t>(b[11]) | static_cast<uint32_t>(b[12]) << 8 |
                static_cast<uint32_t>(b[13]) << 16 | static_cast<uint32_t>(b[14]) << 24;
}

// A whole record from the current position, or as much of it as the file still holds.
long readrecord(uint8_t* b) {
    long got = 0;
    while (got < RECLEN) {
        long m = fileread(cd.nodehandle, b + got, static_cast<size_t>(RECLEN - got));
        if (m <= 0) break;
        got += m;
    }
    return got;
}

// The connection rate without its leading blank. The BBS on Linux writes the kind of
// connection in place of a rate for its three network services.
void sendrate(uint16_t bps) {
    switch (bps) {
        case 0xFFFF: sendstr("via telnet"); break;
        case 0xFFFE: sendstr("via rlogin"); break;
        case 0xFFFD: sendstr("via SSH"); break;
        default: sendfmt("at %ubps", static_cast<unsigned>(bps)); break;
    }
}

void sendactivity(const NodeRecord& r) {
    static const char* const plain[] = {
        "at main menu", "reading messages", "reading mail", "sending mail",
        "reading text files", "reading sent mail", "posting message", "posting auto-message",
        nullptr, "changing defaults", "at transfer menu", "downloading", "uploading",
        "transferring bidirectional", "listing files", "logging on", nullptr, nullptr, nullptr,
        "in chat section", "performing sysop activities", "transferring QWK packet"};
    unsigned arg = r.actarg;
    if (r.activity < sizeof plain / sizeof plain[0] && plain[r.activity]) {
        sendstr(plain[r.activity]);
        return;
    }
    switch (r.activity) {
        case 8:
            if (arg == 0) {
                sendstr("at external program menu");
            } else if (arg <= cd.progcount && cd.prognames && cd.prognames[arg - 1] &&
                       cd.prognames[arg - 1][0]) {
                sendfmt("running %s", cd.prognames[arg - 1]);
            } else {
                sendstr("running external program");
            }
            break;
        case 16: sendfmt("in local chat with %s", cd.sysopname.c_str()); break;
        case 17:
            if (arg == 0) {
                sendstr("in multinode global chat channel");
            } else {
                sendfmt("in multinode chat channel %d", static_cast<int>(arg & 0xFF));
                if ((arg >> 8) & 0x1F) sendchar('*');
            }
            break;
        case 18: sendfmt("chatting with %s", cd.chatname.c_str()); break;
        case 22: sendfmt("in private chat with node %u", arg); break;
        case 23: sendfmt("paging node %u for private chat", arg); break;
        case 24: sendfmt("retrieving from device #%d", static_cast<int>(arg)); break;
        default: sendfmt("%d", static_cast<int>(r.activity)); break;
    }
}

// The end time of a download, actarg minutes after midnight, on a 12-hour clock.
void sendeta(uint16_t minutes) {
    int hour = minutes / 60;
    const char* half = "am";
    if (hour > 12) {
        hour -= 12;
        half = "pm";
    } else if (hour == 12) {
        half = "pm";
    } else if (hour == 0) {
        hour = 12;
    }
    sendfmt(" ETA %02d:%02d %s", hour, minutes % 60, half);
}

// Name, activity and rate of a node in use.
void sendinuse(const NodeRecord& r) {
    setattr(10);
    const char* name = (r.nodeflags & NF_ANONYMOUS) && !issysop() ? "UNKNOWN USER" : username(r.usernum);
    sendfmt("%s", name);
    setattr(2);
    sendchar(' ');
    sendactivity(r);
    if (r.bps == 0) {
        sendstr(" locally");
    } else {
        sendchar(' ');
        sendrate(r.bps);
    }
    if (r.activity == 11) sendeta(r.actarg);
}

void sendstate(const NodeRecord& r) {
    switch (r.state) {
        case 0: sendstr("Waiting for call"); break;
        case 1: sendstr("At logon prompt"); break;
        case 2:
            setattr(10);
            sendstr("New user");
            setattr(2);
            sendstr(" applying for access ");
            if (r.bps == 0) {
                sendstr("Locally");
            } else {
                sendrate(r.bps);
            }
            break;
        case 3: sendinuse(r); break;
        case 4:
            if (issysop()) {
                sendinuse(r);
            } else {
                sendstr("Waiting for call");
            }
            break;
        case 5: sendstr("Offline"); break;
        case 6: sendstr("Networking"); break;
        case 7: sendstr("Waiting for all nodes to become inactive"); break;
        case 8: sendstr("Running external event"); break;
        case 9:
            sendfmt("Waiting for node %d to finish external event", static_cast<int>(r.actarg));
            break;
        default: break;
    }
}

// The flag letters: those anyone sees in parentheses, those sysops see in brackets.
void sendflags(const NodeRecord& r) {
    unsigned f = r.nodeflags;
    if (f & 0x083A) {
        char text[8];
        int k = 0;
        if (f & 0x0020) text[k++] = 'A';
        if (f & 0x0002) text[k++] = 'L';
        // As the BBS's own node list has them: M a short message waits for the user, N a
        // node message waits for the node.
        if (f & NF_USERMSG) text[k++] = 'M';
        if (f & NF_NODEMSG) text[k++] = 'N';
        if (f & NF_NOMSGS) text[k++] = 'P';
        text[k] = 0;
        sendfmt(" (%s)", text);
    }
    if (issysop() && ((f & 0x03C5) || r.state == NS_HIDDEN)) {
        char text[8];
        int k = 0;
        if (f & NF_ANONYMOUS) text[k++] = 'A';
        if (f & NF_INTERRUPT) text[k++] = 'I';
        if (f & 0x0080) text[k++] = 'R';
        if (f & 0x0040) text[k++] = 'U';
        if (r.state == NS_HIDDEN) text[k++] = 'Q';
        if (f & 0x0100) text[k++] = 'E';
        if (f & 0x0200) text[k++] = 'D';
        text[k] = 0;
        sendfmt(" [%s]", text);
    }
}

}  // namespace

// Each attempt that fails is followed by a pause of a millisecond, so the 100 attempts
// outlast a lock the BBS holds for a moment. An attempt that took the lock and then
// found less than a whole record (a node beyond the end of the file) lets the lock go
// before the next one: a failed read leaves nothing locked.
bool readnode(uint8_t n, NodeRecord& record, bool lock) {
    long pos = recordpos(n);
    uint8_t b[RECLEN];
    encode(record, b);  // a short read overwrites only what it got
    for (int attempt = 0; attempt < 100; attempt++) {
        if (attempt > 0) sleepms(1);
        if (!fileseek(cd.nodehandle, pos)) continue;
        if (lock && !filelockrange(cd.nodehandle, pos, RECLEN)) continue;
        if (readrecord(b) == RECLEN) {
            decode(b, record);
            return true;
        }
        if (lock) fileunlockrange(cd.nodehandle, pos, RECLEN);
    }
    decode(b, record);
    sendfmt("\aError unlocking and reading NODE.DAB\r\n");
    return false;
}

void writenode(uint8_t n, const NodeRecord& record) {
    long pos = recordpos(n);
    uint8_t b[RECLEN];
    encode(record, b);
    bool written = fileseek(cd.nodehandle, pos) && filewrite(cd.nodehandle, b, RECLEN);
    fileunlockrange(cd.nodehandle, pos, RECLEN);
    if (!written) sendfmt("\aError writing NODE.DAB for node %u\r\n", static_cast<unsigned>(n));
}

// A flag both set and cleared ends up cleared.
void changenodeflags(uint8_t n, uint16_t set, uint16_t clear) {
    NodeRecord r{};
    if (!readnode(n, r, true)) return;
    r.nodeflags = static_cast<uint16_t>((r.nodeflags | set) & ~clear);
    writenode(n, r);
}

void shownode(uint8_t n, const NodeRecord& record) {
    {
        OutputBatch batch;  // the line goes out in one write
        setattr(15);
        sendfmt("Node %2d: ", static_cast<int>(n));
        setattr(2);
        sendstate(record);
        sendflags(record);
        if (record.errcount && issysop()) {
            setattr(0x8C);
            sendfmt(" %d error%s", static_cast<int>(record.errcount), record.errcount > 1 ? "s" : "");
        }
        sendchar('\n');
    }
    outputdone();
}

// Unlocked reads: a line may show a record in the middle of another node's update.
// A Ctrl-C (at a page pause, or the break) ends the list: the lines it would still
// show go nowhere, but their line ends would page on, to pauses without a prompt.
uint16_t listnodes(bool showself) {
    sendchar('\n');
    uint16_t count = 0;
    for (unsigned i = 1; i <= cd.nodecount && !cd.aborted; i++) {
        uint8_t n = static_cast<uint8_t>(i);
        NodeRecord r{};
        if (!readnode(n, r, false)) continue;  // reported; nothing to show
        if (n == cd.thisnode) {
            if (showself) shownode(n, r);
            continue;
        }
        if (r.state == NS_INUSE || (r.state == NS_HIDDEN && issysop())) {
            shownode(n, r);
            count++;
            if (cd.defaultnode == 0) cd.defaultnode = n;
        }
    }
    if (count == 0) sendstr("\x01nNo other active nodes.\r\n");
    return count;
}
