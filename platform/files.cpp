// Shared files on Linux.
//   - Paths: backslashes become slashes; a missing component is searched case-blind.
//   - Sharing: the BBS's own whole-file open-file-description locks, non-blocking:
//     deny-write a read lock, deny-all a write lock, deny-none none. A truncating open
//     locks first and only then cuts the file, so a file another node holds is never
//     destroyed.
//   - Text streams: DOS line ends, Ctrl-Z ends a file, real byte positions.
#include "platform/files.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/syscalls.h"

namespace {

bool exists(const char* path) {
    struct stat st;
    return sys.stat(path, &st) == 0;
}

// The names of a few directories, kept while the directory is unchanged: case-blind
// lookups of absent names (a missing display file, say) need the whole listing, and
// start-up makes many in the same few directories. A listing is used again only while
// the directory's change time is what it was, and, on a file system with times in
// whole seconds, never for a directory changed in the last two (a change within the
// same second would not show).
struct Listing {
    std::string dir;
    struct timespec changed = {};
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<std::string> names;
};
Listing listings[4];
int nextlisting = 0;

const std::vector<std::string>* listingof(const char* dir) {
    struct stat st;
    if (sys.stat(dir, &st) != 0) return nullptr;
    for (Listing& l : listings) {
        if (l.dir == dir && l.dev == st.st_dev && l.ino == st.st_ino && l.changed.tv_sec == st.st_ctim.tv_sec &&
            l.changed.tv_nsec == st.st_ctim.tv_nsec)
            return &l.names;
    }
    DIR* d = sys.opendir(dir);
    if (!d) return nullptr;
    Listing& l = listings[nextlisting];
    l.names.clear();
    while (struct dirent* e = sys.readdir(d)) l.names.emplace_back(e->d_name);
    sys.closedir(d);
    // Nanoseconds in the change time show a file system with fine times; whole seconds
    // may be a coarse one.
    bool recent = st.st_ctim.tv_nsec == 0 && st.st_ctim.tv_sec + 2 >= sys.time(nullptr);
    l.dir = recent ? std::string() : std::string(dir);  // a recent listing serves this lookup only
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.changed = st.st_ctim;
    if (!recent) nextlisting = (nextlisting + 1) % 4;
    return &l.names;
}

// Find name case-blind in dir; on success copy the real name into name.
bool findcaseblind(const char* dir, char* name, size_t namesize) {
    const std::vector<std::string>* names = listingof(*dir ? dir : ".");
    if (!names) return false;
    for (const std::string& n : *names) {
        if (strcasecmp(n.c_str(), name) == 0 && n.size() < namesize) {
            std::strcpy(name, n.c_str());
            return true;
        }
    }
    return false;
}

// Wildcard match, case-blind: ? one byte, * any run.
bool wildmatch(const char* pat, const char* s) {
    for (; *pat; pat++, s++) {
        if (*pat == '*') {
            for (const char* t = s;; t++) {
                if (wildmatch(pat + 1, t)) return true;
                if (!*t) return false;
            }
        }
        if (!*s) return false;
        if (*pat != '?' && std::tolower(static_cast<unsigned char>(*pat)) !=
                               std::tolower(static_cast<unsigned char>(*s)))
            return false;
    }
    return *s == 0;
}

// The BBS's locks on Linux are open-file-description locks: tied to the descriptor,
// seen by the BBS's own, never dropped by another descriptor of this process (unlike
// classic record locks), and kept apart from flock(). Never waits.
bool ofdlock(int fd, short type, long pos, long n) {
    struct flock lk = {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = pos;
    lk.l_len = n;
    return sys.fcntl_lock(fd, F_OFD_SETLK, &lk) == 0;
}

// The whole-file lock that the BBS takes for a share mode: a read lock for deny-write,
// a write lock for deny-all.
bool sharelock(int fd, Share share) { return ofdlock(fd, share == Share::DenyAll ? F_WRLCK : F_RDLCK, 0, 0); }

// Why an open() failed: a missing file, or anything else.
FileError classify(int e) {
    if (e == ENOENT || e == ENOTDIR) return FileError::NotFound;
    return FileError::Other;
}

// The shared files open now, in a fixed table indexed by descriptor: a descriptor stays
// taken while its file is open, so the table never fills, whatever is left open. A
// descriptor beyond it (the door never has that many files open) is noted as lost, and
// from then on every wait counts as finding a file held: the check can no longer tell.
constexpr int kHeldFds = 256;
HeldFile held[kHeldFds];
bool isheld[kHeldFds];  // the descriptor holds a shared file, in held[fd]
bool heldlost = false;
HeldAtWait heldmode = HeldAtWait::Ignore;
long heldwaits = 0;
LetGo letgo = nullptr;

bool isoptionfile(const char* dospath) {
    const char* base = dospath;
    for (const char* p = dospath; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    for (const char* name : {"10$code.cfg", "25$code.cfg", "XX$code.cfg", "kivado.cfg"})
        if (strcasecmp(base, name) == 0) return true;
    return false;
}

void noteheld(int fd, const char* dospath, Share share) {
    if (fd >= kHeldFds) {
        heldlost = true;
        return;
    }
    HeldFile& h = held[fd];
    isheld[fd] = true;
    h.fd = fd;
    h.share = share;
    h.reason = share == Share::DenyWrite && isoptionfile(dospath) ? HoldReason::OptionFile : HoldReason::None;
    std::snprintf(h.path, sizeof h.path, "%s", dospath);
}

void forgetheld(int fd) {
    if (fd < kHeldFds) isheld[fd] = false;
}

const char* sharename(Share share) { return share == Share::DenyAll ? "deny-all" : "deny-write"; }

}  // namespace

void holdacrosswaits(int fd, HoldReason why) {
    if (fd < 0 || fd >= kHeldFds || !isheld[fd]) return;
    held[fd].reason = why;
    if (letgo) letgo(fd);
}

HoldReason holdreason(int fd) {
    return fd >= 0 && fd < kHeldFds && isheld[fd] ? held[fd].reason : HoldReason::None;
}

void setletgo(LetGo f) { letgo = f; }

void setheldatwait(HeldAtWait what) { heldmode = what; }

void assertnoneheld(const char* line, size_t len) {
    const HeldFile* bad = nullptr;
    for (int fd = 0; fd < kHeldFds && !bad; fd++)
        if (isheld[fd] && held[fd].reason == HoldReason::None) bad = &held[fd];
    if (!bad && !heldlost) return;
    heldwaits++;
    if (heldmode != HeldAtWait::Abort) return;
    if (len > 200) len = 200;
    if (bad) {
        std::fprintf(stderr, "\r\nkivado: %s is held %s while the door waits for a key at \"%.*s\"\r\n",
                     bad->path, sharename(bad->share), static_cast<int>(len), line);
    } else {
        std::fprintf(stderr, "\r\nkivado: a shared file beyond descriptor %d is open; waiting at \"%.*s\"\r\n",
                     kHeldFds - 1, static_cast<int>(len), line);
    }
    std::abort();
}

long heldatwaits() { return heldwaits; }

int heldfiles(HeldFile* out, int n) {
    int count = 0;
    for (int fd = 0; fd < kHeldFds; fd++) {
        if (!isheld[fd]) continue;
        if (count < n) out[count] = held[fd];
        count++;
    }
    return count;
}

bool resolvepath(const char* dospath, char* out, size_t outsize) {
    size_t n = std::strlen(dospath);
    if (n >= outsize) return false;
    for (size_t i = 0; i <= n; i++) out[i] = dospath[i] == '\\' ? '/' : dospath[i];
    if (exists(out)) return true;

    // Walk the components, fixing the case of each one that does not exist as written.
    char built[1024];
    size_t blen = 0;
    const char* p = out;
    if (*p == '/') built[blen++] = '/';
    built[blen] = 0;
    while (*p) {
        if (*p == '/') {
            p++;
            continue;
        }
        const char* end = std::strchr(p, '/');
        size_t clen = end ? static_cast<size_t>(end - p) : std::strlen(p);
        char comp[256];
        if (clen >= sizeof comp || blen + clen + 2 >= sizeof built) return false;
        std::memcpy(comp, p, clen);
        comp[clen] = 0;
        p += clen;
        std::memcpy(built + blen, comp, clen + 1);
        if (!exists(built) && std::strcmp(comp, ".") != 0 && std::strcmp(comp, "..") != 0) {
            built[blen] = 0;
            if (findcaseblind(built, comp, sizeof comp)) clen = std::strlen(comp);
            std::memcpy(built + blen, comp, clen + 1);
        }
        blen += clen;
        if (end) built[blen++] = '/';
        built[blen] = 0;
    }
    if (blen >= outsize) return false;
    std::memcpy(out, built, blen + 1);
    return true;
}

int fileopen(const char* dospath, unsigned access, Share share, FileError* err) {
    char path[1024];
    FileError dummy;
    if (!err) err = &dummy;
    if (!resolvepath(dospath, path, sizeof path)) {
        *err = FileError::Other;
        errno = ENAMETOOLONG;
        return -1;
    }
    // Without waiting: the open of a named pipe that nobody holds at the other end would
    // wait for ever, before the check below could refuse it. Reads and writes of a
    // regular file never wait in any case, so the flag changes nothing for them.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (access & 3) {
        case FA_WRITE: flags |= O_WRONLY; break;
        case FA_RDWR: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
    }
    if (access & FA_CREATE) flags |= O_CREAT;
    if (access & FA_APPEND) flags |= O_APPEND;
    int fd = sys.open(path, flags, 0666);
    if (fd < 0) {
        *err = classify(errno);
        return -1;
    }
    forgetheld(fd);  // a descriptor number given out again holds no earlier file
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a directory, device or pipe is no file
        sys.close(fd);
        errno = EISDIR;
        *err = FileError::Other;
        return -1;
    }
    if (share != Share::DenyNone && !sharelock(fd, share)) {
        int e = errno;
        sys.close(fd);
        errno = e;
        // Another holder refuses the lock with EAGAIN or EACCES: that is the "access
        // denied" that nopen and ntopen wait out; anything else is a plain failure.
        *err = e == EAGAIN || e == EACCES ? FileError::Denied : FileError::Other;
        return -1;
    }
    if ((access & FA_TRUNC) && sys.ftruncate(fd, 0) != 0) {
        int e = errno;
        sys.close(fd);
        errno = e;
        *err = FileError::Other;
        return -1;
    }
    if (share != Share::DenyNone) noteheld(fd, dospath, share);
    *err = FileError::None;
    return fd;
}

// The lock goes with the descriptor (the door never duplicates one), so once close has
// returned, failed or not, another node may take the file: only then is the layer above
// told, and says what it kept until then.
void fileclose(int fd) { filecloseok(fd); }

bool filecloseok(int fd) {
    if (fd < 0) return false;
    forgetheld(fd);
    bool ok = sys.close(fd) == 0;
    if (letgo) letgo(fd);
    return ok;
}

long fileread(int fd, void* buf, size_t n) {
    for (;;) {
        ssize_t r = sys.read(fd, buf, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
    }
}

bool filewrite(int fd, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = sys.write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

long filelength(int fd) {
    struct stat st;
    return sys.fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long filetell(int fd) { return static_cast<long>(sys.lseek(fd, 0, SEEK_CUR)); }

bool fileseek(int fd, long pos) { return sys.lseek(fd, pos, SEEK_SET) == pos; }

bool filetruncate(int fd, long len) { return sys.ftruncate(fd, len) == 0; }

bool fileremove(const char* dospath) {
    char path[1024];
    return resolvepath(dospath, path, sizeof path) && sys.unlink(path) == 0;
}

bool filelockrange(int fd, long pos, long n) { return ofdlock(fd, F_WRLCK, pos, n); }

void fileunlockrange(int fd, long pos, long n) { ofdlock(fd, F_UNLCK, pos, n); }

bool filesetshare(int fd, Share share) {
    return share == Share::DenyNone ? ofdlock(fd, F_UNLCK, 0, 0) : sharelock(fd, share);
}

// Replaces `to` in one step: a reader sees the old file or the whole new one.
bool filerename(const char* dosfrom, const char* dosto) {
    char from[1024], to[1024];
    return resolvepath(dosfrom, from, sizeof from) && resolvepath(dosto, to, sizeof to) &&
           sys.rename(from, to) == 0;
}

NewFile filecreatenew(const char* dospath) {
    char path[1024];
    if (!resolvepath(dospath, path, sizeof path)) {
        errno = ENAMETOOLONG;
        return NewFile::Failed;
    }
    // O_EXCL: the existence test and the creation are one step of the file system.
    int fd = sys.open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return errno == EEXIST ? NewFile::Exists : NewFile::Failed;
    // The file is made by now, whatever the close says: it is a marker without bytes.
    return sys.close(fd) == 0 ? NewFile::Created : NewFile::Failed;
}

int filelastbyte(int fd, long len) {
    if (len == 0) return '\n';
    unsigned char c;
    if (len < 0 || !fileseek(fd, len - 1) || fileread(fd, &c, 1) != 1) return -1;
    return c;
}

bool filesync(int fd) { return sys.fsync(fd) == 0; }

bool enterdirectory(const char* path) {
    if (sys.chdir(path) != 0) return false;
    DIR* d = sys.opendir(".");
    if (!d) return false;
    sys.closedir(d);
    return true;
}

bool workingdirectory(char* out, size_t n) { return sys.getcwd(out, n) != nullptr; }

bool filefind(const char* dospattern, long* size) {
    char path[1024];
    if (!resolvepath(dospattern, path, sizeof path)) return false;
    char* slash = std::strrchr(path, '/');
    const char* pat = slash ? slash + 1 : path;
    if (!std::strpbrk(pat, "?*")) {
        // A plain name: resolvepath has already found it case-blind when it is there,
        // so one stat answers without scanning the directory again.
        struct stat st;
        if (pat[0] == '.' || sys.stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (size) *size = static_cast<long>(st.st_size);
        return true;
    }
    char dir[1024];
    if (slash) {
        size_t dlen = static_cast<size_t>(slash - path) + 1;
        std::memcpy(dir, path, dlen);
        dir[dlen] = 0;
    } else {
        std::strcpy(dir, "./");
    }
    DIR* d = sys.opendir(dir);
    if (!d) return false;
    bool found = false;
    while (struct dirent* e = sys.readdir(d)) {
        if (e->d_name[0] == '.' || !wildmatch(pat, e->d_name)) continue;
        char full[1400];
        std::snprintf(full, sizeof full, "%s%s", dir, e->d_name);
        struct stat st;
        if (sys.stat(full, &st) == 0 && S_ISREG(st.st_mode)) {
            if (size) *size = static_cast<long>(st.st_size);
            found = true;
            break;
        }
    }
    sys.closedir(d);
    return found;
}

bool textattach(TextFile& tf, int fd) {
    tf.fd = fd;
    tf.head = tf.tail = 0;
    tf.ended = tf.failed = false;
    tf.error = 0;
    tf.bufstart = fd >= 0 ? filetell(fd) : -1;
    return tf.bufstart >= 0;
}

// Read the next buffer of the file; false at its end or on an error.
static bool refill(TextFile& tf) {
    if (tf.ended) return false;
    tf.bufstart += tf.tail;
    tf.head = tf.tail = 0;
    long n = fileread(tf.fd, tf.buf, sizeof tf.buf);
    if (n <= 0) {
        if (n < 0) {
            tf.failed = true;
            tf.error = errno;
        }
        tf.ended = true;
        return false;
    }
    tf.tail = static_cast<int>(n);
    return true;
}

int textgets(TextFile& tf, char* out, int max) {
    int n = 0;
    const int room = max - 1;
    while (n < room) {
        if (tf.head == tf.tail && !refill(tf)) break;
        // Copy the run of plain bytes in the buffer in one tight loop: a code list of a
        // million lines is searched through here.
        const uint8_t* p = tf.buf + tf.head;
        int avail = std::min(tf.tail - tf.head, room - n);
        int i = 0;
        while (i < avail && p[i] != '\n' && p[i] != '\r' && p[i] != 0x1A) {
            out[n + i] = static_cast<char>(p[i]);
            i++;
        }
        n += i;
        tf.head += i;
        if (i == avail) continue;
        uint8_t c = p[i];
        tf.head++;
        if (c == 0x1A) {  // DOS end of file
            tf.ended = true;
            tf.head = tf.tail;
            break;
        }
        if (c == '\r') {  // dropped before an LF, kept anywhere else
            if (tf.head == tf.tail && !refill(tf)) {
                out[n++] = '\r';
                break;
            }
            if (tf.buf[tf.head] != '\n') out[n++] = '\r';
            continue;
        }
        out[n++] = '\n';
        break;
    }
    out[n] = 0;
    return n;
}

long texttell(TextFile& tf) { return tf.bufstart + tf.head; }

bool textputs(TextFile& tf, const char* s) {
    char line[1024];
    size_t n = 0;
    for (; *s; s++) {
        if (n + 2 > sizeof line) {
            if (!filewrite(tf.fd, line, n)) return !(tf.failed = true);
            n = 0;
        }
        if (*s == '\n') line[n++] = '\r';
        line[n++] = *s;
    }
    if (n && !filewrite(tf.fd, line, n)) return !(tf.failed = true);
    return true;
}

// Where s (1 byte or more, shorter than a piece) stands in b[0, n) with a CR, an LF or a
// NUL just after it: a piece that matches s ends there (its line's end, or the NUL that
// ends its text), so no other place of s can start a match. Three bytes are compared at
// every position at once, 16 or 32 positions a step, so the search of a list of ten
// million IDs runs near the speed of reading it; what passes is compared whole.
static const uint8_t* endedtail(const uint8_t* b, size_t i, size_t n, const char* s, size_t m) {
    for (; i + m < n; i++) {
        uint8_t t = b[i + m];
        if ((t == '\n' || t == '\r' || t == 0) && std::memcmp(b + i, s, m) == 0) return b + i;
    }
    return nullptr;
}

#if defined(__x86_64__) && defined(__GNUC__)
// One step's candidates as a bit a position: the first and last bytes of s in place,
// and a line end or NUL after them.
#define KIVADO_ENDED_STEP(W, LOAD, EQ, OR, AND, MASK, SET)                                  \
    const auto first = SET(static_cast<char>(s[0])), last = SET(static_cast<char>(s[m - 1])); \
    const auto cr = SET('\r'), lf = SET('\n'), nul = SET(0);                                  \
    size_t i = 0;                                                                            \
    for (; i + m + W <= n; i += W) {                                                         \
        auto a = LOAD(b + i), c = LOAD(b + i + m - 1), t = LOAD(b + i + m);                  \
        auto e = AND(AND(EQ(a, first), EQ(c, last)), OR(OR(EQ(t, cr), EQ(t, lf)), EQ(t, nul))); \
        for (unsigned bits = static_cast<unsigned>(MASK(e)); bits; bits &= bits - 1) {      \
            size_t k = i + static_cast<size_t>(__builtin_ctz(bits));                         \
            if (std::memcmp(b + k, s, m) == 0) return b + k;                                 \
        }                                                                                    \
    }                                                                                        \
    return endedtail(b, i, n, s, m);

static inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
static const uint8_t* endedsse2(const uint8_t* b, size_t n, const char* s, size_t m) {
    KIVADO_ENDED_STEP(16, load16, _mm_cmpeq_epi8, _mm_or_si128, _mm_and_si128, _mm_movemask_epi8, _mm_set1_epi8)
}

__attribute__((target("avx2"))) static inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) static const uint8_t* endedavx2(const uint8_t* b, size_t n, const char* s,
                                                                 size_t m) {
    KIVADO_ENDED_STEP(32, load32, _mm256_cmpeq_epi8, _mm256_or_si256, _mm256_and_si256, _mm256_movemask_epi8,
                      _mm256_set1_epi8)
}
#undef KIVADO_ENDED_STEP

static const void* findended(const uint8_t* b, size_t n, const char* s, size_t m) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? endedavx2(b, n, s, m) : endedsse2(b, n, s, m);
}
#else
static const void* findended(const uint8_t* b, size_t n, const char* s, size_t m) { return endedtail(b, 0, n, s, m); }
#endif

// The lines from tf.head on that the buffer alone decides, searched in place. Within a
// run of bytes free of Ctrl-Z, textgets turns each byte into one byte of its line except
// a CR just before an LF, which it drops: so a line ending at an LF in the buffer is its
// bytes less that CR, cut into pieces of room bytes from where it starts, and a run with
// no LF at all is pieces of room bytes as long as a byte follows each (a CR at a piece's
// end is kept only when no LF follows it). Any line matching s holds s at its start, so
// memmem finds the lines worth a look and only those are cut into pieces and compared.
// Returns the offset of the match, with tf.head past it; or -1 with tf.head at the first
// line left to textgets.
// The same search on any bytes: b[from, lim) at file offset base + from (from a line
// start, or the start of a piece of a long line); head is where the search left off.
static long scanbytes(const uint8_t* b, int from, int lim, long base, const char* s, size_t m, int room,
                      int& head) {
    // The lines that end in the buffer: up to its last LF.
    const void* lastlf = memrchr(b + from, '\n', static_cast<size_t>(lim - from));
    const int end = lastlf ? static_cast<int>(static_cast<const uint8_t*>(lastlf) - b) + 1 : from;
    // A line holding s is taken whole: its pieces that start at or after the hit are
    // compared, and the search goes on after its LF. Where s turns up in line after
    // line, memmem starting again at each costs more than looking at every line, so
    // after a run of close hits the rest of the buffer is taken line by line.
    int closehits = 0;
    while (from < end) {
        int h = from;
        if (closehits < 16) {
            const void* hit = m > 0 && static_cast<int>(m) < room
                                  ? findended(b + from, static_cast<size_t>(end - from), s, m)
                                  : memmem(b + from, static_cast<size_t>(end - from), s, m);
            if (!hit) break;
            h = static_cast<int>(static_cast<const uint8_t*>(hit) - b);
            closehits = h - from < 64 ? closehits + 1 : 0;
        }
        const void* prev = memrchr(b + from, '\n', static_cast<size_t>(h - from));
        const int ls = prev ? static_cast<int>(static_cast<const uint8_t*>(prev) - b) + 1 : from;
        const int le = static_cast<int>(static_cast<const uint8_t*>(
                                            std::memchr(b + h, '\n', static_cast<size_t>(end - h))) - b);
        const int ce = le > ls && b[le - 1] == '\r' ? le - 1 : le;  // where the text ends
        const int whole = (ce - ls) / room;  // pieces of room bytes before the last one
        for (int k = (h - ls + room - 1) / room; k <= whole; k++) {
            const int q = ls + k * room;
            const int qe = k < whole ? q + room : ce;
            if (static_cast<size_t>(qe - q) >= m && std::memcmp(b + q, s, m) == 0 &&
                (static_cast<size_t>(qe - q) == m || b[q + m] == 0)) {
                head = k < whole ? q + room : le + 1;
                return base + q;
            }
        }
        from = le + 1;
    }
    // After the last LF: whole pieces of a long line, each followed by a byte of it.
    int q = end;
    for (; q + room < lim; q += room) {
        if (static_cast<size_t>(room) >= m && std::memcmp(b + q, s, m) == 0 &&
            (static_cast<size_t>(room) == m || b[q + m] == 0)) {
            head = q + room;
            return base + q;
        }
    }
    head = q;
    return -1;
}

static long scaninplace(TextFile& tf, const char* s, size_t m, int room, int lim) {
    return scanbytes(tf.buf, tf.head, lim, tf.bufstart, s, m, room, tf.head);
}

long textfind(TextFile& tf, const char* s, int max) {
    if (max < 2 || max > kTextFindMax) return -1;  // textgets gives such a reader nothing
    const size_t m = std::strlen(s);
    const int room = max - 1;
    long zbuf = -1;  // the buffer (by its offset) whose first Ctrl-Z from zat on is known
    int zat = 0;     // that Ctrl-Z, or the buffer's tail
    for (;;) {
        if (tf.head < tf.tail) {
            if (zbuf != tf.bufstart || zat < tf.head) {
                const void* z = std::memchr(tf.buf + tf.head, 0x1A, static_cast<size_t>(tf.tail - tf.head));
                zat = z ? static_cast<int>(static_cast<const uint8_t*>(z) - tf.buf) : tf.tail;
                zbuf = tf.bufstart;
            }
            long at = scaninplace(tf, s, m, room, zat);
            if (at >= 0) return at;
        }
        // What the buffer cannot decide: a line across its end, or up to a Ctrl-Z.
        long at = texttell(tf);
        char line[kTextFindMax];
        int n = textgets(tf, line, max);
        bool lineend = n > 0 && line[n - 1] == '\n';
        if (n == 0 || (!lineend && tf.ended)) {
            tf.left = at;
            return -1;
        }
        size_t len = std::strlen(line);
        if (lineend && len == static_cast<size_t>(n)) len--;
        if (len == m && std::memcmp(line, s, m) == 0) return at;
    }
}

bool filesame(int a, int b) {
    struct stat sa, sb;
    return sys.fstat(a, &sa) == 0 && sys.fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool textpieceis(TextFile& tf, const char* s, int max) {
    if (max < 2 || max > kTextFindMax) return false;
    char line[kTextFindMax];
    int n = textgets(tf, line, max);
    if (n == 0) return false;
    bool lineend = line[n - 1] == '\n';
    if (!lineend && tf.ended) return false;  // cut short by the end or a Ctrl-Z
    size_t len = std::strlen(line);
    if (lineend && len == static_cast<size_t>(n)) len--;
    return len == std::strlen(s) && std::memcmp(line, s, len) == 0;
}

// The Ctrl-Z bytes that end a file, read from its end backwards in small steps; the
// file is cut just before the first of them. A file that ends otherwise is left alone.
long filecuteofmarks(int fd, long len) {
    if (len < 0) return -1;
    long keep = len;  // the length without the marks found so far
    unsigned char b[512];
    while (keep > 0) {
        long from = keep > static_cast<long>(sizeof b) ? keep - static_cast<long>(sizeof b) : 0;
        size_t n = static_cast<size_t>(keep - from);
        if (!fileseek(fd, from) || fileread(fd, b, n) != static_cast<long>(n)) return -1;
        size_t i = n;
        while (i > 0 && b[i - 1] == 0x1A) i--;
        keep = from + static_cast<long>(i);
        if (i > 0) break;
    }
    if (keep == len) return len;
    return filetruncate(fd, keep) ? keep : -1;
}
