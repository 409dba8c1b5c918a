// Shared files, as the door sees them: DOS-style paths (a backslash is a separator),
// names matched without regard to case, the three sharing modes of a multi-node BBS,
// text streams with DOS line ends, and a directory search with wildcards.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Share { DenyNone, DenyWrite, DenyAll };

// Access bits for fileopen: one of the first three, with any of the rest.
enum : unsigned {
    FA_READ = 0,
    FA_WRITE = 1,
    FA_RDWR = 2,
    FA_CREATE = 0x100,
    FA_APPEND = 0x200,
    FA_TRUNC = 0x400,
};

enum class FileError { None, Denied, NotFound, Other };

// The path the door means by a DOS-style name: separators turned round and each
// component looked up case-blind where the exact name does not exist. A component
// that matches nothing keeps the name as written (that is what a new file gets).
// Returns false when the result would not fit in out.
bool resolvepath(const char* dospath, char* out, size_t outsize);

// Open with a sharing mode. A refused lock is FileError::Denied: the one place where a
// file "held by another node" is told apart from every other failure.
// Every deny-write and deny-all open is noted in the table of held files below until
// its fileclose.
int fileopen(const char* dospath, unsigned access, Share share, FileError* err);
void fileclose(int fd);
bool filecloseok(int fd);  // the same, for a writer that must know the close succeeded

// No shared file is held while the door waits for a caller's key: a caller on another
// node who wants it then would wait out the retries and be refused, however long this
// caller takes to read a screen. fileopen notes each file it opens deny-write or
// deny-all (NODE.DAB is open deny-none for the whole run and only range-locked while a
// record changes, so it is never in the table), fileclose forgets it, and every wait
// for a key asks assertnoneheld first. The only holds a wait may find are these:
enum class HoldReason : uint8_t {
    None,  // closed before the next wait: every shared open but the two below
    // An option file (10$code.cfg, 25$code.cfg, XX$code.cfg, or kivado.cfg for a tier
    // without one) opened to read, while the caller picks an option from it: deny-write
    // lets every other reader in, and no copy of the door ever writes these files, so
    // the hold refuses nobody. Noted as such by fileopen from the name and sharing.
    OptionFile,
    // profit2.dat held deny-all by the sysop's profit editor from its read to its
    // write, marked so by the editor (holdacrosswaits). Let go between the two, the
    // editor's write would put back, unseen, the figures as they were before any sale
    // that another node counted meanwhile. Held, that node's caller is still served
    // (the account change does not wait for the statistics): only the count is refused,
    // and the sysop, who chose to edit then, is told by short message.
    ProfitEditor,
};
// testdrv.dat is no such hold: other nodes' test drives append to it, so it is read
// and let go before the caller types the code, and opened again for the append.

// Mark an open shared file as one that may be held across waits for a key, for why.
void holdacrosswaits(int fd, HoldReason why);
// Why an open shared file may be held across waits: None for every other hold, and for
// a descriptor that holds no shared file.
HoldReason holdreason(int fd);

// Called with a descriptor once its file keeps no other node from it as long as this
// caller reads a screen: just after fileclose or filecloseok has closed it, and just
// after holdacrosswaits has marked it. The layer of the shared opens hands one in and
// says there what an open had to say while it held the file; nullptr hands none.
using LetGo = void (*)(int fd);
void setletgo(LetGo f);

// What a wait does when it finds a shared file held that it may not: the door for
// callers goes on (Ignore; the wait is only counted), the test build's door ends at
// once with a message that names the file and the line on the screen (Abort).
enum class HeldAtWait : uint8_t { Ignore, Abort };
void setheldatwait(HeldAtWait what);
// The check that every wait for a key makes first; line and len are the text of the
// line on the screen (the prompt the wait answers).
void assertnoneheld(const char* line, size_t len);
// How many waits found a shared file held that they may not, since the start.
long heldatwaits();
// The shared files open now, allowed or not: how many, and the first n of them in out.
struct HeldFile {
    int fd;
    Share share;
    HoldReason reason;
    char path[128];  // the name as the opener gave it (cut to fit)
};
int heldfiles(HeldFile* out, int n);
long fileread(int fd, void* buf, size_t n);          // bytes read, 0 at the end, -1 error
bool filewrite(int fd, const void* buf, size_t n);   // all of it, or false
long filelength(int fd);                              // -1 on error
long filetell(int fd);
bool fileseek(int fd, long pos);
bool filetruncate(int fd, long len);
bool fileremove(const char* dospath);
// An exclusive lock on n bytes at pos, not waiting: the BBS's own open-file-description
// record lock, so a second descriptor in this process can never drop it. False when
// another holder has the bytes (or the call fails).
bool filelockrange(int fd, long pos, long n);
void fileunlockrange(int fd, long pos, long n);
// The whole-file lock of a share mode on a file already open, not waiting (DenyNone
// drops it): for a reader that holds a file only while it reads a part. False when
// another holder refuses it. The table of held files is left as the open made it.
bool filesetshare(int fd, Share share);
bool filerename(const char* dosfrom, const char* dosto);  // replaces dosto whole
// Create an empty file that must not exist yet, in one step: of several copies of the
// door that try at once, exactly one is told Created. Failed leaves errno with why.
enum class NewFile { Created, Exists, Failed };
NewFile filecreatenew(const char* dospath);
// The last byte of a file of len bytes; '\n' for an empty one (no line is open there),
// -1 when it cannot be read. Moves the file's offset.
int filelastbyte(int fd, long len);
bool filesync(int fd);  // the file's bytes are on the disk
// Make path the working directory; false when it cannot be entered or does not list
// (the case-blind lookup of every file name reads the directory).
bool enterdirectory(const char* path);
// The working directory's path, or false when it does not fit in n bytes.
bool workingdirectory(char* out, size_t n);

// Directory search: ? and * wildcards, case-blind, regular files only (no directories,
// devices or names that start with a dot). Gives the size of the first match.
bool filefind(const char* dospattern, long* size);

// A text stream on an open descriptor: reading drops the CR of each CR LF and stops at
// a Ctrl-Z; writing turns each LF into CR LF. Positions are real byte offsets.
struct TextFile {
    int fd = -1;
    uint8_t buf[131072];
    int head = 0, tail = 0;
    long bufstart = 0;  // file offset of buf[0] while reading
    bool ended = false;  // end of file or Ctrl-Z seen
    bool failed = false; // a read or write error
    int error = 0;       // the errno of the read that failed, 0 while none did
    long left = -1;      // where the last textfind that found nothing left off
};

bool textattach(TextFile& tf, int fd);  // false for a descriptor that is not open
// fgets: at most max-1 bytes, the LF included when it fits. Returns the number of
// bytes stored (a NUL byte in the file counts like any other), 0 at the end.
int textgets(TextFile& tf, char* out, int max);
bool textputs(TextFile& tf, const char* s);
// The byte offset in the file where the next textgets starts.
long texttell(TextFile& tf);
// The search of a code list: reads the stream as a run of textgets(tf, line, max) would
// (a line longer than max-1 bytes comes in pieces, each a line of its own) and stops at
// the first line read whose text is s, the text being the line without its LF and only
// up to its first NUL byte. A line that the end of the file or a Ctrl-Z cuts short is
// never taken. Gives the offset where that line starts, with the stream just past it as
// textgets would leave it, or -1 once the stream is at its end, with tf.left at the
// start of the line it could not take (the part line the end or a Ctrl-Z cuts short),
// or at the end: a search of the file from there, after lines were appended to it,
// finds what this one could not. max is 2 to kTextFindMax. Lines held whole in the
// buffer are matched there, in place; the rest go through textgets.
constexpr int kTextFindMax = 256;
long textfind(TextFile& tf, const char* s, int max);
// Whether the piece textgets gives next is the line s, by textfind's rule.
bool textpieceis(TextFile& tf, const char* s, int max);
// Whether two open descriptors are of one file: a list replaced between two opens is
// another file.
bool filesame(int a, int b);

// Cut the Ctrl-Z bytes (the DOS end-of-file mark, one or several) that end a file of
// len bytes, so that text appended after them is read: a text stream stops at the
// first one. The file's length afterwards, or -1 when it cannot be read or cut (a
// failed cut leaves the file as it was). The file must be open for writing and held by
// the caller; moves the file's offset.
long filecuteofmarks(int fd, long len);
