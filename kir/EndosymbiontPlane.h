// A plane set without memory of its own: it lives in the spare tail of
// another plane set's buffers, or wraps buffers handed to it. Every operation
// that would allocate, free, lock or resize on its own is refused.
#pragma once

#include "kir/BasePlanes.h"

namespace Velmora::KIR {

class EndosymbiontPlane : public BasePlanes {
public:
    EndosymbiontPlane();
    ~EndosymbiontPlane() override;

    std::size_t bytesNeeded(PlaneLayout layout, Size2 size, std::size_t pixelStride, std::size_t bytesPerSample,
                            std::size_t channels, Margins2 marginLo, Margins2 marginHi, std::size_t guardBytes,
                            bool contiguous) const override;
    void create(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel, std::size_t planeCount, bool lock,
                Margins2 marginLo, Margins2 marginHi, Origin2 origin) override;
    void createLike(const View& view) override;
    void createLikeSized(const View& view, Size2 size) override;
    void resize(Size2 size) override;
    void resizeWith(Size2 size, bool lock, Origin2 origin, Margins2 marginLo, Margins2 marginHi) override;
    void createFor(PlaneLayout layout, const View& view, Size2 size, bool lock, Margins2 marginLo,
                   Margins2 marginHi) override;
    void allocate(PlaneLayout layout, Size2 size, const SampleRange& range, std::size_t pixelStride,
                  std::size_t bytesPerSample, std::size_t channels, bool lock, Margins2 marginLo, Margins2 marginHi,
                  Origin2 origin, std::size_t guardBytes, bool contiguous) override;
    void createFrom(const View& view, bool includeMargins) override;
    void reset(bool clearView) override;
    std::size_t capacityBytes() const override;
    std::size_t requestedBytes() const override;
    std::size_t planeCapacity(std::size_t plane) const override;
    std::size_t planeRequested(std::size_t plane) const override;
    bool isLocked() const override;
    void lock() override;
    void unlock() override;
    // Places the planes right behind the bytes the host's own geometry uses.
    void recreateStorage(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel, std::size_t planeCount,
                         Margins2 marginLo, Margins2 marginHi, std::size_t guardBytes, bool contiguous,
                         std::size_t extraPerPixel) override;

    virtual bool hasHost() const;
    // Lives in the spare room of `hostPlanes`, which must outlive it and not be
    // reallocated meanwhile.
    virtual void createInHost(BasePlanes* hostPlanes, PlaneLayout layout, Size2 size, const SampleRange& range,
                              std::size_t pixelStride, std::size_t bytesPerSample, std::size_t channels,
                              Margins2 marginLo, Margins2 marginHi, Origin2 origin);
    // Presents outside buffers (one address when interleaved, one per channel
    // when planar) as a plane set; nothing is allocated.
    virtual void wrap(std::uint8_t* const* planeAddresses, std::size_t rowStride, std::size_t planeBytes,
                      PlaneLayout layout, Size2 size, const SampleRange& range, std::size_t pixelStride,
                      std::size_t bytesPerSample, std::size_t channels, bool contiguous);

    BasePlanes* host = nullptr;
};

static_assert(sizeof(EndosymbiontPlane) == 448, "EndosymbiontPlane is shared with the patch-match library");

} // namespace Velmora::KIR
