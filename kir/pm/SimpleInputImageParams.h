// The parameter object of one synthesis run: through it the patch-match
// library reads the cropped images (at full size or resampled for a pyramid
// level) and writes its result, in place or into a copy.
#pragma once

#include "kir/pm/SimpleSamplerServer.h"

#include "vlmrpm/ClientInterfaces.h"

#include "kir/MemoryAllocator.h"

namespace Velmora::PM {

struct SamplerViews {
    const KIR::View* source0 = nullptr; // required
    const KIR::View* source1 = nullptr;
    const KIR::View* holeMask = nullptr; // required
    const KIR::View* secondary0 = nullptr;
    const KIR::View* secondary1 = nullptr;
    const KIR::View* outputTarget = nullptr;
    const KIR::View* bordered = nullptr;
    const KIR::View* scaled0 = nullptr;
    const KIR::View* scaled1 = nullptr;
    const KIR::View* scaled2 = nullptr;
};

class SimpleInputImageParams : public PatchMatchClientInputImageParamsBase, public SimpleSamplerServer {
public:
    SimpleInputImageParams(const SamplerViews& views, KIR::LimitedByteMemoryAllocatorBase* allocator,
                           InputOutputStreamBase* stream, std::int32_t streamMode, const KIR::Rect& holeBounds);
    ~SimpleInputImageParams() override;

    KIR::Rect cropRect() const override;
    KIR::Rect holeBounds() const override;
    KIR::Point2<unsigned int> sourceSize() const override;
    KIR::Point2<unsigned int> outputWindowSize() const override;
    bool hasOutputWindow() const override;
    bool hasHoleMask() const override;
    bool isSimpleHole() const override;
    std::int32_t colorSpace() const override;
    KIR::SampleRange sampleRange() const override;
    int selectOriginalViews() override;
    int prepareScaled() override;
    int selectScaled() override;
    int selectOriginals() override;
    int prepareOutput() override;
    int outputWritten() override;
    int outputSubView(KIR::View& out, const KIR::Rect& rect, bool force) override;

    // Crops the hole mask (into a private copy), the sources or the output
    // window, the secondary, bordered and scaled views to `rect`;
    // SubViewResetError when it lies outside one of them.
    void applyCrop(const KIR::Rect& rect);

    KIR::LimitedByteMemoryAllocatorBase* allocator;
    bool simpleHole = true;

private:
    void listViews(bool resampledViews);

    KIR::Rect m_cropRect;
    KIR::Rect m_holeBounds;
};

} // namespace Velmora::PM
