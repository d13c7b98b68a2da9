/*
 * Builds the resource blocks once, in the constructor, and writes them one after another inside a
 * single sized section. The order of the push_back calls is the order in the file. Blocks keep a
 * reference to the owning section, and those that follow the document read mDocumentInfo and
 * mLayerParentInfos only when written, so both may be filled after construction but must be final
 * before write. For each block, writeBlock lays down the frame and calls the virtual write for the
 * data. A failed write does not stop the rest: ok carries it to the returned result.
 */
#include "psd/PsdImageResources.h"

#include "psd/PsdStream.h"

#include <QIODevice>

#include <algorithm>
#include <functional>

namespace Tev::Archive::Psd {

namespace {

using Block = ImageResources::ResourceBlock;

// One halftone screen: frequency and angle in 16.16 fixed point, then unit,
// shape and flags as the format lays them out.
const std::vector<uint8_t>& halftoneScreen(int index)
{
    // Each row is 18 bytes long. The index is not checked, so callers must keep it within 0 to 3.
    static const std::vector<uint8_t> screens[4] = {
        {0x00, 0x2F, 0x66, 0x66, 0x00, 0x01, 0x00, 0x6C, 0x66, 0x66, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
        {0x00, 0x2F, 0x66, 0x66, 0x00, 0x01, 0x00, 0xA1, 0x99, 0x9A, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
        {0x00, 0x32, 0x00, 0x00, 0x00, 0x01, 0x00, 0x5A, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
        {0x00, 0x35, 0x00, 0x00, 0x00, 0x01, 0x00, 0x2D, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
    return screens[index];
}

// The identity transfer curve with its override word.
bool writeTransferFunction(QIODevice& device)
{
    // Fourteen 16-bit words, 28 bytes: thirteen curve points and the override word. The first
    // point is 0 and the last 1000; the eleven 0xFFFF words between them mark points that are not
    // set.
    bool ok = writeUInt16(device, 0);
    for (int i = 0; i < 11; ++i)
        ok = writeUInt16(device, 0xFFFF) && ok;
    ok = writeUInt16(device, 1000) && ok;
    return writeUInt16(device, 0) && ok;
}

// Blocks whose data is one function of the section's state.
class FunctionBlock : public Block {
public:
    using Writer = std::function<bool(const ImageResources&, QIODevice&)>;
    // The writer gets the owner as an argument at write time, so the functions and lambdas passed
    // in need no captures of their own.
    FunctionBlock(const ImageResources& owner, uint16_t id, Writer writer) : Block(owner, id), m_writer(std::move(writer)) {}
    bool write(QIODevice& device) override { return m_writer(mOwner, device); }

private:
    Writer m_writer;
};

// The subtraction comes after the scaling, so a resolution of 72 is written as 72 * 65536 - 1 =
// 0x0047FFFF. The data is 16 bytes.
bool writeResolution(const ImageResources& owner, QIODevice& device)
{
    // Resolutions are 16.16 fixed point; the value one below the exact one is
    // what the files of this writer have always carried.
    bool ok = writeUInt32(device, owner.mDocumentInfo.mHorizontalResolution * 65536u - 1u);
    ok = writeUInt16(device, 2) && ok;
    ok = writeUInt16(device, 2) && ok;
    ok = writeUInt32(device, owner.mDocumentInfo.mVerticalResolution * 65536u - 1u) && ok;
    ok = writeUInt16(device, 2) && ok;
    return writeUInt16(device, 2) && ok;
}

// Writes 14 bytes: a ten-byte colour, then four bytes that do not depend on the mode. A mode other
// than RGB or grayscale is written with the RGB colour space and a last component of 0.
bool writeDisplayInfo(const ImageResources& owner, QIODevice& device)
{
    static const uint16_t white[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    static const uint16_t other[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0x0000};
    bool ok = true;
    if (owner.mDocumentInfo.mColorMode == PsdRGB)
        ok = writeColor(device, 0, white);
    else if (owner.mDocumentInfo.mColorMode == PsdGrayscale)
        ok = writeColor(device, 4, white);
    else
        ok = writeColor(device, 0, other);
    ok = writeUInt16(device, 100) && ok;
    ok = writeUInt8(device, 0) && ok;
    return writeUInt8(device, 0) && ok;
}

class LayerStateInformation : public Block {
public:
    explicit LayerStateInformation(const ImageResources& owner) : Block(owner, 1024) {}
    bool write(QIODevice& device) override { return writeUInt16(device, mTargetLayerIndex); }
    uint16_t mTargetLayerIndex = 0;
};

class CopyrightFlag : public Block {
public:
    explicit CopyrightFlag(const ImageResources& owner) : Block(owner, 1034) {}
    bool write(QIODevice& device) override { return writeUInt8(device, mIsImageCopyrighted ? 1 : 0); }
    bool mIsImageCopyrighted = false;
};

} // namespace

bool writeColor(QIODevice& device, uint32_t colorSpace, const uint16_t components[4])
{
    // Maps the caller's numbering to the file's: 3 (Lab) becomes 7 and 4 (Grayscale) becomes 8.
    // Anything from 5 up falls back to 0. Four components are written whatever the space, so the
    // array must hold four values.
    static const uint16_t psdSpaces[5] = {0, 1, 2, 7, 8};
    const uint16_t space = colorSpace < 5 ? psdSpaces[colorSpace] : 0;
    const bool ok = writeUInt16(device, space);
    return writeUInt16Array(device, components, 4) && ok;
}

bool ImageResources::ResourceBlock::writeBlock(QIODevice& device)
{
    bool ok = writeSignature(device, "8BIM");
    ok = writeUInt16(device, mResourceID) && ok;
    ok = PascalString(QString(), 2).write(device) && ok;
    // Opened after the name and before the data, so the length covers the data and not the frame.
    // In the return, end() stands left of && so that the section is closed even when an earlier
    // write failed.
    SectionSize size(device);
    ok = write(device) && ok;
    ok = size.pad(2) && ok;
    return size.end() && ok;
}

ImageResources::ImageResources()
{
    // The block stores a reference to this object, so the section must stay where it was
    // constructed for as long as its blocks live.
    auto add = [this](uint16_t id, FunctionBlock::Writer writer) {
        mBlocks.push_back(std::make_unique<FunctionBlock>(*this, id, std::move(writer)));
    };
    // ResolutionInfo
    add(1005, writeResolution);
    // AlphaChannelsNames
    add(1006, [](const ImageResources&, QIODevice& device) {
        return PascalString(QStringLiteral("Transparency"), 2).write(device);
    });
    // DisplayInfo
    add(1007, writeDisplayInfo);
    mBlocks.push_back(std::make_unique<LayerStateInformation>(*this));
    // LayerGroupInformation
    add(1026, [](const ImageResources& owner, QIODevice& device) {
        // Two bytes per layer, in the order of mLayerParentInfos. With no layers the block is
        // still written, with empty data.
        bool ok = true;
        for (const LayerParentInfo& info : owner.mLayerParentInfos)
            ok = writeUInt16(device, info.mParentLayerID) && ok;
        return ok;
    });
    // GrayscaleAndMultichannelHalftoningInformation
    add(1012, [](const ImageResources&, QIODevice& device) { return writeBytes(device, halftoneScreen(3)); });
    // ColorHalftoningInformation
    add(1013, [](const ImageResources&, QIODevice& device) {
        bool ok = true;
        for (int i = 0; i < 4; ++i)
            ok = writeBytes(device, halftoneScreen(i)) && ok;
        return ok;
    });
    // GrayscaleAndMultichannelTransferFunction
    add(1015, [](const ImageResources&, QIODevice& device) { return writeTransferFunction(device); });
    // ColorTransferFunctions
    add(1016, [](const ImageResources&, QIODevice& device) {
        bool ok = true;
        for (int i = 0; i < 4; ++i)
            ok = writeTransferFunction(device) && ok;
        return ok;
    });
    mBlocks.push_back(std::make_unique<CopyrightFlag>(*this));
    // GlobalAngle
    add(1037, [](const ImageResources&, QIODevice& device) { return writeUInt32(device, 120); });
    // DocumentSpecificIDsSeedNumber
    add(1044, [](const ImageResources& owner, QIODevice& device) {
        // One above the largest layer id: ids 3, 7 and 5 give 8, and an empty list gives 1. The
        // sum is 32 bits wide, so id 65535 gives 65536 and does not wrap to 0.
        uint32_t largest = 0;
        for (const LayerParentInfo& info : owner.mLayerParentInfos)
            largest = std::max<uint32_t>(largest, info.mLayerID);
        return writeUInt32(device, largest + 1);
    });
    // GlobalAltitude
    add(1049, [](const ImageResources&, QIODevice& device) { return writeUInt32(device, 30); });
    // Captiondigest
    add(1061, [](const ImageResources&, QIODevice& device) { return writeZeros(device, 16); });
    // PixelAspectRatio
    add(1064, [](const ImageResources&, QIODevice& device) {
        const bool ok = writeUInt32(device, 1);
        return writeDouble(device, 1.0) && ok;
    });
    // LayerSelectionIDs
    add(1069, [](const ImageResources& owner, QIODevice& device) {
        // A 16-bit count comes first, then that many 32-bit ids. The last entry of
        // mLayerParentInfos is the one listed as selected; without layers the count 0 stands
        // alone.
        if (owner.mLayerParentInfos.empty())
            return writeUInt16(device, 0);
        const bool ok = writeUInt16(device, 1);
        return writeUInt32(device, owner.mLayerParentInfos.back().mLayerID) && ok;
    });
    // LayerGroupsEnabledID
    add(1072, [](const ImageResources& owner, QIODevice& device) {
        // One byte per layer, so the number of entries matches the group block with id 1026.
        bool ok = true;
        for (size_t i = 0; i < owner.mLayerParentInfos.size(); ++i)
            ok = writeUInt8(device, 1) && ok;
        return ok;
    });
}

ImageResources::~ImageResources() = default;

bool ImageResources::write(QIODevice& device)
{
    SectionSize size(device);
    bool ok = true;
    for (const auto& block : mBlocks)
        ok = block->writeBlock(device) && ok;
    return size.end() && ok;
}

} // namespace Tev::Archive::Psd
