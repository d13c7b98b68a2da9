// Writers that replace FreeImage's own writer for one case, and the greyscale
// TGA writer: one-channel images as true greyscale TGA 2.0, raw or run-length encoded.
#pragma once

#include "image/core/Surface.h"

#include <FreeImage.h>

namespace Tev::Image::Plugins {

class ICustomFreeImageCodec {
public:
    virtual ~ICustomFreeImageCodec();
    virtual int32_t exportType(const Tev::Surfaces::Surface* surface) const = 0;
    virtual uint32_t targetFormat(const Tev::Surfaces::Surface* surface) const = 0;
    virtual bool save(FreeImageIO* io, FIBITMAP* bitmap, fi_handle handle, int page, int flags, void* data) = 0;
};

class TGAGrayscaleCodec : public ICustomFreeImageCodec {
public:
    // Save flag bit selecting run-length encoding.
    static constexpr int RleFlag = 2;

    int32_t exportType(const Tev::Surfaces::Surface* surface) const override;
    uint32_t targetFormat(const Tev::Surfaces::Surface* surface) const override;
    // False when the bitmap or handle is missing or any write falls short.
    bool save(FreeImageIO* io, FIBITMAP* bitmap, fi_handle handle, int page, int flags, void* data) override;

private:
    static bool writeRLEScanlines(FIBITMAP* bitmap, FreeImageIO* io, fi_handle handle);
};

} // namespace Tev::Image::Plugins
