#include "core/files/FileUtils.h"
#include "core/files/MurmurHash3.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace Tev::CrucBase::FileUtils;

namespace {

using HashFunction = void (*)(const void*, int, uint32_t, void*);

// The hash's self-check: hash keys {}, {0}, {0,1} ... {0..254} with seeds
// 256 down to 1, hash the concatenated results with seed 0, read 4 bytes LE.
uint32_t verificationValue(HashFunction hash, int hashBytes)
{
    std::vector<uint8_t> key(256);
    std::vector<uint8_t> hashes(size_t(hashBytes) * 256);
    for (int i = 0; i < 256; ++i) {
        key[size_t(i)] = uint8_t(i);
        hash(key.data(), i, uint32_t(256 - i), &hashes[size_t(i) * size_t(hashBytes)]);
    }
    uint8_t final[16] = {};
    hash(hashes.data(), hashBytes * 256, 0, final);
    return uint32_t(final[0]) | (uint32_t(final[1]) << 8) | (uint32_t(final[2]) << 16) | (uint32_t(final[3]) << 24);
}

uint32_t x86_32(const std::string& text, uint32_t seed)
{
    uint8_t out[4];
    MurmurHash3_x86_32(text.data(), int(text.size()), seed, out);
    return uint32_t(out[0]) | (uint32_t(out[1]) << 8) | (uint32_t(out[2]) << 16) | (uint32_t(out[3]) << 24);
}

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
    QRandomGenerator random(42);
    for (char& c : data)
        c = char(random.bounded(256));

    for (int length : {0, 1, 15, 16, 17, 31, 33, 4095, 10000}) {
        uint8_t expected[16];
        MurmurHash3_x64_128(data.constData(), length, 7, expected);
        for (int trial = 0; trial < 20; ++trial) {
            MurmurHash3x64_128Stream stream(7);
            int offset = 0;
            while (offset < length) {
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

TEST(FileHash, StreamsAThreeGigabyteSparseFileWithFlatMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse.bin"));
    const qint64 size = 3LL * 1024 * 1024 * 1024 + 5;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        ASSERT_TRUE(f.seek(size - 1));
        f.write("z", 1);
    }
    const long before = maxResidentKilobytes();
    const QByteArray hash = hashFile(path);
    const long growth = maxResidentKilobytes() - before;
    EXPECT_LT(growth, 64 * 1024) << "kilobytes";

    // Expected: the same bytes fed to the hasher from memory in other piece sizes.
    MurmurHash3x64_128Stream stream(0);
    std::vector<char> zeros(3 * 1000 * 1000, 0);
    qint64 remaining = size - 1;
    while (remaining > 0) {
        const qint64 piece = std::min<qint64>(remaining, qint64(zeros.size()));
        stream.append(zeros.data(), size_t(piece));
        remaining -= piece;
    }
    stream.append("z", 1);
    QByteArray expected(16, 0);
    stream.finish(expected.data());
    EXPECT_EQ(hash, expected);
}
