// The DDS codec family for the image codec manager: uncompressed one-level
// DDS files read into surfaces and surfaces written as DDS files.
#pragma once

#include "image/codecs/SurfaceCodec.h"

namespace Tev::Image::Codec {

class DDSSurfaceCodec : public SurfaceCodec {
public:
    DDSSurfaceCodec(QIODevice* device, const QByteArray& format) : m_device(device), m_format(format) {}
    bool read(Tev::Surfaces::SurfaceSPtr& surface, SurfaceCodecOptions* options) override;
    bool write(const Tev::Surfaces::SurfaceSPtr& surface, const SurfaceCodecOptions* options) override;
    // From the header alone: the layout, the shape the program renders, the
    // bytes its levels need and its decoded size on this machine.
    bool passesChecksBeforeDecoding() override;

private:
    QIODevice* m_device; // not owned
    QByteArray m_format;
};

class DDSSurfaceCodecFactory : public SurfaceCodecFactory {
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    SurfaceCodecSPtr create(QIODevice* device, const QByteArray& format) const override;
    FormatEntryList readableFormats() const override;
    FormatEntryList writableFormats() const override;
};

} // namespace Tev::Image::Codec
