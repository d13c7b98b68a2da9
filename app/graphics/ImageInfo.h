// What a user is told about an image: its size, the name of its pixel format,
// the bits per component and whether a conversion of it is still running.
#pragma once

#include "image/core/SurfaceDescription.h"

#include <QString>

namespace Tev::Graphics {

struct ImageInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerComponent = 0;
    QString formatName;
    bool computing = false;

    // `computing` is not looked at.
    bool isEmpty() const;
    // "W x H (name, Nbpc)", with " Computing..." while a conversion runs.
    QString toString() const;
};

// Fills size, bits and name from a description; a description without a
// pixel format leaves the record untouched, a format without a name keeps the
// previous name, and `computing` is never touched.
void describeSurface(ImageInfo& info, const Tev::Surfaces::SurfaceDescription& description);

} // namespace Tev::Graphics
