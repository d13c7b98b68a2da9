// The objects a client hands the patch-match library: the parameter object
// through which the library reads the images and writes the result, the
// progress and abort callback, and the byte stream of the nearest-neighbour
// field. The library reads the parameter object's fields directly and calls
// the operations in this order.
#pragma once

#include "kir/Geometry.h"
#include "kir/SampleRange.h"
#include "kir/View.h"

#include <cstddef>
#include <cstdint>

namespace Velmora::PM {

class InputOutputStreamBase {
public:
    virtual ~InputOutputStreamBase();
    // Element counts, as the C stream calls count them.
    virtual std::size_t read(void* buffer, std::size_t size, std::size_t count) = 0;
    virtual std::size_t write(const void* buffer, std::size_t size, std::size_t count) = 0;
    virtual void rewind() = 0;
    virtual std::int32_t tell() = 0;
    virtual void seek(std::int32_t offset) = 0;
};

class ClientProgressAbortBase {
public:
    virtual ~ClientProgressAbortBase();
    // `fraction` of the whole run done (0 ... 1), `level` the pyramid level
    // just finished an iteration (0 the finest). The result is not read.
    virtual int reportProgress(float fraction, int level) = 0;
    // Polled after every iteration; true ends the run with an exception.
    virtual bool isAborted() = 0;
};

// The indices of `views`.
enum ParamsView : std::size_t {
    ViewSource0 = 0,
    ViewSource1 = 1,
    ViewHoleMask = 2,
    ViewScaled0 = 3,
    ViewScaled1 = 4,
    ViewScaled2 = 5,
    ViewSecondary0 = 6,
    ViewSecondary1 = 7,
    ViewOutputWindow = 8,
    ViewBordered = 9,
    ViewCount = 10,
};

class PatchMatchClientInputImageParamsBase {
public:
    // The layout of the parameter object this library reads.
    static constexpr std::uint64_t InterfaceVersion = 4;

    PatchMatchClientInputImageParamsBase();
    PatchMatchClientInputImageParamsBase(const PatchMatchClientInputImageParamsBase&) = delete;
    PatchMatchClientInputImageParamsBase& operator=(const PatchMatchClientInputImageParamsBase&) = delete;

    virtual ~PatchMatchClientInputImageParamsBase();
    virtual KIR::Rect cropRect() const = 0;
    virtual KIR::Rect holeBounds() const = 0;
    virtual KIR::Point2<unsigned int> sourceSize() const = 0;
    virtual KIR::Point2<unsigned int> outputWindowSize() const = 0;
    virtual bool hasOutputWindow() const = 0;
    virtual bool hasHoleMask() const = 0;
    virtual bool isSimpleHole() const = 0;
    virtual std::int32_t colorSpace() const = 0;
    virtual KIR::SampleRange sampleRange() const = 0;
    virtual int selectOriginalViews() = 0;
    // Resamples the views at `scale` of the sizes of sizeRectA and sizeRectB.
    virtual int prepareScaled() = 0;
    virtual int selectScaled() = 0;
    virtual int selectOriginals() = 0;
    virtual int prepareOutput() = 0;
    // Called once the library has written the output.
    virtual int outputWritten() = 0;
    // `out` becomes the part `rect` (moved by offsetX, offsetY) of the
    // output, when outputAlways or `force` is set.
    virtual int outputSubView(KIR::View& out, const KIR::Rect& rect, bool force) = 0;
    // Called when the run ends, normally or not.
    virtual int runEnded();

    KIR::View* views[ViewCount] = {};
    std::uint64_t reserved88 = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::uint64_t reserved104[3] = {};
    KIR::Rect sizeRectA;
    KIR::Rect sizeRectB;
    float scale = 1.0f;
    std::uint32_t reserved164 = 0;
    std::uint64_t sourceCount = 1;
    bool outputAlways = false;
    std::uint8_t reserved177[7] = {};
    std::uint64_t interfaceVersion = InterfaceVersion;
    InputOutputStreamBase* stream = nullptr;
    std::int32_t streamMode = 2; // 2: no stream; 1: the library writes the field; 0: it reads it
    std::uint32_t reserved204 = 0;
    std::uint64_t reserved208 = 0;
    std::uint32_t reserved216 = 0;
    std::uint32_t reserved220 = 0;
};

static_assert(sizeof(PatchMatchClientInputImageParamsBase) == 224, "the parameter object is read by offset");

} // namespace Velmora::PM
