/*
 * Checks three MurmurHash3 variants against fixed numbers, the incremental x64 128-bit hasher
 * against the one-shot call, and the hash of a file against the hash of the same bytes in memory.
 * Files larger than wholeContentHashBound are judged by behaviour instead: what it costs to hash
 * them, and which changes give them a new hash. The cost is the difference between two readings of
 * process-wide counters, which ties that test to Linux. An ASSERT that fails inside one of the
 * void file helpers ends only that helper, and the calling test goes on with the failure recorded.
 */
#include "core/files/FileUtils.h"
#include "core/files/MurmurHash3.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Tev::CrucBase::FileUtils;

namespace {

using HashFunction = void (*)(const void*, int, uint32_t, void*);

// The hash's self-check: hash keys {}, {0}, {0,1} ... {0..254} with seeds
// 256 down to 1, hash the concatenated results with seed 0, read 4 bytes LE.
uint32_t verificationValue(HashFunction hash, int hashBytes)
{
    std::vector<uint8_t> key(256);
    // hashBytes is the width of one result, so the results lie end to end without gaps: 1024 bytes
    // in total for a 4-byte hash, 4096 for a 16-byte one.
    std::vector<uint8_t> hashes(size_t(hashBytes) * 256);
    for (int i = 0; i < 256; ++i) {
        // Byte i is stored before i bytes are hashed, so it first counts in the next round. Round
        // 0 hashes no bytes with seed 256, and round 255 hashes 0 to 254 with seed 1.
        key[size_t(i)] = uint8_t(i);
        hash(key.data(), i, uint32_t(256 - i), &hashes[size_t(i) * size_t(hashBytes)]);
    }
    // Sized for the widest variant; a 4-byte hash fills just the part that is read below.
    uint8_t final[16] = {};
    hash(hashes.data(), hashBytes * 256, 0, final);
    // Shifts make the number independent of the machine's byte order: the bytes E3 7E F5 B0 give
    // 0xB0F57EE3.
    return uint32_t(final[0]) | (uint32_t(final[1]) << 8) | (uint32_t(final[2]) << 16) | (uint32_t(final[3]) << 24);
}

uint32_t x86_32(const std::string& text, uint32_t seed)
{
    uint8_t out[4];
    MurmurHash3_x86_32(text.data(), int(text.size()), seed, out);
    return uint32_t(out[0]) | (uint32_t(out[1]) << 8) | (uint32_t(out[2]) << 16) | (uint32_t(out[3]) << 24);
}

// ru_maxrss is the highest resident size so far and does not fall when memory is freed, so two
// readings tell how far the peak grew, not what is in use.
long maxResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(MurmurHash3, SelfCheckOverEveryKeyLengthAndSeed)
{
    EXPECT_EQ(verificationValue(&MurmurHash3_x86_32, 4), 0xB0F57EE3u);
    EXPECT_EQ(verificationValue(&MurmurHash3_x86_128, 16), 0xB3ECE62Au);
    EXPECT_EQ(verificationValue(&MurmurHash3_x64_128, 16), 0x6384BA69u);
}

TEST(MurmurHash3, DigestsOfByteStringsUnderSeveralSeeds)
{
    struct Case {
        std::string text;
        uint32_t seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0u},
        {"", 1, 0x514E28B7u},
        {"", 0xffffffffu, 0x81F16F39u},
        {"test", 0, 0xba6bd213u},
        {"Hello, world!", 0x9747b28cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28cu, 0x2FA826CDu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x86_32(c.text, c.seed), c.expected) << c.text;

    // No bytes with seed 0: every variant writes zeros.
    uint8_t out[16];
    // The filler shows that the zeros expected below were written by the hash and were not in the
    // buffer already.
    std::memset(out, 0xAB, sizeof out);
    MurmurHash3_x64_128("", 0, 0, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(16, 0));
    std::memset(out, 0xAB, sizeof out);
    MurmurHash3_x86_128("", 0, 0, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(hashToString(QByteArray()), "0-0");
}

TEST(MurmurHash3, StreamingGivesTheOneShotHashForAnySplit)
{
    QByteArray data(10000, Qt::Uninitialized);
    // A fixed seed repeats the same bytes and the same splits on each run, so a failure can be
    // reproduced.
    QRandomGenerator random(42);
    for (char& c : data)
        c = char(random.bounded(256));

    // The lengths lie around multiples of the 16-byte block: none, one short, exact and one past.
    // With length 0 the loop below does not run, so finish() is also tested without any append().
    for (int length : {0, 1, 15, 16, 17, 31, 33, 4095, 10000}) {
        uint8_t expected[16];
        MurmurHash3_x64_128(data.constData(), length, 7, expected);
        for (int trial = 0; trial < 20; ++trial) {
            MurmurHash3x64_128Stream stream(7);
            int offset = 0;
            while (offset < length) {
                // The upper limit is exclusive, so pieces have 1 to 39 bytes: less than a block,
                // exactly one, or more than two. The last is cut to what remains.
                const int piece = std::min(length - offset, int(random.bounded(1, 40)));
                stream.append(data.constData() + offset, size_t(piece));
                offset += piece;
            }
            uint8_t actual[16];
            stream.finish(actual);
            ASSERT_EQ(0, std::memcmp(expected, actual, 16)) << "length " << length;
        }
    }
}

TEST(FileHash, FileHashEqualsHashOfItsBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("content.bin"));
    QByteArray data;
    // i * 31 alone repeats every 256 bytes; the shifted term changes the pattern every 512, so
    // chunks read twice or in the wrong order would be noticed. The 7 extra bytes leave an
    // incomplete last block.
    for (int i = 0; i < 3 * 1024 * 1024 + 7; ++i)
        data.append(char(i * 31 + (i >> 9)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();

    EXPECT_EQ(hashFile(path), hashBytes(data));
    EXPECT_EQ(hashToString(hashFile(path)), hashToString(data));
    EXPECT_EQ(hashText(QStringLiteral("é")), hashToString(hashBytes(QStringLiteral("é").toUtf8())));
    // A 16-byte input is taken as a hash already.
    const QByteArray sixteen("0123456789abcdef");
    EXPECT_NE(hashToString(sixteen), hashToString(hashBytes(sixteen)));
}

namespace {

// The bytes this process has read through read() and its kin so far.
qint64 bytesRead()
{
    // Reading this file is itself counted in later readings, so a difference between two calls
    // includes a little of the measuring.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

void makeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

void writeAt(const QString& path, qint64 offset, const QByteArray& bytes)
{
    // ReadWrite, because QFile empties an existing file that is opened with WriteOnly alone. An
    // offset equal to the file's size appends.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QDateTime modified(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.fileTime(QFileDevice::FileModificationTime) : QDateTime();
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

// Another user's sparse file costs him no disk: its apparent size must cost
// no reading either.
TEST(FileHash, ASparseFileOfManyGigabytesCostsBoundedReadingAndMemory)
{
    QTemporaryDir dir;
    // The first size is the smallest that is not hashed whole; the second does not fit in 32 bits.
    // Both must stay within the same limits.
    for (const qint64 size : {wholeContentHashBound + 1, (qint64(16) << 30) + 12345}) {
        const QString path = dir.filePath(QStringLiteral("sparse%1.bin").arg(size));
        makeSparse(path, size);
        // Read after the file has been made, so that making it does not count.
        const long memoryBefore = maxResidentKilobytes();
        const qint64 before = bytesRead();
        ASSERT_GE(before, 0);
        const QByteArray hash = hashFile(path);
        const qint64 read = bytesRead() - before;
        EXPECT_LE(read, qint64(2) << 20) << size << " bytes";
        EXPECT_LT(maxResidentKilobytes() - memoryBefore, 16 * 1024) << "kilobytes";
        EXPECT_EQ(hash.size(), 16);
        EXPECT_EQ(hashFile(path), hash) << "the same file is known the same way twice";
        QFile::remove(path);
    }
}

// Up to the bound a file is known by its whole content, as the libraries
// stored before know it; past it by its size, its time and pieces across
// it: an edit is seen wherever it falls, a move or a copy that keeps the
// time keeps the identity.
TEST(FileHash, ALargeFileIsKnownByItsSizeItsTimeAndPiecesAcrossIt)
{
    QTemporaryDir dir;
    const QString atBound = dir.filePath(QStringLiteral("at-bound.bin"));
    QByteArray content(int(wholeContentHashBound), 0);
    // Marks the start of each 4096-byte page with the low byte of its number, so pages near each
    // other differ: page 1 holds 1, page 255 holds 255, page 256 holds 0 again.
    for (int i = 0; i < content.size(); i += 4096)
        content[i] = char(i >> 12);
    {
        QFile f(atBound);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    EXPECT_EQ(hashFile(atBound), hashBytes(content)) << "a file at the bound is hashed whole";

    const QString original = dir.filePath(QStringLiteral("large.bin"));
    ASSERT_TRUE(QFile::copy(atBound, original));
    writeAt(original, wholeContentHashBound, "!");
    // An hour back, so that a write made by a case below, which sets the present time, is sure to
    // give a different one.
    const QDateTime time = modified(original).addSecs(-3600);
    setModified(original, time);
    const QByteArray known = hashFile(original);
    EXPECT_NE(known, hashBytes(content + "!")) << "one byte past the bound, the content is not read whole";

    // Each change made to a copy of the file that has its time; "keeps the
    // time" puts the time back after the change, as a tool that restores it
    // would: the pieces alone must tell the edit then.
    struct Case {
        const char* what;
        std::function<void(const QString&)> change;
        bool keepsTime;
        bool sameFile;
    };
    // With the size unchanged and no piece covering this offset, only the new modification time
    // can reveal the edit, so its case does not put the time back.
    const qint64 middle = wholeContentHashBound / 2 + 12345; // in no piece
    const Case cases[] = {
        {"a copy that keeps the time", [](const QString&) {}, true, true},
        {"a byte changed at the start", [](const QString& p) { writeAt(p, 10, "x"); }, true, false},
        {"a byte changed at the end", [](const QString& p) { writeAt(p, wholeContentHashBound, "?"); }, true, false},
        {"a byte changed between the pieces", [middle](const QString& p) { writeAt(p, middle, "x"); }, false, false},
        {"one byte more", [](const QString& p) { writeAt(p, wholeContentHashBound + 1, "!"); }, true, false},
        {"the same bytes touched", [](const QString& p) { setModified(p, modified(p).addSecs(1)); }, false, false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("changed.bin"));
        // QFile::copy does not overwrite an existing file, so the previous round's copy has to go
        // first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(original, path));
        // The copy gets the original's time before the change, so that a different hash can come
        // only from the change itself.
        setModified(path, time);
        c.change(path);
        if (c.keepsTime)
            setModified(path, time);
        EXPECT_EQ(hashFile(path) == known, c.sameFile) << c.what;
    }
    const QString moved = dir.filePath(QStringLiteral("moved.bin"));
    ASSERT_TRUE(QFile::rename(original, moved));
    EXPECT_EQ(hashFile(moved), known) << "a moved file is the same file";
}
