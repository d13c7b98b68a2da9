/*
 * Collects layers as records found by a 16-bit id and writes them out as one PSD file. The setters
 * change one record at a time; sizes, depths and parents are brought together in write(). There
 * the order matters: groups are arranged first, the layer count and parent list are taken from the
 * result, prepareDocumentInfo() derives one description and copies it into the sections and
 * records, and only then do the five parts go to the device. The merged image comes last and
 * relies on that description.
 */
#include "psd/PsdDocument.h"

#include "psd/PsdImageResources.h"
#include "psd/PsdLayerAndMaskInfo.h"
#include "psd/PsdSection.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace Tev::Archive {

using namespace Tev::Surfaces;
using namespace Tev::Archive::Psd;

class PsdDocument::Impl_ {
public:
    Impl_() : mMergedImageRecord(1) { mMergedImageRecord.mAlphaAsChannel = true; }

    // Returns null for an unknown id; the pointer stays owned by the list. The merged image is
    // kept outside the list, so the layer setters cannot reach it through its id 1.
    LayerRecord* findRecord(uint32_t layerId) const
    {
        const uint16_t id = static_cast<uint16_t>(layerId);
        for (const auto& record : layerRecords()) {
            if (record->layerID() == id)
                return record.get();
        }
        return nullptr;
    }

    std::vector<LayerRecordSPtr>& layerRecords() { return mLayerAndMaskInfo.mLayerInfo.mLayerRecords; }
    const std::vector<LayerRecordSPtr>& layerRecords() const { return mLayerAndMaskInfo.mLayerInfo.mLayerRecords; }

    uint32_t addRecord(const QString& name)
    {
        // Ids are 16-bit: once they are used up, no layer can be told apart.
        if (mLayerIdCounter == 0xFFFF)
            return 0;
        // The counter holds the last id given, so the first layer gets 2 and the last possible one
        // 65535.
        auto record = std::make_shared<LayerRecord>(++mLayerIdCounter);
        record->setName(name);
        layerRecords().push_back(record);
        return mLayerIdCounter;
    }

    void prepareDocumentInfo();
    SurfaceSPtr buildComposite() const;
    bool writeMergedImageData(QIODevice& device);

    uint16_t mLayerIdCounter = 1;
    FileHeader mFileHeader;
    ColorModeData mColorModeData;
    ImageResources mImageResources;
    LayerAndMaskInfo mLayerAndMaskInfo;
    LayerRecord mMergedImageRecord;
    float mPhysicalWidth = 0.0f;
    float mPhysicalHeight = 0.0f;
};

namespace {

// Rounds to whole dots per inch, with 2.54 cm to the inch: 3000 pixels across 25.4 cm give 300.
// The length is the divisor, so the caller must pass a positive one.
uint32_t resolutionOf(uint32_t pixels, float centimetres)
{
    const double dotsPerInch = std::floor(static_cast<double>(pixels) * 2.54 / static_cast<double>(centimetres) + 0.5);
    // The field is 16.16 fixed point; keep it representable.
    return static_cast<uint32_t>(std::clamp(dotsPerInch, 1.0, 65535.0));
}

} // namespace

// Takes the largest value of each property over the merged surface and the layers: an 800 x 600
// layer at 8 bits and a 400 x 900 layer at 16 bits give an 800 x 900 document at 16 bits. Records
// without pixels are passed over, and a mask's own size and depth are not considered.
void PsdDocument::Impl_::prepareDocumentInfo()
{
    PsdDocumentInfo info;
    bool colorPixels = false;
    bool greyPixels = false;
    auto consider = [&](const LayerRecord& record) {
        const SurfaceSPtr& surface = record.mSurface;
        if (!surface || !surface->hasPixels())
            return;
        const uint32_t format = surface->pixelFormat();
        colorPixels = colorPixels || isColorFormat(format);
        greyPixels = greyPixels || isGrayscaleFormat(format);
        info.mChannelCount = std::max(info.mChannelCount, record.channelCount());
        info.mBitsPerChannel = std::max(info.mBitsPerChannel, bitsPerComponent(format));
        info.mImageWidthInPixel = std::max(info.mImageWidthInPixel, surface->width());
        info.mImageHeightInPixel = std::max(info.mImageHeightInPixel, surface->height());
    };
    consider(mMergedImageRecord);
    for (const auto& record : layerRecords())
        consider(*record);
    // One colour surface makes the whole document RGB, even among grey ones. With no pixels at all
    // there is no colour mode, and buildComposite() then returns null.
    info.mColorMode = colorPixels ? PsdRGB : greyPixels ? PsdGrayscale : PsdNoColorMode;
    if (mPhysicalWidth > 0.0f && mPhysicalHeight > 0.0f) {
        info.mHorizontalResolution = resolutionOf(info.mImageWidthInPixel, mPhysicalWidth);
        info.mVerticalResolution = resolutionOf(info.mImageHeightInPixel, mPhysicalHeight);
    }

    mFileHeader.mDocumentInfo = info;
    mImageResources.mDocumentInfo = info;
    mLayerAndMaskInfo.mLayerInfo.mDocumentInfo = info;
    mMergedImageRecord.mDocumentInfo = info;
    for (const auto& record : layerRecords())
        record->mDocumentInfo = info;
}

// Lays the surfaces onto an opaque white canvas of the document's size, at the top left corner and
// in list order, with the merged surface last. Masks, opacities and blend modes are not applied.
// prepareDocumentInfo() must have run, because size, depth and colour mode come from the merged
// record's copy.
SurfaceSPtr PsdDocument::Impl_::buildComposite() const
{
    const PsdDocumentInfo& info = mMergedImageRecord.mDocumentInfo;
    const uint32_t depth = info.mBitsPerChannel;
    const uint32_t type = depth == 8 ? CT_U8 : depth == 16 ? CT_U16 : depth == 32 ? CT_FLOAT : CT_NONE;
    if (type == CT_NONE || info.mImageWidthInPixel == 0 || info.mImageHeightInPixel == 0)
        return nullptr;
    SurfaceDescription description(info.mImageWidthInPixel, info.mImageHeightInPixel, PF_UNKNOWN);
    if (info.mColorMode == PsdRGB) {
        description.pixelFormat = formatFor(type, 4);
        description.alphaFormat = AF_STRAIGHT;
    } else if (info.mColorMode == PsdGrayscale) {
        // A grey document with two channels carries the merged alpha as its second plane.
        const bool withAlpha = info.mChannelCount == 2;
        description.pixelFormat = formatFor(type, withAlpha ? 2 : 1);
        description.alphaFormat = withAlpha ? AF_STRAIGHT : AF_OPAQUE;
    } else {
        return nullptr;
    }
    description.colorSpace = CS_SRGB;
    Surface composite;
    composite.allocate(description, SurfaceAlignment);
    if (!composite.hasPixels())
        return nullptr;
    composite.fill(1.0f, 1.0f, 1.0f, 1.0f);

    auto copyOnto = [&composite](const SurfaceSPtr& surface) {
        if (!surface || !surface->hasPixels() || surface->width() == 0 || surface->height() == 0)
            return;
        Surface converted;
        surface->convertTo(converted, composite.pixelFormat());
        converted.pasteInto(composite, 0, 0);
    };
    for (const auto& record : layerRecords())
        copyOnto(record->mSurface);
    copyOnto(mMergedImageRecord.mSurface);
    return makeSurfaceSPtr(composite);
}

bool PsdDocument::Impl_::writeMergedImageData(QIODevice& device)
{
    // buildComposite() has to read the surface given to setMergedSurface() before the composite
    // replaces it in the record. The channels are built afterwards, so that they describe the
    // composite.
    mMergedImageRecord.setSurface(buildComposite());
    mMergedImageRecord.buildChannels();
    bool ok = true;
    bool first = true;
    for (auto& channel : mMergedImageRecord.mChannelInfoTable) {
        channel.mImageData->setCompressionMethod(PsdRaw);
        // The merged image has one compression field for all its planes, so only the first channel
        // writes it and the others follow with bare samples.
        channel.mImageData->setWriteCompressionField(first);
        first = false;
        ok = channel.mImageData->write(device) && ok;
    }
    return ok;
}

PsdDocument::PsdDocument() : m_impl(std::make_unique<Impl_>()) {}

PsdDocument::~PsdDocument() = default;

std::unique_ptr<PsdDocument> PsdDocument::create()
{
    return std::unique_ptr<PsdDocument>(new PsdDocument());
}

uint32_t PsdDocument::addLayer(const QString& name)
{
    if (name.isEmpty())
        return 0;
    return m_impl->addRecord(name);
}

// A group is a record like a layer's, marked as an open folder; layers join it through
// setLayerParent().
uint32_t PsdDocument::addGroup(const QString& name)
{
    const uint32_t id = m_impl->addRecord(name);
    if (id != 0)
        m_impl->findRecord(id)->makeSectionDivider(DividerOpenFolder);
    return id;
}

bool PsdDocument::setLayerSurface(uint32_t layerId, const SurfaceSPtr& surface)
{
    LayerRecord* record = m_impl->findRecord(layerId);
    if (record)
        record->setSurface(surface);
    return record != nullptr;
}

bool PsdDocument::setLayerMask(uint32_t layerId, const SurfaceSPtr& mask, uint32_t plane)
{
    LayerRecord* record = m_impl->findRecord(layerId);
    if (record)
        record->setMask(mask, plane);
    return record != nullptr;
}

bool PsdDocument::setLayerBlendMode(uint32_t layerId, uint32_t blendMode)
{
    LayerRecord* record = m_impl->findRecord(layerId);
    if (record)
        record->mBlendMode = blendMode;
    return record != nullptr;
}

bool PsdDocument::setLayerOpacity(uint32_t layerId, uint32_t opacity)
{
    LayerRecord* record = m_impl->findRecord(layerId);
    if (record)
        record->mOpacity = static_cast<uint8_t>(opacity);
    return record != nullptr;
}

// Only the id is stored; whether such a parent exists is not checked here.
bool PsdDocument::setLayerParent(uint32_t layerId, uint32_t parentLayerId)
{
    LayerRecord* record = m_impl->findRecord(layerId);
    if (record)
        record->mParentLayerID = static_cast<uint16_t>(parentLayerId);
    return record != nullptr;
}

bool PsdDocument::setMergedSurface(const SurfaceSPtr& surface)
{
    m_impl->mMergedImageRecord.setSurface(surface);
    return true;
}

bool PsdDocument::setPhysicalSize(float width, float height)
{
    m_impl->mPhysicalWidth = width;
    m_impl->mPhysicalHeight = height;
    return true;
}

bool PsdDocument::write(QIODevice& device)
{
    if (device.isSequential() || !device.isWritable())
        return false;
    try {
        if (!m_impl->mLayerAndMaskInfo.mLayerInfo.arrangeGroups(m_impl->mLayerIdCounter))
            return false;
        // The layer count is a signed 16-bit field in the file, which ends at 32767. It is checked
        // after the groups are arranged, so it covers the list that will be written.
        if (m_impl->layerRecords().size() > 0x7FFF)
            return false;
        std::vector<LayerParentInfo> parents;
        parents.reserve(m_impl->layerRecords().size());
        for (const auto& record : m_impl->layerRecords())
            parents.push_back({record->layerID(), record->getParentLayerID()});
        m_impl->mImageResources.mLayerParentInfos = std::move(parents);
        m_impl->prepareDocumentInfo();

        // Each part is written only if those before it succeeded. After a failure, the bytes
        // already written stay on the device.
        bool ok = m_impl->mFileHeader.write(device);
        ok = ok && m_impl->mColorModeData.write(device);
        ok = ok && m_impl->mImageResources.write(device);
        ok = ok && m_impl->mLayerAndMaskInfo.write(device);
        ok = ok && m_impl->writeMergedImageData(device);
        return ok;
    } catch (const std::exception&) {
        // A surface too large to convert or copy: the file cannot be complete.
        return false;
    }
}

} // namespace Tev::Archive
