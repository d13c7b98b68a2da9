// The shared pieces of the layered PSD writer: the section base, the document
// description every section copies, the Pascal string, and the two simplest
// sections, the file header and the colour mode data.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

namespace Tev::Archive::Psd {

// A piece of the file that writes itself at the device's position; false when
// the device did not take every byte.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual bool write(QIODevice& device) = 0;
};

enum PsdColorMode : uint32_t { PsdGrayscale = 1, PsdRGB = 3, PsdNoColorMode = 0xFFFF };

struct PsdDocumentInfo {
    uint32_t mColorMode = PsdNoColorMode;
    uint32_t mChannelCount = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mImageHeightInPixel = 0;
    uint32_t mImageWidthInPixel = 0;
    uint32_t mHorizontalResolution = 72;
    uint32_t mVerticalResolution = 72;
};

// A length byte, at most 255 bytes of UTF-8 text, and zero bytes up to a
// multiple of `mPadding` for the whole string.
class PascalString : public ISerializable {
public:
    PascalString(const QString& text, uint32_t padding) : mText(text), mPadding(padding) {}
    bool write(QIODevice& device) override;

    QString mText;
    uint32_t mPadding;
};

class FileHeader : public ISerializable {
public:
    bool write(QIODevice& device) override;

    PsdDocumentInfo mDocumentInfo;
};

// A fixed block, the same for every document.
class ColorModeData : public ISerializable {
public:
    ColorModeData();
    bool write(QIODevice& device) override;

    std::vector<uint8_t> mColorModeData;
};

} // namespace Tev::Archive::Psd
