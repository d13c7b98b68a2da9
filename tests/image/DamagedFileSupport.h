// Damaged copies of valid image files, read through a codec manager: every
// read must either give a whole surface or fail cleanly, and reading the same
// damaged bytes twice must give the same answer even when the heap holds
// different garbage each time (glibc's malloc perturbation), which is how a
// decoder that paints stale memory into the picture shows up.
#pragma once

#include "image/codecs/SurfaceCodecManager.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <random>

namespace Tev::Test {

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a read gave: nothing, or the surface's layout and a digest of every
// pixel byte (reading each byte also lets the address sanitizer see the rows).
struct ReadOutcome {
    bool decoded = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelFormat = 0;
    QByteArray digest;

    bool operator==(const ReadOutcome& other) const
    {
        return decoded == other.decoded && width == other.width && height == other.height
            && pixelFormat == other.pixelFormat && digest == other.digest;
    }
};

inline ReadOutcome readOutcome(const Tev::Image::Codec::SurfaceCodecManager& manager, const QString& path)
{
    ReadOutcome outcome;
    const Tev::Surfaces::SurfaceSPtr surface = manager.load(path);
    if (!surface)
        return outcome;
    outcome.decoded = true;
    outcome.width = surface->width();
    outcome.height = surface->height();
    outcome.pixelFormat = surface->pixelFormat();
    if (!surface->hasPixels())
        return outcome;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (uint32_t y = 0; y < surface->height(); ++y)
        hash.addData(reinterpret_cast<const char*>(surface->row(y)), static_cast<int>(surface->rowBytes()));
    outcome.digest = hash.result();
    return outcome;
}

// Freshly allocated heap bytes read as ~byte (and freed ones are set to byte)
// for the extent of a scope.
class HeapPerturbation {
public:
    explicit HeapPerturbation(int byte) { mallopt(M_PERTURB, byte); }
    ~HeapPerturbation() { mallopt(M_PERTURB, 0); }
    HeapPerturbation(const HeapPerturbation&) = delete;
    HeapPerturbation& operator=(const HeapPerturbation&) = delete;
};

// One damaged copy of `original`: truncations at every depth, random byte
// changes, and 32-bit fields overwritten with huge or negative sizes.
inline QByteArray damaged(const QByteArray& original, int variant, std::mt19937& random)
{
    QByteArray bytes = original;
    const auto anywhere = [&](int size) { return int(random() % uint32_t(size)); };
    switch (variant % 4) {
    case 0:
        bytes.truncate(anywhere(original.size()));
        break;
    case 1: {
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i)
            bytes[anywhere(bytes.size())] = char(random() & 0xFF);
        break;
    }
    case 2: {
        static const uint32_t hostile[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00FFFFFFu, 0x40000000u};
        const uint32_t value = hostile[random() % 5];
        const int at = anywhere(std::max(1, bytes.size() - 4));
        for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
            bytes[at + i] = char((random() & 1) ? value >> (8 * i) : value >> (24 - 8 * i));
        break;
    }
    default:
        // Cut inside the last tenth, where the pixel data of most files ends.
        bytes.truncate(original.size() - 1 - anywhere(std::max(1, original.size() / 10)));
        break;
    }
    return bytes;
}

struct CorpusCounts {
    int decoded = 0;
    int refused = 0;
};

// Reads `variants` damaged copies of `original` twice each under different
// heap garbage; a crash, a sanitizer report or an unstable read fails the test.
inline CorpusCounts readDamagedCopies(const Tev::Image::Codec::SurfaceCodecManager& manager,
                                      const QByteArray& original, const QString& pathStem, const QString& suffix,
                                      int variants, uint32_t seed)
{
    CorpusCounts counts;
    std::mt19937 random(seed);
    for (int variant = 0; variant < variants; ++variant) {
        const QByteArray bytes = damaged(original, variant, random);
        const QString path = pathStem + QString::number(variant) + QLatin1Char('.') + suffix;
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                ADD_FAILURE() << "cannot write " << path.toStdString();
                return counts;
            }
        }
        ReadOutcome first, second;
        {
            const HeapPerturbation perturbation(0x5A);
            first = readOutcome(manager, path);
        }
        {
            const HeapPerturbation perturbation(0xC3);
            second = readOutcome(manager, path);
        }
        EXPECT_TRUE(first == second) << suffix.toStdString() << " variant " << variant << " ("
                                     << bytes.size() << " of " << original.size()
                                     << " bytes) reads differently from run to run";
        if (first.decoded) {
            ++counts.decoded;
            EXPECT_FALSE(first.digest.isEmpty()) << suffix.toStdString() << " variant " << variant
                                                 << " decoded without pixels";
        } else {
            ++counts.refused;
        }
        QFile::remove(path);
    }
    return counts;
}

} // namespace Tev::Test
