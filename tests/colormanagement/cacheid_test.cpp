/*
 * Pins the 128-bit hash behind the cache identifiers, then the identifiers that transforms build
 * with it. The hasher tests compare digests with known values and show that splitting the input or
 * reading a digest early makes no difference. The transform tests rebuild some identifiers by
 * hashing the expected bytes through hashOf, which fixes the exact layout. The last test runs a
 * helper program twice and compares its output with the values computed here, as identifiers must
 * not depend on the process.
 */
#include "OcioFixture.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/CacheId.h"
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/OCIOColorManagementEngine.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace Tev::ColorManagement;

namespace {

// Hashes everything in a single update with the default seeds, as the reference for split input
// and for identifiers.
CacheId hashOf(const std::string& bytes)
{
    CacheIdHasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.digest();
}

// Bytes start 7, 138, 13 and repeat only after 256, because 131 is odd. A shorter pattern is a
// prefix of a longer one, so two lengths differ in nothing but their extra bytes.
std::string patternBytes(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return bytes;
}

} // namespace

TEST(CacheIdHasher, KnownMessagesAndSeedsGiveTheirKnownDigests)
{
    struct Case {
        const char* message;
        uint64_t firstSeed;
        CacheId expected;
    };
    const Case cases[] = {
        {"Hello World!!", 123, {0xd89b808bd353c2ecull, 0x9bede9164600e157ull}},
        {"DAKARA ONE TWO THREE DE ARUKIDASE\nKYOU MO ASHITA MO KINOU MO KAWARANAI\n"
         "NARABA ONE TWO THREE DE ARUKIDASE\nMAWARU SEKAI TO GYAKU MUKI DE",
         0,
         {0xf4c773c08b934657ull, 0xe898100932d7fa1cull}},
    };
    for (const Case& c : cases) {
        // Only the first seed varies between the cases; the second is 0 in both.
        CacheIdHasher hasher(c.firstSeed, 0);
        hasher.update(c.message, std::strlen(c.message));
        const CacheId id = hasher.digest();
        EXPECT_EQ(id.first, c.expected.first) << c.message;
        EXPECT_EQ(id.second, c.expected.second) << c.message;
    }
}

TEST(CacheIdHasher, KeysOfEveryLengthUpTo255GiveTheStandardVerificationValue)
{
    // Keys {}, {0}, {0, 1}, ... {0..254} hashed with both seeds 256 - length,
    // the 4096 result bytes hashed with seeds 0: the first four bytes are the
    // hash's standard verification value, 0x893CFCBE.
    uint8_t key[256];
    std::vector<uint8_t> results(16 * 256);
    for (int i = 0; i < 256; ++i) {
        // The byte is stored before hashing but the length passed is i, so round i covers bytes 0
        // to i - 1 and round 0 hashes an empty key.
        key[i] = static_cast<uint8_t>(i);
        CacheIdHasher hasher(static_cast<uint64_t>(256 - i), static_cast<uint64_t>(256 - i));
        hasher.update(key, static_cast<size_t>(i));
        const CacheId id = hasher.digest();
        for (int b = 0; b < 8; ++b) {
            // Shifting writes the low byte first on any processor; copying the integers would make
            // the result depend on byte order.
            results[static_cast<size_t>(i) * 16 + b] = static_cast<uint8_t>(id.first >> (8 * b));
            results[static_cast<size_t>(i) * 16 + 8 + b] = static_cast<uint8_t>(id.second >> (8 * b));
        }
    }
    CacheIdHasher final(0, 0);
    final.update(results.data(), results.size());
    // With the low byte first, the first four bytes of the digest are the low 32 bits of its first
    // half.
    EXPECT_EQ(static_cast<uint32_t>(final.digest().first), 0x893CFCBEu);
}

TEST(CacheIdHasher, AnySplitOfTheInputGivesTheSameDigest)
{
    // Lengths around the short-path limit (192) and the block size (96).
    for (size_t length : {0u, 1u, 15u, 16u, 31u, 32u, 95u, 96u, 191u, 192u, 193u, 288u, 500u, 1000u}) {
        const std::string bytes = patternBytes(length);
        const CacheId whole = hashOf(bytes);
        for (size_t split : {size_t(1), size_t(7), size_t(96), size_t(191), size_t(200)}) {
            CacheIdHasher hasher;
            // The last piece may be shorter: 500 bytes split by 200 go in as 200, 200 and 100. For
            // length 0 the loop never runs, so a hasher without any update must equal one that was
            // given zero bytes.
            for (size_t at = 0; at < length; at += split)
                hasher.update(bytes.data() + at, std::min(split, length - at));
            EXPECT_EQ(hasher.digest(), whole) << length << " split " << split;
        }
    }
}

TEST(CacheIdHasher, EveryLengthAndEveryByteMatters)
{
    std::vector<CacheId> seen;
    for (size_t length = 0; length <= 400; ++length)
        seen.push_back(hashOf(patternBytes(length)));
    // Compares each pair among the 401 digests, so two lengths that collide are reported by name.
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            ASSERT_NE(seen[i], seen[j]) << i << " and " << j;

    // One length lies on each side of the short-path limit. Flipping the lowest bit of the middle
    // byte, number 10 or 125, must show in the digest.
    for (size_t length : {20u, 250u}) {
        std::string bytes = patternBytes(length);
        const CacheId original = hashOf(bytes);
        bytes[length / 2] ^= 1;
        EXPECT_NE(hashOf(bytes), original);
    }
    // Seeds count even when no data follows.
    EXPECT_NE(CacheIdHasher(1, 2).digest(), CacheIdHasher().digest());
}

// Reading a digest must leave the state as it was: a second read gives the same value, and later
// updates continue the same message, so "abc" then "def" equals "abcdef".
TEST(CacheIdHasher, DigestDoesNotEndTheHash)
{
    CacheIdHasher hasher;
    hasher.update("abc", 3);
    const CacheId first = hasher.digest();
    EXPECT_EQ(hasher.digest(), first);
    hasher.update("def", 3);
    EXPECT_EQ(hasher.digest(), hashOf("abcdef"));
}

// Descriptions a and b differ only in edge length, which the shader identifier ignores; a and c
// differ only in name, which it must reflect.
TEST(TransformCacheIds, ShaderIdentifierDependsOnClassAndFunctionNameOnly)
{
    const ShaderDescription a{"display", 32};
    const ShaderDescription b{"display", 33};
    const ShaderDescription c{"other", 32};
    const auto encode = linearsRGBTosRGBTransform();
    const auto decode = sRGBToLinearsRGBTransform();
    const auto noOp = noOpTransform();
    EXPECT_EQ(encode->getGpuShaderTextCacheId(a), encode->getGpuShaderTextCacheId(b));
    EXPECT_NE(encode->getGpuShaderTextCacheId(a), encode->getGpuShaderTextCacheId(c));
    EXPECT_NE(encode->getGpuShaderTextCacheId(a), decode->getGpuShaderTextCacheId(a));
    // These two classes produce the same pass-through shader, yet their identifiers differ,
    // because the hash covers a text for the class and not the shader itself.
    EXPECT_NE(noOp->getGpuShaderTextCacheId(a), decode->getGpuShaderTextCacheId(a));

    // The identifier is the hash of the name followed by the class's text.
    EXPECT_EQ(encode->getGpuShaderTextCacheId(a), hashOf("displaylinear srgb to srgb color transform shader"));
    EXPECT_EQ(noOp->getGpuShaderTextCacheId(ShaderDescription{"", 32}), hashOf("no op color transform shader"));
}

// The built-in transforms have no table, so they share one identifier per edge length. The
// function name plays no part: d32 and d33 differ in it, but the expected bytes below don't
// contain it.
TEST(TransformCacheIds, LookupTableIdentifierIsTheEdgeLengthAndNoTable)
{
    const ShaderDescription d32{"x", 32};
    const ShaderDescription d33{"y", 33};
    const CacheId noOp32 = noOpTransform()->getGpuLut3DCacheId(d32);
    EXPECT_EQ(linearsRGBTosRGBTransform()->getGpuLut3DCacheId(d32), noOp32);
    EXPECT_EQ(sRGBToLinearsRGBTransform()->getGpuLut3DCacheId(d32), noOp32);
    EXPECT_NE(noOpTransform()->getGpuLut3DCacheId(d33), noOp32);
    // The edge length 32 is hashed as four bytes, low byte first. The explicit count of 4 is
    // needed because a string built from the bare literal would end at its first zero byte.
    EXPECT_EQ(noOp32, hashOf(std::string("\x20\x00\x00\x00", 4) + "no 3d lut"));
}

// Scale, exposure and the unpremultiply flag may change without a new identifier, so a cached
// shader stays usable while they are adjusted. A changed view, transform or function name does
// give a new one.
TEST(TransformCacheIds, DisplayIdentifiersFollowViewAndTransformOnly)
{
    const ShaderDescription description{"display", 32};
    DisplayTransform plain;
    DisplayTransform tuned(linearsRGBTosRGBTransform());
    DisplayTransform encoding(linearsRGBTosRGBTransform());
    const float scale[4] = {2.0f, 1.0f, 0.5f, 1.0f};
    tuned.setChannelScale(scale);
    tuned.setExposure(3.0f);
    tuned.setUnpremultiplyInput(1);
    EXPECT_EQ(tuned.getGpuShaderTextCacheId(description), encoding.getGpuShaderTextCacheId(description));
    EXPECT_EQ(tuned.getGpuLut3DCacheId(description), encoding.getGpuLut3DCacheId(description));
    EXPECT_NE(plain.getGpuShaderTextCacheId(description), encoding.getGpuShaderTextCacheId(description));
    EXPECT_NE(encoding.getGpuShaderTextCacheId(description),
              encoding.getGpuShaderTextCacheId(ShaderDescription{"other", 32}));
    encoding.setChannelView(DisplayTransform::Red);
    // Both were equal before the view was set, so the view alone makes the difference.
    EXPECT_NE(tuned.getGpuShaderTextCacheId(description), encoding.getGpuShaderTextCacheId(description));

    // Fixes the layout without a transform: the name, four zero bytes, then a text that stands in
    // for the transform's own.
    EXPECT_EQ(plain.getGpuShaderTextCacheId(description),
              hashOf(std::string("display") + std::string(4, '\0') + "no color space transform"));
    EXPECT_EQ(plain.getGpuLut3DCacheId(description), noOpTransform()->getGpuLut3DCacheId(description));
}

// Separate runs would expose an identifier that depends on an address or on anything else that
// changes from one process to the next.
TEST(TransformCacheIds, AreEqualInTwoSeparateProcesses)
{
    // Must stay alive until the end, since both child processes and the engine below read the
    // configuration from it.
    Tev::ColorManagement::Test::OcioConfigFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Starts the helper with the configuration path and returns its output by line. Skipping empty
    // parts drops the piece after the final line break.
    auto run = [&folder] {
        QProcess process;
        process.start(QStringLiteral(TEV_CACHEID_PRINTER), {QString::fromStdString(folder.configPath())});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList first = run();
    const QStringList second = run();
    // Four built-in lines and two from the configuration. The assertion stops the test here if
    // some are absent, before indices 4 and 5 are used.
    ASSERT_EQ(first.size(), 6);
    EXPECT_EQ(first, second);

    // And equal to the values of this process.
    auto text = [](const CacheId& id) { return QString::number(id.first, 16) + QLatin1Char(' ') + QString::number(id.second, 16); };
    // Name and edge length have to match those in the helper program, or the identifiers differ
    // for that reason alone.
    const ShaderDescription description{"displayFunction", 32};
    EXPECT_EQ(first[0], text(DisplayTransform(linearsRGBTosRGBTransform()).getGpuShaderTextCacheId(description)));
    OCIOColorManagementEngine engine(folder.configPath(), OCIOEngineSettings());
    engine.initialize();
    const DisplayTransformSPtr film = engine.makeDisplayTransform("Film", "Film");
    EXPECT_EQ(first[4], text(film->getGpuShaderTextCacheId(description)));
    EXPECT_EQ(first[5], text(film->getGpuLut3DCacheId(description)));
}
