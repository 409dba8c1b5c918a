// The node directories read for kivado-check (see nodedirs.h): each small file read
// whole on a deny-none descriptor and let go at once, so that neither the BBS nor a
// door on that node ever waits for the checker; nothing here writes.
#include "check/nodedirs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include "check/readbbs.h"
#include "check/checkread.h"
#include "platform/clock.h"
#include "platform/fileinfo.h"
#include "platform/files.h"

namespace {

constexpr long kNodeSize = 15;    // one record of node.dab
constexpr long kMostNodes = 255;  // the node numbers the BBS has
// Every line that is read from these files lies in their first few kilobytes; a file
// longer than this is read this far.
constexpr size_t kMostBytes = 64 * 1024;
constexpr int kChangeLines = 17;

// The file's last write, then its bytes. f.path is set.
void readsmall(NodeFile& f) {
    f.present = true;
    if (!filemodified(f.path.c_str(), &f.modified)) f.modified = 0;
    FileError e = FileError::None;
    int fd = fileopen(f.path.c_str(), FA_READ, Share::DenyNone, &e);
    if (fd < 0) {
        f.why = readfailure(e, errno);
        return;
    }
    char buf[4096];
    long n = 0;
    while (f.bytes.size() < kMostBytes && (n = fileread(fd, buf, sizeof buf)) > 0)
        f.bytes.append(buf, static_cast<size_t>(n));
    int err = errno;
    fileclose(fd);
    if (n < 0) {
        f.why = readfailure(FileError::Other, err);
        f.bytes.clear();
        return;
    }
    f.readable = true;
}

struct Listing {
    std::vector<std::string> names;
};

void takename(void* ctx, const char* name) { static_cast<Listing*>(ctx)->names.emplace_back(name); }

// The names in a directory; false with why when it cannot be listed.
bool listdir(const std::string& dir, Listing& l, std::string& why) {
    errno = 0;
    if (eachname(dir.c_str(), takename, &l)) return true;
    why = "cannot list " + dir + ": " + readfailure(FileError::Other, errno);
    return false;
}

// The name as it stands in the listing that matches want in any letter case; "" when
// none does. The BBS looks its node files up the same way.
std::string findname(const Listing& l, const char* want) {
    for (const std::string& n : l.names)
        if (strcasecmp(n.c_str(), want) == 0) return n;
    return "";
}

// --- MODUSER.DAT as the BBS reads it -------------------------------------------------

// The lines as fgets gives them on a binary stream: each with its line end (CR LF as
// written), a last line without one counted too, each taken up to a NUL as the BBS's
// string routines take it.
std::vector<std::string> bbslines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        std::string line = bytes.substr(at, end - at);
        lines.push_back(line.substr(0, line.find('\0')));
        at = end;
    }
    return lines;
}

// The line without its line end and the blanks around it.
std::string bare(const std::string& line) {
    size_t from = line.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return "";
    return line.substr(from, line.find_last_not_of(" \t\r\n") - from + 1);
}

// The BBS's hex reader: it stops only at a NUL or a blank, so a CR and an LF count as
// the digits D and A. The account keeps 32 bits of it.
uint32_t bbshex(const std::string& line) {
    uint64_t v = 0;
    for (unsigned char c : line) {
        unsigned l = c | 0x20u;
        if (l == 0x20u) break;
        v = (l & 0xFu) + ((l >> 6) & 1u) * 9 + v * 16;
    }
    return static_cast<uint32_t>(v);
}

std::string datetext(uint32_t t) {
    LocalTime lt = localtimeof(t);
    return fmtstring("%04d-%02d-%02d", lt.year, lt.month, lt.day);
}

// Line 8: the date the BBS will set, and the date the digits meant when a missing
// blank after them makes the BBS read the line end as more digits.
std::string expirationwords(const std::string& line) {
    uint32_t taken = bbshex(line);
    std::string digits = line.substr(0, line.find_first_of(" \r\n"));
    uint32_t meant = bbshex(digits);
    std::string what = taken == 0 ? "no expiration date" : "expiration " + datetext(taken);
    if (taken == meant) return what;
    return what + fmtstring(" (line 8 has no blank after its digits \"%s\", so the BBS reads its line end as two "
                            "more digits)", shown(digits).c_str());
}

// The letters of a flag line, as shown: without its line end, blanks and "-".
std::string letters(const std::string& line) {
    std::string out;
    for (char c : bare(line))
        if (c != '-' && c != ' ' && c != '\t') out += c;
    return shown(out);
}

// What the BBS does with the lines, in words: the level, the date, credits, minutes,
// then the letters added and removed. count gets the number of lines.
std::vector<std::string> changewordsof(const std::string& bytes, int& count) {
    std::vector<std::string> lines = bbslines(bytes);
    count = static_cast<int>(lines.size());
    lines.resize(kChangeLines);  // the BBS reads 17 lines; a missing one changes nothing
    auto number = [&](int n) { return std::strtol(bare(lines[n - 1]).c_str(), nullptr, 10); };
    std::vector<std::string> w;
    long level = number(2);
    if (level > 0 && level < 90) w.push_back(fmtstring("level %ld", level));
    if (level >= 90) w.push_back(fmtstring("level %ld, which the BBS does not apply (90 or more)", level));
    if (count >= 8) w.push_back(expirationwords(lines[7]));
    if (long credits = number(1); credits != 0) w.push_back(fmtstring("credits %+ld", credits));
    if (long minutes = number(9); minutes != 0) w.push_back(fmtstring("minutes %+ld", minutes));
    struct Letters {
        const char* what;
        int add, remove;  // the lines
    };
    const Letters sets[] = {{"flag set 1", 4, 12}, {"flag set 2", 5, 13},   {"flag set 3", 10, 14},
                            {"flag set 4", 11, 15}, {"exemptions", 6, 16}, {"restrictions", 7, 17}};
    for (const Letters& s : sets) {
        // A "-" anywhere in an add line makes the BBS remove that line's letters instead.
        const std::string& add = lines[s.add - 1];
        std::string plus = letters(add), minus = letters(lines[s.remove - 1]);
        bool removes = add.find('-') != std::string::npos;
        if (!plus.empty()) w.push_back(std::string(s.what) + (removes ? " -" : " +") + plus);
        if (!minus.empty()) w.push_back(std::string(s.what) + " -" + minus);
    }
    return w;
}

// --- XTRN.DAT as the door reads it ---------------------------------------------------

// The pieces that the door's text reader gives: at most max-1 bytes, the LF kept when it
// fits, the CR of a CR LF dropped, a Ctrl-Z the end of the file.
struct Pieces {
    const std::string& bytes;
    size_t at = 0;
    bool ended = false;

    bool next(int max, std::string& out) {
        out.clear();
        while (static_cast<int>(out.size()) < max - 1 && !ended && at < bytes.size()) {
            char c = bytes[at++];
            if (c == 0x1A) {
                ended = true;
            } else if (c == '\r') {
                if (at == bytes.size() || bytes[at] != '\n') out += '\r';
            } else {
                out += c;
                if (c == '\n') break;
            }
        }
        return !out.empty();
    }
};

// The door's trimming of a text line: cut at a tab, then every trailing byte up to a
// blank dropped; taken up to a NUL as a C text.
std::string doortrimmed(std::string s) {
    s = s.substr(0, s.find('\0'));
    s = s.substr(0, s.find('\t'));
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
    return s;
}

// Line 1, the caller's name (25 characters), and line 17, the user number, with the
// piece sizes the door reads lines 1 to 17 in: 80 bytes, the directories 255.
void readcaller(NodeCaller& c) {
    Pieces p{c.file.bytes};
    std::string piece;
    for (int line = 1; line <= 17; line++) {
        if (!p.next(line == 5 || line == 6 ? 256 : 81, piece)) break;
        c.lines = line;
        if (line == 1) c.name = doortrimmed(piece.substr(0, 25));
        if (line == 17) c.user = static_cast<uint16_t>(std::strtol(piece.c_str(), nullptr, 10));
    }
}

// --- the findings --------------------------------------------------------------------

std::string whentext(int64_t t) {
    if (t <= 0) return "of a time that cannot be told";
    char when[26];
    ctimetext(static_cast<uint32_t>(t), when);
    return "of " + std::string(when, 24);
}

// Whose call the change came from, as far as the node's XTRN.DAT tells; known tells
// whether it named the caller.
std::string whose(const NodeCaller& c, const NodeFile& change, bool& known) {
    known = false;
    const char* call = "the caller of that call";
    if (!c.file.present) return fmtstring("%s (no XTRN.DAT in the node directory tells who)", call);
    if (!c.file.readable)
        return fmtstring("%s (%s cannot be read: %s)", call, c.file.path.c_str(), c.file.why.c_str());
    if (c.file.modified <= 0 || change.modified <= 0)
        return fmtstring("%s (whether XTRN.DAT was written for that call cannot be told)", call);
    if (c.file.modified > change.modified)
        return fmtstring("%s (XTRN.DAT was written after it, for a later call, and does not tell who)", call);
    if (c.lines < 17 || c.name.empty())
        return fmtstring("%s (XTRN.DAT has %d lines and does not name the caller)", call, c.lines);
    known = true;
    return fmtstring("%s (user %d)", shown(c.name).c_str(), c.user);
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
}

// What the change gives, in words, with a note of a change cut short.
std::string givenwords(const NodeChange& c) {
    std::string w = c.words.empty() ? "no change at all" : joined(c.words);
    if (c.lines < kChangeLines) w += fmtstring(" (the file holds %d of its 17 lines)", c.lines);
    return w;
}

std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

NodeFinding unapplied(const NodeDir& nd, const NodeChange& c, bool stale) {
    bool known;
    std::string who = whose(nd.caller, c.file, known);
    std::string caller = known ? nd.caller.name : "";
    const char* why = stale ? "the program running there now started after it was written, and only the end of the "
                              "program that wrote it would have applied it"
                            : "the program that wrote it ended without the BBS taking it";
    return {nd.node, NodeFindingKind::Unapplied,
            fmtstring("node %d: %s %s was never applied by the BBS (%s): it gives %s %s; %scheck the account and make "
                      "the change by hand where it is not there",
                      nd.node, basename(c.file.path).c_str(), whentext(c.file.modified).c_str(), why, who.c_str(),
                      givenwords(c).c_str(), known ? "" : "find the caller in zolp_log.txt at that time, "),
            c.file.path, caller, c.file.modified};
}

NodeFinding unfinished(const NodeDir& nd, const NodeChange& c) {
    bool known;
    std::string who = whose(nd.caller, c.file, known);
    std::string caller = known ? nd.caller.name : "";
    return {nd.node, NodeFindingKind::Unfinished,
            fmtstring("node %d: %s %s is an account change that the door stopped while writing it (for %s: %s): the "
                      "account was not changed by it; the redemption's entry in zolp_log.txt tells whether the ID was "
                      "taken, and if it was, make the change by hand",
                      nd.node, basename(c.file.path).c_str(), whentext(c.file.modified).c_str(), who.c_str(),
                      givenwords(c).c_str()),
            c.file.path, caller, c.file.modified};
}

// A directory that could not be looked into, or a file there that could not be read.
NodeFinding cannottell(int node, const std::string& path, const std::string& what, const char* tail = "") {
    return {node, NodeFindingKind::CannotTell,
            fmtstring("node %d: %s: whether an account change waits there that the BBS never applied cannot be "
                      "told%s",
                      node, what.c_str(), tail),
            path};
}

}  // namespace

namespace {

// One node's directory, nd.dir, listed by name: its change files and its drop file.
void readnode(NodeDir& nd) {
    Listing here;
    if (!listdir(nd.dir, here, nd.why)) return;
    nd.listed = true;
    struct {
        NodeFile& file;
        const char* name;
    } wanted[] = {{nd.moduser.file, "MODUSER.DAT"}, {nd.tmp.file, "MODUSER.TMP"}, {nd.caller.file, "XTRN.DAT"}};
    for (auto& w : wanted) {
        std::string found = findname(here, w.name);
        if (found.empty()) continue;
        w.file.path = nd.dir + "/" + found;
        readsmall(w.file);
    }
    for (NodeChange* c : {&nd.moduser, &nd.tmp})
        if (c->file.readable) c->words = changewordsof(c->file.bytes, c->lines);
    if (nd.caller.file.readable) readcaller(nd.caller);
}

}  // namespace

NodeDirs readnodedirs(const std::string& ctrldir) {
    NodeDirs d;
    if (ctrldir.empty()) {
        d.why = "no control directory of the BBS was found (--ctrl, SBBSCTRL, ../../ctrl)";
        return d;
    }
    char path[1024];
    NodeFile dab;
    if (resolvepath((ctrldir + "/node.dab").c_str(), path, sizeof path)) {
        dab.path = path;
        readsmall(dab);
    }
    if (!dab.readable) {
        d.why = "node.dab cannot be read: " + (dab.why.empty() ? std::string("its path is too long") : dab.why);
        return d;
    }
    d.looked = true;
    long count = std::min(static_cast<long>(dab.bytes.size()) / kNodeSize, kMostNodes);
    // The node directories beside the control directory, shown by their real path.
    std::string parent = ctrldir + "/..";
    char real[1024];
    if (realdirectory(parent.c_str(), real, sizeof real)) parent = real;
    Listing top;
    std::string unlisted;
    bool listed = listdir(parent, top, unlisted);
    for (long n = 1; n <= count; n++) {
        NodeDir nd;
        nd.node = static_cast<int>(n);
        std::string want = "node" + std::to_string(n);
        std::string name = listed ? findname(top, want.c_str()) : "";
        nd.dir = parent + "/" + (name.empty() ? want : name);
        if (!listed) {
            nd.why = unlisted;
        } else if (name.empty() || !realdirectory(nd.dir.c_str(), real, sizeof real)) {
            nd.why = "no directory " + nd.dir + ", where a stock BBS keeps it";
        } else {
            readnode(nd);
        }
        d.nodes.push_back(nd);
    }
    return d;
}

std::vector<NodeFinding> judgenodedirs(const NodeDirs& d, const std::vector<CheckRunning>& running) {
    if (!d.looked)
        return {{0, NodeFindingKind::CannotTell,
                 "node directories: not looked into, as " + d.why +
                     ": an account change (MODUSER.DAT) that the BBS never applied cannot be told"}};
    std::vector<NodeFinding> out;
    for (const NodeDir& nd : d.nodes) {
        std::vector<const CheckRunning*> runs;
        for (const CheckRunning& r : running)
            if (r.node == nd.node) runs.push_back(&r);
        // A program running there may still end and have its change applied: unless it
        // started after the file was last written (every reading of the node agrees).
        auto waits = [&](const NodeFile& f) {
            for (const CheckRunning* r : runs)
                if (r->start <= 0 || f.modified <= 0 || r->start <= f.modified) return true;
            return false;
        };
        if (!nd.listed) {
            if (runs.empty()) out.push_back(cannottell(nd.node, nd.dir, nd.why));
            continue;
        }
        for (const NodeChange* c : {&nd.moduser, &nd.tmp}) {
            if (!c->file.present || waits(c->file)) continue;
            if (!c->file.readable) {
                out.push_back(cannottell(nd.node, c->file.path,
                                         c->file.path + " is there but cannot be read (" + c->file.why + ")",
                                         "; look at the file by hand"));
            } else if (c == &nd.moduser) {
                out.push_back(unapplied(nd, *c, !runs.empty()));
            } else {
                out.push_back(unfinished(nd, *c));
            }
        }
    }
    return out;
}

std::vector<NodeFinding> checknodedirs(CheckBbs& b) {
    // The readings' own warnings are node.dab's, which the check gives once elsewhere.
    FileState state;
    Warnings told;
    bool before = readrunning(b, state, told, true);
    NodeDirs d = readnodedirs(b.ctrldir);
    bool after = readrunning(b, state, told, true);
    if (d.looked && !(before && after)) {
        d.looked = false;
        d.why = "node.dab could not be read for the nodes that run a program";
    }
    return judgenodedirs(d, b.running);
}

Warnings nodechangewarnings(const std::vector<NodeFinding>& f) {
    Warnings w;
    for (const NodeFinding& x : f) {
        if (x.node == 0) continue;
        if (x.kind == NodeFindingKind::CannotTell) {
            warnkind(w, "node directories: cannot tell", x.path, 0, x.text);
        } else {
            warn(w, x.path, 0, x.text);
        }
    }
    return w;
}
