// The PSD codec family for the image codec manager: surfaces saved as layered
// PSD files with one layer; PSD files are never read through it.
#pragma once

#include "image/codecs/SurfaceCodec.h"

namespace Tev::Image::Codec {

class PSDSurfaceCodec : public SurfaceCodec {
public:
    PSDSurfaceCodec(QIODevice* device, const QByteArray& format) : m_device(device), m_format(format) {}
    // Always false: the output keeps its value.
    bool read(Tev::Surfaces::SurfaceSPtr& surface, SurfaceCodecOptions* options) override;
    bool write(const Tev::Surfaces::SurfaceSPtr& surface, const SurfaceCodecOptions* options) override;

private:
    QIODevice* m_device; // not owned
    QByteArray m_format;
};

class PSDSurfaceCodecFactory : public SurfaceCodecFactory {
public:
    // Write only, for the exact format name "psd"; the device is not touched.
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    SurfaceCodecSPtr create(QIODevice* device, const QByteArray& format) const override;
    // The same list as the writable one, so "psd" is listed among readable formats too.
    FormatEntryList readableFormats() const override;
    FormatEntryList writableFormats() const override;
};

} // namespace Tev::Image::Codec
