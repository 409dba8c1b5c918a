// The gzip reader on files that zlib (and the gzip command, where there is one) makes
// here: round trips of one member, several and none of content, headers with every
// optional field, reads of any block size; each kind of damage told in its words; a
// limit short of the file's end; a failed read; and a 20 MB log in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "check/gzread.h"
#include "platform/files.h"
#include "platform/syscalls.h"

namespace {

namespace fs = std::filesystem;

// Optional header fields of a member, as gzip -N and other writers set them.
struct Header {
    std::string name, comment, extra;
    bool hcrc = false;
};

// One gzip member holding text, made by zlib's deflate.
std::string member(const std::string& text, int level = Z_DEFAULT_COMPRESSION, const Header* h = nullptr) {
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header head = {};
    if (h) {
        head.name = reinterpret_cast<Bytef*>(const_cast<char*>(h->name.c_str()));
        head.comment = reinterpret_cast<Bytef*>(const_cast<char*>(h->comment.c_str()));
        head.extra = reinterpret_cast<Bytef*>(const_cast<char*>(h->extra.data()));
        head.extra_len = static_cast<uInt>(h->extra.size());
        head.hcrc = h->hcrc;
        head.os = 3;
        EXPECT_EQ(deflateSetHeader(&z, &head), Z_OK);
    }
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Log lines as the door writes them (CR LF ends, ^A codes), numbered from first,
// added to s (whose room is used again: no allocation once it is large enough).
void appendlines(std::string& s, int first, int count) {
    char line[160];
    for (int i = first; i < first + count; i++) {
        std::snprintf(line, sizeof line, "\x01" "c[VALIDATED] ID %07d by Caller %d, tier $%d\r\nThu Dec 24 21:%02d:%02d 2026\r\n",
                      1000000 + i % 9000000, i, i % 3 == 0 ? 10 : 25, i / 60 % 60, i % 60);
        s += line;
    }
}

std::string loglines(int first, int count) {
    std::string s;
    appendlines(s, first, count);
    return s;
}

class GzipRead : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kivado-gzread-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        sys = realsys;
        fs::remove_all(dir);
    }
    std::string put(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    struct Result {
        long last = 0;       // what the last gzipread gave: 0 at the end, -1 on failure
        std::string bytes;   // everything given
        std::string why;
        int error = 0;
        int members = 0;
        long long in = 0, out = 0;
    };
    // The file read to its end (or failure) in blocks of the given size, as the log's
    // line reader would: opened read-only, deny-write, by the platform.
    Result readall(const std::string& path, size_t block = 256 * 1024, long limit = -1) {
        Result r;
        FileError e;
        int fd = fileopen(path.c_str(), FA_READ, Share::DenyWrite, &e);
        EXPECT_GE(fd, 0) << path;
        GzipReader g;
        EXPECT_TRUE(gzipbegin(g, fd, limit));
        std::vector<char> buf(block);
        for (;;) {
            r.last = gzipread(g, buf.data(), buf.size());
            if (r.last <= 0) break;
            EXPECT_LE(static_cast<size_t>(r.last), block);
            r.bytes.append(buf.data(), static_cast<size_t>(r.last));
        }
        if (r.last < 0) {
            EXPECT_EQ(gzipread(g, buf.data(), buf.size()), -1) << "a failure stays a failure";
        }
        r.why = g.why;
        r.error = g.error;
        r.members = g.members;
        r.in = g.in;
        r.out = g.out;
        gzipend(g);
        fileclose(fd);
        return r;
    }
    fs::path dir;
};

struct RoundTrip {
    const char* what;
    std::vector<std::string> members;
    size_t block;
};

TEST_F(GzipRead, GivesBackWhatWasCompressed) {
    std::string binary;
    for (int i = 0; i < 4096; i++) binary += static_cast<char>(i * 7 % 256);  // NUL, CR, LF and Ctrl-Z among them
    const RoundTrip cases[] = {
        {"one member of log lines", {loglines(1, 500)}, 256 * 1024},
        {"one member read a byte at a time", {loglines(1, 40)}, 1},
        {"one member in blocks of 7", {loglines(1, 300)}, 7},
        {"several members, as cat a.gz b.gz makes", {loglines(1, 100), loglines(101, 3000), loglines(3101, 5)}, 4096},
        {"several members, a byte at a time", {loglines(1, 3), loglines(4, 3)}, 1},
        {"an empty member between two", {loglines(1, 10), "", loglines(11, 10)}, 64},
        {"one empty member: a rotation of an empty log", {""}, 4096},
        {"bytes of every value", {binary, binary}, 1000},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file, text;
        for (const std::string& m : c.members) {
            file += member(m);
            text += m;
        }
        Result r = readall(put("log.gz", file), c.block);
        EXPECT_EQ(r.last, 0) << r.why;
        EXPECT_EQ(r.why, "");
        EXPECT_TRUE(r.bytes == text) << "read " << r.bytes.size() << " bytes of " << text.size();
        EXPECT_EQ(r.members, static_cast<int>(c.members.size()));
        EXPECT_EQ(r.in, static_cast<long long>(file.size()));
        EXPECT_EQ(r.out, static_cast<long long>(text.size()));
    }
}

TEST_F(GzipRead, ReadsEveryHeaderFieldAndEveryLevel) {
    Header h{"zolp_log.txt.1", "rotated by logrotate", std::string("AB\x04\x00" "abcd", 8), true};
    std::string text = loglines(1, 200);
    for (int level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        Result r = readall(put("log.gz", member(text, level, &h) + member(text, level)));
        EXPECT_EQ(r.last, 0) << r.why;
        EXPECT_TRUE(r.bytes == text + text);
    }
}

// What the gzip command writes (its own header, the file's name in it), one file and
// two concatenated, when the machine has gzip.
TEST_F(GzipRead, ReadsWhatTheGzipCommandWrites) {
    if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip command here";
    std::string first = loglines(1, 2000), second = loglines(2001, 10);
    put("a", first);
    put("b", second);
    std::string cmd = "cd '" + dir.string() + "' && gzip -9 a && gzip -n b && cat a.gz b.gz > both.gz";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Result one = readall((dir / "a.gz").string());
    EXPECT_EQ(one.last, 0) << one.why;
    EXPECT_TRUE(one.bytes == first);
    Result both = readall((dir / "both.gz").string(), 333);
    EXPECT_EQ(both.last, 0) << both.why;
    EXPECT_TRUE(both.bytes == first + second);
    EXPECT_EQ(both.members, 2);
}

TEST_F(GzipRead, TakesNulPaddingAfterTheLastMemberAndNothingElse) {
    std::string text = loglines(1, 50);
    Result padded = readall(put("log.gz", member(text) + std::string(70000, '\0')), 1000);
    EXPECT_EQ(padded.last, 0) << padded.why;
    EXPECT_TRUE(padded.bytes == text);

    for (const std::string& tail : {std::string("garbage"), std::string(100, '\0') + "x", std::string("\x1f")}) {
        SCOPED_TRACE(tail.size());
        Result r = readall(put("log.gz", member(text) + tail));
        EXPECT_EQ(r.last, -1);
        EXPECT_EQ(r.why, tail == "\x1f" ? "ends inside its data" : "corrupt data: bytes after its last member that are no gzip data");
    }
}

struct Damage {
    const char* what;
    std::string bytes;
    const char* why;  // exactly g.why
};

TEST_F(GzipRead, TellsEachKindOfDamageInWords) {
    std::string text = loglines(1, 400);
    std::string good = member(text);
    std::string stored = member(text, 0);  // level 0: the text stands as it is in the file
    auto changed = [](std::string s, size_t at, char to) {
        s[at] = to;
        return s;
    };
    std::string zlibformat(compressBound(text.size()), '\0');
    uLongf zlen = zlibformat.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zlibformat.data()), &zlen,
                        reinterpret_cast<const Bytef*>(text.data()), text.size(), 6),
              Z_OK);
    zlibformat.resize(zlen);
    const Damage cases[] = {
        {"an empty file", "", "not a gzip file (it is empty)"},
        {"the plain log under a .gz name", text, "not a gzip file"},
        {"one byte, not gzip's", "x", "not a gzip file"},
        {"zlib's own format, not gzip's", zlibformat, "not a gzip file"},
        {"bzip2 under a .gz name", "BZh91AY&SY", "not a gzip file"},
        {"gzip's first byte only", "\x1f", "ends inside its data"},
        {"cut inside the header", good.substr(0, 6), "ends inside its data"},
        {"cut at the end of the header", good.substr(0, 10), "ends inside its data"},
        {"cut inside the data", good.substr(0, good.size() / 2), "ends inside its data"},
        {"cut inside the trailer", good.substr(0, good.size() - 3), "ends inside its data"},
        {"the second member cut", good + good.substr(0, 30), "ends inside its data"},
        {"an unknown compression method", changed(good, 2, 7), "corrupt data: unknown compression method"},
        {"reserved header flags", changed(good, 3, static_cast<char>(0xe0)), "corrupt data: unknown header flags set"},
        {"a reserved block type", changed(good, 10, static_cast<char>(0xff)), "corrupt data: invalid block type"},
        {"a changed byte of the text", changed(stored, stored.size() / 2, '#'), "corrupt data: incorrect data check"},
        {"a changed CRC", changed(good, good.size() - 8, static_cast<char>(good[good.size() - 8] ^ 1)),
         "corrupt data: incorrect data check"},
        {"a changed length", changed(good, good.size() - 4, static_cast<char>(good[good.size() - 4] ^ 1)),
         "corrupt data: incorrect length check"},
        {"the second member's text changed", good + changed(stored, stored.size() / 2, '#'),
         "corrupt data: incorrect data check"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = readall(put("log.gz", c.bytes), 4096);
        EXPECT_EQ(r.last, -1);
        EXPECT_EQ(r.why, c.why);
        EXPECT_EQ(r.error, 0);
    }
}

TEST_F(GzipRead, ReadsNoFurtherThanTheLimit) {
    std::string a = loglines(1, 100), b = loglines(101, 100);
    std::string first = member(a);
    std::string path = put("log.gz", first + member(b));
    Result upto = readall(path, 4096, static_cast<long>(first.size()));
    EXPECT_EQ(upto.last, 0) << upto.why;
    EXPECT_TRUE(upto.bytes == a) << "only the first member lies within the limit";
    EXPECT_EQ(upto.in, static_cast<long long>(first.size()));

    Result cut = readall(path, 4096, static_cast<long>(first.size()) - 1);
    EXPECT_EQ(cut.last, -1);
    EXPECT_EQ(cut.why, "ends inside its data");

    Result none = readall(path, 4096, 0);
    EXPECT_EQ(none.why, "not a gzip file (it is empty)");
}

// A read of the file that fails (a disk error) is the system's reason, with its errno.
int readcalls = 0;
ssize_t failsecondread(int fd, void* buf, size_t n) {
    if (++readcalls == 2) {
        errno = EIO;
        return -1;
    }
    return realsys.read(fd, buf, n);
}

TEST_F(GzipRead, AFailedReadIsTheSystemsReason) {
    // Stored (level 0) and larger than one block of input, so that a second read is needed.
    std::string path = put("log.gz", member(loglines(1, 3000), 0));
    readcalls = 0;
    sys.read = failsecondread;
    Result r = readall(path, 4096);
    sys = realsys;
    EXPECT_EQ(r.last, -1);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.why, std::strerror(EIO));
    EXPECT_GE(readcalls, 2);
}

// Reads of the file that give less than asked (as a pipe or a busy network share may):
// a member's first two bytes, or its header, can come in separate reads, and a read can
// end one byte into the next member. Every read size from 1 to 16 bytes.
size_t readsize = 1;
ssize_t shortread(int fd, void* buf, size_t n) { return realsys.read(fd, buf, std::min(n, readsize)); }

TEST_F(GzipRead, TakesShortReadsOfTheFile) {
    std::string text = loglines(1, 30) + loglines(31, 2) + loglines(33, 1);
    std::string path = put("log.gz", member(loglines(1, 30)) + member(loglines(31, 2)) + member(loglines(33, 1)) +
                                         std::string(5, '\0'));
    for (readsize = 1; readsize <= 16; readsize++) {
        SCOPED_TRACE(readsize);
        sys.read = shortread;
        Result r = readall(path, 100);
        sys = realsys;
        EXPECT_EQ(r.last, 0) << r.why;
        EXPECT_TRUE(r.bytes == text);
        EXPECT_EQ(r.members, 3);
    }
}

TEST_F(GzipRead, ReadingBeforeTheStartIsARefusal) {
    GzipReader g;
    char buf[16];
    EXPECT_EQ(gzipread(g, buf, sizeof buf), -1);
    EXPECT_FALSE(g.why.empty());
}

// The largest memory the process has had, in kB.
long peakkb() {
    struct rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A 20 MB log, written member by member as it is made and read back in the line
// reader's blocks, compared piece by piece with the lines made again: the peak of the
// process's memory grows by well under the log's size, whatever the reader keeps.
TEST_F(GzipRead, ReadsA20MegabyteLogInBoundedMemory) {
    const int kChunkLines = 2000, kChunks = 140;  // about 160 kB of lines a chunk
    std::string path = (dir / "big.gz").string();
    long long total = 0;
    {
        std::ofstream out(path, std::ios::binary);
        z_stream z = {};
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::vector<unsigned char> buf(1 << 16);
        for (int c = 0; c < kChunks; c++) {
            std::string text = loglines(c * kChunkLines, kChunkLines);
            total += static_cast<long long>(text.size());
            z.next_in = reinterpret_cast<Bytef*>(text.data());
            z.avail_in = static_cast<uInt>(text.size());
            int flush = c + 1 == kChunks ? Z_FINISH : Z_NO_FLUSH;
            int rc;
            do {
                z.next_out = buf.data();
                z.avail_out = static_cast<uInt>(buf.size());
                rc = deflate(&z, flush);
                out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size() - z.avail_out));
            } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        }
        deflateEnd(&z);
        ASSERT_TRUE(out.good());
    }
    ASSERT_GT(total, 20LL * 1000 * 1000);
    long before = peakkb();

    FileError e;
    int fd = fileopen(path.c_str(), FA_READ, Share::DenyWrite, &e);
    ASSERT_GE(fd, 0);
    GzipReader g;
    ASSERT_TRUE(gzipbegin(g, fd));
    std::vector<char> block(256 * 1024);
    std::string expected;  // the lines made again, as far as the reading has come
    expected.reserve(1 << 20);
    int nextchunk = 0;
    long long got = 0;
    bool same = true;
    long n;
    while ((n = gzipread(g, block.data(), block.size())) > 0) {
        while (expected.size() < static_cast<size_t>(n) && nextchunk < kChunks) {
            appendlines(expected, nextchunk * kChunkLines, kChunkLines);
            nextchunk++;
        }
        same = same && expected.compare(0, static_cast<size_t>(n), block.data(), static_cast<size_t>(n)) == 0;
        expected.erase(0, std::min(expected.size(), static_cast<size_t>(n)));
        got += n;
    }
    EXPECT_EQ(n, 0) << g.why;
    EXPECT_TRUE(same) << "the bytes read are the log's";
    EXPECT_EQ(got, total);
    EXPECT_EQ(g.out, total);
    gzipend(g);
    fileclose(fd);
    long grown = peakkb() - before;
    EXPECT_LT(grown, 4 * 1024) << "the peak grew by " << grown << " kB reading a log of " << total / 1024 << " kB";
}

}  // namespace
