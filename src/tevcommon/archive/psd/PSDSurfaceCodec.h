// The PSD codec family for the image codec manager: surfaces saved as layered
// PSD files with one layer, and the merged image of PSD files read through our
// own PSD reader.
#pragma once

#include "image/codecs/SurfaceCodec.h"

namespace Tev::Image::Codec {

class PSDSurfaceCodec : public SurfaceCodec {
public:
    PSDSurfaceCodec(QIODevice* device, const QByteArray& format) : m_device(device), m_format(format) {}
    // The document's merged image; false, with the output unchanged, for a
    // damaged or unsupported file.
    bool read(Tev::Surfaces::SurfaceSPtr& surface, SurfaceCodecOptions* options) override;
    bool write(const Tev::Surfaces::SurfaceSPtr& surface, const SurfaceCodecOptions* options) override;
    // From the header and the section lengths alone: the colour mode and
    // depth, the shape the program renders, the bytes the merged image needs
    // through its compression and its decoded size on this machine.
    bool passesChecksBeforeDecoding() override;

private:
    QIODevice* m_device; // not owned
    QByteArray m_format;
};

class PSDSurfaceCodecFactory : public SurfaceCodecFactory {
public:
    // Reading and writing for the exact format name "psd"; reading too for a
    // readable device whose content starts like a PSD file (peeked, not consumed).
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    SurfaceCodecSPtr create(QIODevice* device, const QByteArray& format) const override;
    // The same list as the writable one, so "psd" is listed among readable formats too.
    FormatEntryList readableFormats() const override;
    FormatEntryList writableFormats() const override;
};

} // namespace Tev::Image::Codec
