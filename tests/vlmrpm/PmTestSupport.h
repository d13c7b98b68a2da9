// Helpers of the patch-match tests: images in plane sets, masks, a stream in
// memory, an allocator that counts its live blocks, and image comparisons.
#pragma once

#include "kir/pm/ClientProgressAbort.h"
#include "kir/pm/LibraryAllocatorScope.h"
#include "kir/pm/SimpleInputImageParams.h"

#include "vlmrpm/ClientInterfaces.h"
#include "vlmrpm/FieldStream.h"
#include "vlmrpm/Library.h"
#include "vlmrpm/RecompositionDirectorInterface.h"
#include "vlmrpm/SynthesisParameters.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/MemoryAllocator.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace PmTests {

using namespace Velmora;

// A plane set of interleaved samples.
inline std::unique_ptr<KIR::CPUAlignedRecycledPlanes> makeImage(std::uint32_t width, std::uint32_t height,
                                                                std::size_t channels, std::size_t bytesPerSample = 1)
{
    // The range follows the sample size: 1 byte gives integers up to 255, 2 bytes integers up to
    // 65535, and other sizes are taken as 32-bit floats, so a caller wanting floats passes 4.
    auto planes = std::make_unique<KIR::CPUAlignedRecycledPlanes>();
    const KIR::SampleRange range = bytesPerSample == 1 ? KIR::SampleRange::forInteger(255)
        : bytesPerSample == 2                          ? KIR::SampleRange::forInteger(65535)
                                                       : KIR::SampleRange::forFloat32();
    // A pixel takes channels times bytes per sample, so three 16-bit channels give 6 bytes with no
    // gap between pixels; the helpers that copy a row with one memcpy rely on this.
    planes->allocate(KIR::PlaneLayout::Interleaved, {width, height}, range, channels * bytesPerSample, bytesPerSample,
                     channels, false, {}, {}, {0, 0}, KIR::BasePlanes::DefaultGuardBytes, true);
    return planes;
}

// Address of the first byte of a pixel, for samples of any size, since it steps by the view's own
// pixel stride. Coordinates are not checked, so callers clip first. In an 8-bit image, channel c
// is element [c] of the result.
inline std::uint8_t* pixel8(const KIR::View& view, std::uint32_t x, std::uint32_t y)
{
    return view.rowAt(y, 0) + std::size_t(x) * view.pixelStride;
}

inline std::uint16_t sample16(const KIR::View& view, std::uint32_t x, std::uint32_t y, std::size_t c)
{
    // Copying through memcpy reads the sample without needing an aligned address. The offset is in
    // bytes: channel 1 is bytes 2 and 3 of the pixel.
    std::uint16_t value;
    std::memcpy(&value, pixel8(view, x, y) + 2 * c, 2);
    return value;
}

inline void setSample16(const KIR::View& view, std::uint32_t x, std::uint32_t y, std::size_t c, std::uint16_t value)
{
    std::memcpy(pixel8(view, x, y) + 2 * c, &value, 2);
}

// 255 inside `rect`, 0 elsewhere.
inline std::unique_ptr<KIR::CPUAlignedRecycledPlanes> makeMask(std::uint32_t width, std::uint32_t height,
                                                               const KIR::Rect& rect, std::uint8_t value = 255)
{
    auto mask = makeImage(width, height, 1);
    // The loop below writes the rectangle alone, so the rest has to be cleared first.
    mask->view.fillBytes(0);
    // The rectangle is clipped to the image, and x1 and y1 are exclusive: {40, 30, 56, 46} marks
    // 16 x 16 = 256 pixels. A rectangle wholly outside leaves the mask empty.
    for (std::int32_t y = std::max(0, rect.y0); y < std::min<std::int32_t>(rect.y1, height); ++y)
        for (std::int32_t x = std::max(0, rect.x0); x < std::min<std::int32_t>(rect.x1, width); ++x)
            *pixel8(mask->view, x, y) = value;
    return mask;
}

// An 8-bit texture repeating a random tile of `period` pixels.
inline std::unique_ptr<KIR::CPUAlignedRecycledPlanes> makePeriodic(std::uint32_t width, std::uint32_t height,
                                                                   std::uint32_t periodX, std::uint32_t periodY,
                                                                   std::size_t channels, std::uint32_t seed = 3)
{
    // A fixed seed gives the same tile in every run, so a failing case can be repeated.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> tile(std::size_t(periodX) * periodY * channels);
    for (auto& value : tile)
        value = std::uint8_t(random() % 256);
    auto image = makeImage(width, height, channels);
    // Coordinates wrap by the period: with periodX 11, column 24 takes tile column 2. Every pixel
    // therefore has exact copies one period away, which is what a run can fill a hole from.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(pixel8(image->view, x, y), &tile[(std::size_t(y % periodY) * periodX + x % periodX) * channels],
                        channels);
    return image;
}

// A real photograph shipped with the system's packages: a satellite mosaic
// of 2048 x 1024 pixels.
constexpr const char* PhotoPath = "/usr/share/assimp/models/LWO/LWO2/MappingModes/earthCylindric.jpg";

// The part (x, y, width, height) of the photograph as 8-bit RGB; empty
// when the file cannot be read.
inline std::unique_ptr<KIR::CPUAlignedRecycledPlanes> loadPhoto(int x, int y, int width, int height)
{
    // A file that cannot be read gives a null image, and converting that gives null again, so one
    // check after the conversion is enough.
    const QImage photo = QImage(QString::fromLatin1(PhotoPath)).convertToFormat(QImage::Format_RGB888);
    // Only the far ends are compared with the photograph's size, so x and y must not be negative.
    if (photo.isNull() || photo.width() < x + width || photo.height() < y + height)
        return nullptr;
    auto image = makeImage(std::uint32_t(width), std::uint32_t(height), 3);
    // Rows are copied one at a time because QImage pads its scan lines to 4 bytes: a row of 5 RGB
    // pixels holds 15 bytes but takes 16.
    for (int row = 0; row < height; ++row)
        std::memcpy(image->view.rowAt(std::size_t(row), 0), photo.constScanLine(y + row) + 3 * x, std::size_t(width) * 3);
    return image;
}

// A texture repeating the photograph's part (x, y, periodX, periodY).
inline std::unique_ptr<KIR::CPUAlignedRecycledPlanes> makePeriodicPhoto(std::uint32_t width, std::uint32_t height,
                                                                        int x, int y, std::uint32_t periodX,
                                                                        std::uint32_t periodY)
{
    // A missing photograph is passed on as null, so callers have to test the result before using
    // its view.
    auto tile = loadPhoto(x, y, int(periodX), int(periodY));
    if (!tile)
        return nullptr;
    auto image = makeImage(width, height, 3);
    for (std::uint32_t v = 0; v < height; ++v)
        for (std::uint32_t u = 0; u < width; ++u)
            std::memcpy(pixel8(image->view, u, v), pixel8(tile->view, u % periodX, v % periodY), 3);
    return image;
}

// Runs fill the hole in place; tests hand them a copy and keep the original to compare with.
inline std::unique_ptr<KIR::CPUAlignedRecycledPlanes> copyOf(const KIR::View& view)
{
    auto copy = std::make_unique<KIR::CPUAlignedRecycledPlanes>();
    copy->createFrom(view, false);
    return copy;
}

// Peak signal to noise ratio of 8-bit images where `mask` is non-zero.
inline double psnr8(const KIR::View& a, const KIR::View& b, const KIR::View& mask)
{
    // The loops use the size of `a`, so `b` and `mask` must be at least as large. The mean is
    // taken over samples, not pixels: each channel of a selected pixel adds one to the count.
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            if (*pixel8(mask, x, y) == 0)
                continue;
            for (std::size_t c = 0; c < a.channelCount(); ++c) {
                const double d = double(pixel8(a, x, y)[c]) - double(pixel8(b, x, y)[c]);
                sum += d * d;
                ++count;
            }
        }
    // Equal images would divide by zero below, and so would a mask that selects nothing; both give
    // 99. An empty mask thus looks like a perfect match.
    if (sum == 0.0)
        return 99.0;
    // A difference of 8 in every sample gives a mean square of 64, and 10 * log10(65025 / 64) is
    // about 30.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// Pixels that differ where `mask` is zero (where it is non-zero when `inside`).
inline std::uint64_t differingPixels(const KIR::View& a, const KIR::View& b, const KIR::View& mask, bool inside)
{
    std::uint64_t count = 0;
    // Whole pixels are compared as bytes, so a pixel counts once however many of its channels
    // differ.
    const std::size_t bytes = a.channelCount() * a.bytesPerSample;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x)
            if ((*pixel8(mask, x, y) != 0) == inside && std::memcmp(pixel8(a, x, y), pixel8(b, x, y), bytes) != 0)
                ++count;
    return count;
}

// A growable byte stream.
class MemoryStream : public PM::InputOutputStreamBase {
public:
    // Works like fread: it hands out whole items and returns their number. With 10 bytes, position
    // 4 and items of 4 bytes, one item is read and the last 2 bytes stay unread.
    std::size_t read(void* buffer, std::size_t size, std::size_t count) override
    {
        if (size == 0)
            return 0;
        // A seek may leave the position past the end; the min keeps the unsigned subtraction from
        // wrapping round, and the read then returns 0.
        const std::size_t available = (bytes.size() - std::min(position, bytes.size())) / size;
        const std::size_t taken = std::min(available, count);
        if (taken == 0)
            return 0;
        std::memcpy(buffer, bytes.data() + position, taken * size);
        position += taken * size;
        return taken;
    }
    std::size_t write(const void* buffer, std::size_t size, std::size_t count) override
    {
        const auto* from = static_cast<const std::uint8_t*>(buffer);
        if (size * count == 0)
            return count;
        // Grows only when the write passes the end, so going back to overwrite earlier bytes keeps
        // what follows them. A gap left by a seek past the end is filled with zeros.
        if (position + size * count > bytes.size())
            bytes.resize(position + size * count);
        std::memcpy(bytes.data() + position, from, size * count);
        position += size * count;
        return count;
    }
    void rewind() override { position = 0; }
    std::int32_t tell() override { return std::int32_t(position); }
    // The offset counts from the start of the stream, not from the current position.
    void seek(std::int32_t offset) override { position = std::size_t(offset); }

    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

// Counts the blocks it has handed out and not yet been given back.
class CountingAllocator : public KIR::LimitedAlignedByteMemoryAllocator {
public:
    // Only blocks really obtained are counted, to match doFree, which skips null. The counters are
    // atomic, so several threads may allocate at once.
    void* doAllocate(std::size_t size, std::size_t alignment) override
    {
        void* block = LimitedAlignedByteMemoryAllocator::doAllocate(size, alignment);
        if (block) {
            ++live;
            ++total;
        }
        return block;
    }
    void doFree(void* address, std::size_t size) override
    {
        if (address)
            --live;
        LimitedAlignedByteMemoryAllocator::doFree(address, size);
    }

    std::atomic<long> live{0};
    // Never goes down, unlike `live`: it tells whether the allocator was used at all.
    std::atomic<long> total{0};
};

// What one director run did: its statistics and the field it wrote.
struct DirectorRun {
    PM::SynthesisStatistics statistics;
    PM::FieldGeometry geometry;
    // One entry per pixel of `geometry.box`, row by row: pixel (x, y) is at (y - y0) * (x1 - x0) +
    // (x - x0).
    PM::FieldEntries entries;
};

// Runs the library's director on `image` (in place, no crop) as the client
// does, writing the field into memory.
inline DirectorRun runDirector(const PM::SynthesisParameters& parameters, const KIR::View& image,
                               const KIR::View& mask, KIR::LimitedByteMemoryAllocatorBase& allocator,
                               std::map<std::string, std::string>* options = nullptr)
{
    // The views keep pointers to `image` and `mask`, so both must outlive the run.
    PM::SamplerViews views;
    views.source0 = &image;
    views.holeMask = &mask;
    MemoryStream stream;
    PM::SimpleInputImageParams params(views, &allocator, &stream, 1, {});
    params.applyCrop({});
    PM::DefaultClientProgressAbort progress;
    DirectorRun run;
    {
        // Declared before the director, the scope ends after it, so the director is also destroyed
        // while `allocator` is in force. The statistics have to be taken inside the block, before
        // the director is gone.
        PM::LibraryAllocatorScope scope(&allocator, nullptr);
        PM::RecompositionDirectorInterface director(&params, progress, parameters.compareMethod, options);
        director.setSynthesisParameters(parameters);
        director.direct(PM::RunFullResolution);
        run.statistics = director.statistics();
    }
    allocator.resetCounters();
    // Writing leaves the position at the end; without going back, readField would find no bytes.
    stream.rewind();
    run.geometry = PM::readField(stream, run.entries);
    return run;
}

// Initialises the library for every case and checks that no pool keeps
// memory afterwards.
class PmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests that need another worker count or instruction set change this map and initialise
        // again.
        options["-cores"] = "4";
        PM::PM2_Initialize(&options, &allocator);
    }
    void TearDown() override
    {
        // The counts are read after the library has ended, so what it gives back there is not
        // taken for a loss. A fixture that holds images in members must release them before this
        // runs.
        PM::PM2_Terminate();
        EXPECT_EQ(allocator.live.load(), 0) << "a block of the run's allocator was not given back";
        EXPECT_EQ(KIR::defaultAllocator().used(), 0u);
        EXPECT_EQ(PM::libraryDefaultPool().used(), 0u);
    }

    // Both are handed to the library by address. As members they live until the fixture is
    // destroyed, which is after TearDown has ended the library.
    std::map<std::string, std::string> options;
    CountingAllocator allocator;
};

} // namespace PmTests
