// The codec that reads any image FreeImage decodes into a surface (converted to
// sRGB when the file embeds an ICC profile; EXR files through the format's own
// library, see ExrSurfaceReader) and writes surfaces in the best pixel format
// each file format holds. One codec serves one device and one call.
#pragma once

#include "image/codecs/SurfaceCodec.h"

#include <FreeImage.h>

#include <QWeakPointer>

namespace Tev::Image::Plugins {

class FreeimageContext;

class FreeimageSurfaceCodec : public Tev::Image::Codec::SurfaceCodec {
public:
    FreeimageSurfaceCodec(const QWeakPointer<FreeimageContext>& context, QIODevice* device, const QByteArray& format);
    ~FreeimageSurfaceCodec() override;

    bool read(Tev::Surfaces::SurfaceSPtr& surface, Tev::Image::Codec::SurfaceCodecOptions* options) override;
    bool write(const Tev::Surfaces::SurfaceSPtr& surface, const Tev::Image::Codec::SurfaceCodecOptions* options) override;
    bool passesChecksBeforeDecoding() override;

    // FreeImage input/output procedures whose handle is a QIODevice.
    static FreeImageIO makeDeviceIO();
    // The input side of one decode: remembers whether the decoder ever asked
    // for bytes past the end of the file, which a complete file never makes it
    // do for the formats that read exact sizes.
    struct TrackedInput {
        QIODevice* device = nullptr;
        bool readPastEnd = false;
        // A read that got no byte at all: the decoder wanted more after the
        // file's last byte had been handed over.
        bool readAfterEnd = false;
    };
    // Reading procedures whose handle is a TrackedInput. Only the file's own
    // bytes are handed over and nothing is written past them: a decoder may
    // ask for more than the buffer it passes holds (a length read from a
    // damaged file).
    static FreeImageIO makeTrackedIO();
    static void onFreeImageMessage(FREE_IMAGE_FORMAT format, const char* message);
    static int freeImageSaveFlags(int formatId, const Tev::Image::Codec::SurfaceCodecOptions* options);
    static bool canExportBitDepth(int formatId, unsigned bitsPerPixel);

private:
    // The read proper; `read` keeps its exceptions inside the codec.
    bool decode(Tev::Surfaces::SurfaceSPtr& surface, Tev::Image::Codec::SurfaceCodecOptions* options);
    bool encode(const Tev::Surfaces::SurfaceSPtr& surface, const Tev::Image::Codec::SurfaceCodecOptions* options);
    bool saveTiffWithStraightAlpha(FIBITMAP* bitmap, int flags);

    QWeakPointer<FreeimageContext> m_context;
    QIODevice* m_device = nullptr;
    QByteArray m_format;
    // The read stops before its decoder runs: its checks alone are wanted.
    bool m_checksOnly = false;
};

} // namespace Tev::Image::Plugins
