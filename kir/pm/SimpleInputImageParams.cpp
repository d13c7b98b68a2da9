/*
 * Holds the views of one run and answers the library's calls on them. applyCrop comes first, since
 * the size, colour and range queries read the cropped views it fills. selectOriginals then
 * publishes the full-size views and decides whether the hole is simple, which prepareOutput needs
 * in order to choose between writing in place and writing to a copy. For a pyramid level,
 * prepareScaled builds the resampled views and selectScaled publishes them. The steps that can
 * throw catch everything and report failure as 1.
 */
#include "kir/pm/SimpleInputImageParams.h"

#include "vlmrpm/Library.h"

#include "kir/BasePlanes.h"

#include <cstring>

namespace Velmora::PM {

namespace {

// Each edge is truncated: {10, 7, 21, 16} by 2 gives {5, 3, 10, 8}. The coordinates must not be
// negative, since the unsigned cast would turn -1 into a huge value.
KIR::Rect divided(const KIR::Rect& rect, std::uint32_t factor)
{
    return {std::int32_t(std::uint32_t(rect.x0) / factor), std::int32_t(std::uint32_t(rect.y0) / factor),
            std::int32_t(std::uint32_t(rect.x1) / factor), std::int32_t(std::uint32_t(rect.y1) / factor)};
}

// The power of two by which `view` is smaller than `width` x `height`; 0
// when halving never reaches its size.
std::uint32_t reductionFactor(const KIR::View& view, std::uint32_t width, std::uint32_t height)
{
    // For 1000 x 600 and a view of 250 x 150, two halvings match and give 4. Equal sizes give 1. A
    // view of 250 x 100 is never met, so a side reaches 0 and ends the loop.
    std::uint32_t factor = 1;
    while (width != 0 && height != 0 && (width != view.width || height != view.height)) {
        width /= 2;
        height /= 2;
        factor *= 2;
    }
    return (width == 0 || height == 0) ? 0 : factor;
}

// Puts the run's allocator back in the library on every way out.
class DefaultPoolScope {
public:
    // While this object lives the library draws on its own pool instead of the run's allocator.
    explicit DefaultPoolScope(KIR::LimitedByteMemoryAllocatorBase* runAllocator) : m_runAllocator(runAllocator)
    {
        PM2_SetMemoryAllocator(nullptr);
    }
    ~DefaultPoolScope() { PM2_SetMemoryAllocator(m_runAllocator); }
    DefaultPoolScope(const DefaultPoolScope&) = delete;
    DefaultPoolScope& operator=(const DefaultPoolScope&) = delete;

private:
    KIR::LimitedByteMemoryAllocatorBase* m_runAllocator;
};

} // namespace

SimpleInputImageParams::SimpleInputImageParams(const SamplerViews& v, KIR::LimitedByteMemoryAllocatorBase* runAllocator,
                                               InputOutputStreamBase* runStream, std::int32_t runStreamMode,
                                               const KIR::Rect& bounds)
    : SimpleSamplerServer(*v.source0, v.source1, *v.holeMask, v.secondary0, v.secondary1, v.outputTarget, v.bordered,
                          v.scaled0, v.scaled1, v.scaled2)
    , allocator(runAllocator)
    , m_holeBounds(bounds)
{
    stream = runStream;
    streamMode = runStreamMode;
}

SimpleInputImageParams::~SimpleInputImageParams() = default;

KIR::Rect SimpleInputImageParams::cropRect() const
{
    return m_cropRect;
}

KIR::Rect SimpleInputImageParams::holeBounds() const
{
    return m_holeBounds;
}

KIR::Point2<unsigned int> SimpleInputImageParams::sourceSize() const
{
    return {croppedSources[0].width, croppedSources[0].height};
}

KIR::Point2<unsigned int> SimpleInputImageParams::outputWindowSize() const
{
    return {outputWindow.width, outputWindow.height};
}

bool SimpleInputImageParams::hasOutputWindow() const
{
    return !isEmpty(outputWindow);
}

bool SimpleInputImageParams::hasHoleMask() const
{
    return !isEmpty(holeMask);
}

bool SimpleInputImageParams::isSimpleHole() const
{
    return simpleHole;
}

std::int32_t SimpleInputImageParams::colorSpace() const
{
    return croppedSources[0].colorSpace();
}

KIR::SampleRange SimpleInputImageParams::sampleRange() const
{
    return croppedSources[0].range;
}

int SimpleInputImageParams::selectOriginalViews()
{
    return selectOriginals();
}

void SimpleInputImageParams::applyCrop(const KIR::Rect& rect)
{
    m_cropRect = rect;
    holeMask.resetToSubView(rect, holeStorage);
    // From here on the hole bounds are relative to the crop: a left edge of 120 with a crop
    // starting at 100 becomes 20. A second call would shift them again, so the crop is applied
    // once per object.
    m_holeBounds.x0 -= rect.x0;
    m_holeBounds.x1 -= rect.x0;
    m_holeBounds.y0 -= rect.y0;
    m_holeBounds.y1 -= rect.y0;
    const bool withTarget = !isEmpty(outputTarget);
    for (int i = 0; i < 2; ++i) {
        if (isEmpty(sources[i]))
            continue;
        // With an output target the rectangle refers to the target, so the sources stay whole and
        // the target is cropped instead.
        croppedSources[i] = withTarget ? sources[i] : sources[i].subView(rect);
    }
    if (withTarget) {
        outputWindow = outputTarget.subView(rect);
    } else {
        for (KIR::View& view : secondary)
            if (!isEmpty(view))
                view = view.subView(rect);
    }
    if (!isEmpty(bordered)) {
        bordered = bordered.subView(rect);
        // The margins are filled from one zero pixel of at most 256 bytes; with a larger stride
        // they keep their content.
        std::uint8_t zero[256] = {};
        if (bordered.pixelStride <= sizeof zero)
            bordered.fillMargins(zero);
    }
    for (int k = 0; k < 3; ++k) {
        KIR::View& view = scaled[k];
        if (isEmpty(view))
            continue;
        // The first two scaled views are measured against the image being filled, the third
        // against the source. With a factor of 4, a crop of {40, 20, 200, 120} becomes {10, 5, 50,
        // 30}; a factor of 0 or 1 uses the rectangle as it is.
        const KIR::View& reference = (withTarget && k != 2) ? outputTarget : sources[0];
        const std::uint32_t factor = reductionFactor(view, reference.width, reference.height);
        view = view.subView(factor > 1 ? divided(rect, factor) : rect);
    }
}

void SimpleInputImageParams::listViews(bool resampledViews)
{
    // A null entry marks an absent view. Absence is judged by the original even when the resampled
    // view is listed, so both listings have the same entries.
    const auto pick = [&](std::size_t index, const KIR::View& original) -> KIR::View* {
        if (isEmpty(original))
            return nullptr;
        return resampledViews ? &resampled[index].view : const_cast<KIR::View*>(&original);
    };
    views[ViewSource0] = pick(ViewSource0, croppedSources[0]);
    views[ViewSource1] = pick(ViewSource1, croppedSources[1]);
    views[ViewSecondary0] = pick(ViewSecondary0, secondary[0]);
    views[ViewSecondary1] = pick(ViewSecondary1, secondary[1]);
    views[ViewHoleMask] = pick(ViewHoleMask, holeMask);
    views[ViewScaled0] = pick(ViewScaled0, scaled[0]);
    views[ViewScaled1] = pick(ViewScaled1, scaled[1]);
    views[ViewScaled2] = pick(ViewScaled2, scaled[2]);
    views[ViewOutputWindow] = pick(ViewOutputWindow, outputWindow);
    views[ViewBordered] = pick(ViewBordered, bordered);
}

int SimpleInputImageParams::selectOriginals()
{
    listViews(false);
    // simpleHole only ever goes from true to false here, so a later call cannot bring back writing
    // in place.
    if (!isEmpty(secondary[0]) || !isEmpty(secondary[1]) || !isEmpty(outputWindow) || !isEmpty(bordered))
        simpleHole = false;
    if (simpleHole && !isEmpty(holeMask)) {
        // The test covers all bytes of each pixel's stride, not just the first plane's sample. A
        // single value such as 128 makes the hole not simple.
        const std::size_t rowBytes = std::size_t(holeMask.width) * holeMask.pixelStride;
        for (std::uint32_t y = 0; y < holeMask.height && simpleHole; ++y) {
            const std::uint8_t* row = holeMask.rowAt(y, 0);
            for (std::size_t i = 0; i < rowBytes; ++i)
                if (row[i] != 0 && row[i] != 255) {
                    simpleHole = false;
                    break;
                }
        }
    }
    return 0;
}

int SimpleInputImageParams::prepareScaled()
{
    // At scale 1 the full-size views serve as they are, so nothing is resampled and selectScaled
    // leaves the current listing alone.
    if (scale == 1.0f)
        return 0;
    try {
        // Declared inside the try block, so the run's allocator is back before the handler returns
        // 1.
        DefaultPoolScope pool(allocator);
        const KIR::Point2<unsigned int> sizeA{std::uint32_t(sizeRectA.x1 - sizeRectA.x0),
                                              std::uint32_t(sizeRectA.y1 - sizeRectA.y0)};
        const KIR::Point2<unsigned int> sizeB{std::uint32_t(sizeRectB.x1 - sizeRectB.x0),
                                              std::uint32_t(sizeRectB.y1 - sizeRectB.y0)};
        const auto scaledSize = [&](const KIR::Point2<unsigned int>& size) {
            // Adding one half rounds to the nearest size: 101 at scale 0.5 gives 50.5 + 0.5 = 51.
            return KIR::Point2<unsigned int>{std::uint32_t(float(size.x) * scale + 0.5f),
                                             std::uint32_t(float(size.y) * scale + 0.5f)};
        };
        struct Pair {
            std::size_t index;
            const KIR::View* view;
            bool sizeB;
        };
        const Pair pairs[] = {
            {ViewSource0, &croppedSources[0], true}, {ViewSource1, &croppedSources[1], true},
            {ViewSecondary0, &secondary[0], true},   {ViewSecondary1, &secondary[1], true},
            {ViewScaled2, &scaled[2], true},         {ViewHoleMask, &holeMask, false},
            {ViewScaled0, &scaled[0], false},        {ViewScaled1, &scaled[1], false},
            {ViewOutputWindow, &outputWindow, false}, {ViewBordered, &bordered, false},
        };
        // The sources go by sourceCount, the others by the current listing, so a selection must
        // have been made before. A counted source may still be empty, hence the extra test in the
        // two later loops.
        const auto used = [&](const Pair& pair) {
            if (pair.index == ViewSource0 || pair.index == ViewSource1)
                return pair.index < sourceCount;
            return views[pair.index] != nullptr;
        };
        for (const Pair& pair : pairs)
            if (used(pair))
                mipMaps[pair.index].preAllocateBuffers(*pair.view, pair.sizeB ? sizeB : sizeA, nullptr);
        for (const Pair& pair : pairs)
            if (used(pair) && !isEmpty(*pair.view))
                mipMaps[pair.index].initialize(*pair.view);
        const KIR::Point2<unsigned int> targetA = scaledSize(sizeA), targetB = scaledSize(sizeB);
        for (const Pair& pair : pairs)
            if (used(pair) && !isEmpty(*pair.view))
                mipMaps[pair.index].resample(resampled[pair.index], pair.sizeB ? targetB : targetA, RescaleBox, 0);
    } catch (...) {
        return 1;
    }
    return 0;
}

int SimpleInputImageParams::selectScaled()
{
    if (scale == 1.0f)
        return 0;
    listViews(true);
    return 0;
}

int SimpleInputImageParams::prepareOutput()
{
    // Writing in place needs a simple hole and no output target; otherwise the result goes to
    // separate storage shaped after the target or the first source, and RunSynthesis copies it
    // back.
    try {
        if (!isEmpty(outputTarget)) {
            outputStorage.createFrom(outputTarget, false);
            output = &outputStorage.view;
        } else if (simpleHole) {
            output = &sources[0];
        } else {
            outputStorage.createFrom(sources[0], false);
            output = &outputStorage.view;
        }
    } catch (...) {
        return 1;
    }
    return 0;
}

int SimpleInputImageParams::outputWritten()
{
    return 0;
}

int SimpleInputImageParams::outputSubView(KIR::View& out, const KIR::Rect& rect, bool force)
{
    // Cleared first, so a return of 0 with an empty view means that no output was wanted here.
    out = KIR::View();
    if (!outputAlways && !force)
        return 0;
    if (!output)
        return 1;
    // The offsets move the rectangle into output coordinates: {10, 10, 74, 74} with offsets 100
    // and 50 becomes {110, 60, 174, 124}, which needs an output at least 174 wide and 124 high.
    const KIR::Rect moved{rect.x0 + offsetX, rect.y0 + offsetY, rect.x1 + offsetX, rect.y1 + offsetY};
    if (moved.x0 < 0 || moved.y0 < 0 || moved.x1 < moved.x0 || moved.y1 < moved.y0
        || std::int64_t(moved.x1) > std::int64_t(output->width) || std::int64_t(moved.y1) > std::int64_t(output->height))
        return 1;
    try {
        out = output->subView(moved);
    } catch (...) {
        return 1;
    }
    return 0;
}

} // namespace Velmora::PM
