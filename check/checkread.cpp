// The checker's shared open, the watch on the door's readers and the file's own
// warnings. A file is opened deny-write, as the door's readers open it, so the check can
// run while callers are online: another node's write waits, at most, for one read.
#include "check/checkread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "bbs/nopen.h"
#include "sysop/stock.h"

namespace {

void tellsplit(FileReading& f, const std::string* rest) {
    std::string text = fmtstring("longer than its limit of %d bytes (the line end counted): ", f.split.limit);
    if (f.secret) {
        text += f.splitnote;
    } else {
        text += "the door takes \"" + shown(f.split.front) + "\"; " + f.splitnote;
        if (rest) text += " (the rest: \"" + shown(*rest) + "\")";
    }
    warn(*f.warnings, f.name, f.split.line, text);
    f.split.on = false;
}

// The watch: number the piece by the line it starts on, and note a line that the read's
// limit split (more bytes follow a full piece without its line end).
void seen(void* ctx, const LinePiece& p) {
    FileReading& f = *static_cast<FileReading*>(ctx);
    std::string bytes(p.bytes, static_cast<size_t>(p.n));
    if (f.split.on) {
        if (p.n > 0) {
            tellsplit(f, &bytes);
        } else {
            f.split.on = false;  // the file ended right at the limit: nothing moves
        }
    }
    f.pieces.push_back(PieceAt{f.line, p.n, p.lineend, listlinetaken(p), bytes});
    if (p.n == 0) f.pastend = true;
    if (p.n == p.limit && !p.lineend) f.split = PendingSplit{true, f.line, p.limit, bytes};
    if (p.lineend) f.line++;
}

}  // namespace

bool openreading(FileReading& f, const char* name, Warnings& w, FileError* err) {
    f.name = name;
    f.warnings = &w;
    FileError e = FileError::None;
    int failures;
    int fd = openwaiting(name, FA_READ, failures, &e);  // the door's own patience
    f.error = errno;
    if (err) *err = e;
    if (fd < 0) return false;
    if (!textattach(f.tf, fd)) {
        f.error = errno;
        fileclose(fd);
        if (err) *err = FileError::Other;
        return false;
    }
    f.error = 0;
    f.firstwarning = w.kept.size();
    f.fd = fd;
    f.length = filelength(fd);
    f.watch = LineWatch{seen, &f};
    f.line = 1;
    f.pastend = false;
    f.pieces.clear();
    f.split.on = false;
    f.readlimit = -1;
    f.blockwise = false;
    f.held = true;
    f.refused = false;
    f.watchfd = -1;
    f.watchlength = -1;
    f.gzip = nullptr;
    f.failure.clear();
    return true;
}

void holdblockwise(FileReading& f, int watchfd) {
    f.blockwise = true;
    f.held = true;
    f.watchfd = watchfd;
}

bool retake(FileReading& f) {
    if (f.held) return true;
    for (int failures = 0; failures < 51; failures++) {
        if (failures > 10) waitms(50);
        if (filesetshare(f.fd, Share::DenyWrite)) {
            f.held = true;
            return true;
        }
    }
    f.refused = true;
    f.tf.failed = true;
    return false;
}

void drophold(FileReading& f) {
    if (!f.held) return;
    if (f.watchfd >= 0) f.watchlength = filelength(f.watchfd);
    filesetshare(f.fd, Share::DenyNone);
    f.held = false;
}

std::string readfailure(FileError e, int err) {
    if (e == FileError::Denied) return "held by another node the whole time (51 attempts); check again";
    return err != 0 ? std::strerror(err) : "the system gave no reason";
}

void cannotread(Warnings& w, FileState& s, const std::string& why) {
    s.readable = false;
    s.why = why;
    warn(w, s.name, 0, "cannot read " + s.name + ": " + why);
}

bool openpresent(FileReading& f, FileState& s, Warnings& w) {
    FileError e;
    f.state = &s;
    if (openreading(f, s.name.c_str(), w, &e)) {
        s.present = true;
        s.readable = true;
        return true;
    }
    s.present = e != FileError::NotFound;
    s.readable = false;
    if (s.present) cannotread(w, s, readfailure(e, f.error));
    return false;
}

bool closereading(FileReading& f) {
    bool whole = !f.tf.failed;
    if (!whole) {
        std::vector<CheckWarning>& w = f.warnings->kept;
        std::string name = f.name;
        w.erase(std::remove_if(w.begin() + static_cast<long>(std::min(f.firstwarning, w.size())), w.end(),
                               [&](const CheckWarning& x) { return x.file == name; }),
                w.end());
        // The file's kinds, named by it, with the ones they only counted.
        std::erase_if(f.warnings->capped, [&](const CheckCapped& c) {
            if (c.kind.compare(0, name.size() + 2, name + ": ") != 0) return false;
            f.warnings->notkept -= std::max(0L, c.total - kKeptOfAKind);
            return true;
        });
        std::string why = f.failure;
        if (why.empty()) why = readfailure(f.refused ? FileError::Denied : FileError::Other, f.tf.error);
        if (f.state) {
            cannotread(*f.warnings, *f.state, why);
        } else {
            warn(*f.warnings, name, 0, "cannot read " + name + ": " + why);
        }
    } else if (f.split.on && texttell(f.tf) < f.length) {
        // A split in the last read that the layout reads: the rest is never read, but
        // the field is cut all the same.
        tellsplit(f, nullptr);
    }
    f.split.on = false;
    if (f.fd >= 0) fileclose(f.fd);
    f.fd = -1;
    return whole;
}

bool letgo(FileReading& f) {
    if (f.fd < 0 || f.length < 0) return false;
    if (f.length == 0) {
        // Empty, or a file of the system that reads more than its length says: that one
        // is read to its end as before.
        char c;
        long n = fileread(f.fd, &c, 1);
        if (n != 0 || !fileseek(f.fd, 0)) return false;
    }
    FileError e;
    int free = fileopen(f.name, FA_READ, Share::DenyNone, &e);
    if (free < 0) return false;
    fileclose(f.fd);
    f.fd = free;
    f.tf.fd = free;
    f.readlimit = f.length;
    return true;
}

void clearpieces(FileReading& f) { f.pieces.clear(); }

bool hasnumber(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) p++;
    if (*p == '+' || *p == '-') p++;
    return std::isdigit(*p) != 0;
}

std::string piecetext(const PieceAt& p) {
    size_t lf = p.bytes.find('\n');
    return lf == std::string::npos ? p.bytes : p.bytes.substr(0, lf);
}

void checknumber(FileReading& f, const PieceAt& p, const char* what) {
    if (p.n == 0) return;
    std::string text = piecetext(p);
    if (text.empty() || hasnumber(text.c_str())) return;
    std::string value = f.secret ? std::string() : " (\"" + shown(text) + "\")";
    warn(*f.warnings, f.name, p.line,
         fmtstring("the %s line holds no digits%s: the door reads it as 0", what, value.c_str()));
}
