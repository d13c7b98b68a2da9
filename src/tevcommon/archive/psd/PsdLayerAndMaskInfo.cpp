/*
 * Writes the layer records and then their pixels, with the channel lists as the link between the
 * two. A caller fills LayerRecords, and arrangeGroups turns their parent ids into file order and
 * adds a closing record for each group. LayerInfo::write then has each record build its
 * mChannelInfoTable, writes the records with the channel lengths, and writes the image data from
 * the same tables in the same order. The tables must not change between these passes, or the
 * lengths no longer describe the data. Failures are gathered in ok while writing goes on.
 */
#include "psd/PsdLayerAndMaskInfo.h"

#include "psd/PsdStream.h"

#include <QIODevice>

#include <deque>
#include <utility>

namespace Tev::Archive {

// Mode 0 and any mode above 27 give "pass"; mode 1 gives "norm". Keys are four bytes long, so the
// trailing space in "mul " or "hue " belongs to the key.
const char* blendModeKey(uint32_t mode)
{
    static const char* const keys[28] = {"pass", "norm", "diss", "dark", "mul ", "idiv", "lbrn", "dkCl", "lite", "scrn",
                                         "div ", "lddg", "lgCl", "over", "sLit", "hLit", "vLit", "lLit", "pLit", "hMix",
                                         "diff", "smud", "fsub", "fdiv", "hue ", "sat ", "colr", "lum "};
    return mode >= 1 && mode <= 27 ? keys[mode] : keys[0];
}

} // namespace Tev::Archive

namespace Tev::Archive::Psd {

using namespace Tev::Surfaces;
using AdditionalInfo = LayerAndMaskInfo::AdditionalLayerMaskInfo;
using LayerInfo = LayerAndMaskInfo::LayerInfo;

namespace {

// Surfaces carry no position here: the rectangle starts at 0, 0, and a missing surface gives an
// empty one.
QRect boundsOf(const SurfaceSPtr& surface)
{
    if (!surface)
        return QRect(0, 0, 0, 0);
    return QRect(0, 0, static_cast<int>(surface->width()), static_cast<int>(surface->height()));
}

bool surfaceHasPixels(const SurfaceSPtr& surface)
{
    return surface && surface->hasPixels();
}

} // namespace

bool AdditionalInfo::TaggedBlock::writeBlock(QIODevice& device)
{
    bool ok = writeSignature(device, "8BIM");
    ok = writeSignature(device, mKey) && ok;
    // The length starts after the signature and key and so covers the content alone. The padding
    // has to come before end(), while the section is still open.
    SectionSize size(device);
    ok = write(device) && ok;
    ok = size.pad(2) && ok;
    return size.end() && ok;
}

bool AdditionalInfo::TaggedBlockUnicodeLayerName::write(QIODevice& device)
{
    // The count is in UTF-16 units, not characters: a character outside the basic plane counts as
    // 2. No terminator is written or counted.
    const bool ok = writeUInt32(device, static_cast<uint32_t>(mUnicodeName.size()));
    return writeUInt16Array(device, mUnicodeName.utf16(), static_cast<size_t>(mUnicodeName.size())) && ok;
}

bool AdditionalInfo::TaggedBlockLayerID::write(QIODevice& device)
{
    return writeUInt32(device, mLayerID);
}

bool AdditionalInfo::TaggedBlockSectionDivider::write(QIODevice& device)
{
    return writeUInt32(device, mType);
}

bool AdditionalInfo::TaggedBlockProtectedSetting::write(QIODevice& device)
{
    return writeUInt32(device, 0);
}

// The three optional blocks are skipped while their pointers are null; the protected setting is
// written for every record.
bool AdditionalInfo::write(QIODevice& device)
{
    bool ok = true;
    if (mUnicodeName)
        ok = mUnicodeName->writeBlock(device) && ok;
    if (mLayerID)
        ok = mLayerID->writeBlock(device) && ok;
    if (mSectionDivider)
        ok = mSectionDivider->writeBlock(device) && ok;
    return mProtectedSetting.writeBlock(device) && ok;
}

void LayerRecord::ChannelInfo::makeImageData()
{
    // Replaces any earlier image data. Each channel in a table must pass through here before
    // writing, because LayerInfo::write uses mImageData without a null check.
    mImageData = std::make_shared<ImageData>(mSurface, mPlane, mRectangle, mDepth);
    // Only 8-bit sources are packed; the choice follows the source, not the depth written.
    if (surfaceHasPixels(mSurface) && bitsPerComponent(mSurface->pixelFormat()) == 8)
        mImageData->setCompressionMethod(PsdRLE);
}

uint64_t LayerRecord::ChannelInfo::getChannelDataLengthInBytes() const
{
    return mImageData ? mImageData->dataLength() : 0;
}

bool LayerRecord::ChannelInfo::write(QIODevice& device)
{
    // The 2 added bytes are the compression field in front of the data: 100 bytes of data are
    // declared as 102. A length beyond 32 bits is written cut off and reported as a failure. The
    // id is stored as its two's complement, so -1 becomes 0xFFFF.
    const uint64_t length = getChannelDataLengthInBytes() + 2;
    const bool ok = writeUInt16(device, static_cast<uint16_t>(mChannelID));
    return writeUInt32(device, static_cast<uint32_t>(length)) && ok && length <= 0xFFFFFFFFu;
}

bool LayerRecord::LayerMask::write(QIODevice& device)
{
    SectionSize size(device);
    bool ok = true;
    // A mask without pixels leaves a section of length zero. With pixels the data is 36 bytes, and
    // the same rectangle is written for both the mask and the real user mask.
    if (hasPixels()) {
        ok = writeRectangle(device, mRectangle);
        ok = writeUInt8(device, mDefaultColor) && ok;
        ok = writeUInt8(device, mFlags) && ok;
        ok = writeUInt8(device, mRealFlags) && ok;
        ok = writeUInt8(device, mRealUserMaskBackground) && ok;
        ok = writeRectangle(device, mRectangle) && ok;
    }
    return size.end() && ok;
}

bool LayerRecord::LayerBlendingRanges::write(QIODevice& device)
{
    // No ranges are stored, but the length field must still be there, since the record's name
    // follows it.
    SectionSize size(device);
    return size.end();
}

LayerRecord::LayerRecord(uint16_t layerID)
{
    mAdditionalLayerInfo.mLayerID = std::make_unique<AdditionalInfo::TaggedBlockLayerID>(layerID);
}

// The name is kept twice, as the Pascal string of the record and as the Unicode block. Change it
// through this method so that the two agree.
void LayerRecord::setName(const QString& name)
{
    mName.mText = name;
    if (!mAdditionalLayerInfo.mUnicodeName)
        mAdditionalLayerInfo.mUnicodeName = std::make_unique<AdditionalInfo::TaggedBlockUnicodeLayerName>();
    mAdditionalLayerInfo.mUnicodeName->mUnicodeName = name;
}

void LayerRecord::setSurface(const SurfaceSPtr& surface)
{
    mSurface = surface;
    mRectangle = boundsOf(surface);
    mLayerMask.mRectangle = mRectangle;
}

void LayerRecord::setMask(const SurfaceSPtr& mask, uint32_t plane)
{
    mLayerMask.mMaskSurface = mask;
    mLayerMask.mMaskPlane = plane;
    mLayerMask.mRectangle = boundsOf(mask);
}

void LayerRecord::makeSectionDivider(uint32_t type)
{
    // Overwrites flags set earlier. GroupRecordFlags contains the bit isGroup() tests, so closing
    // records count as groups too; arrangeGroups must therefore run once per list, before it holds
    // closing records.
    mFlags = GroupRecordFlags;
    if (!mAdditionalLayerInfo.mSectionDivider)
        mAdditionalLayerInfo.mSectionDivider = std::make_unique<AdditionalInfo::TaggedBlockSectionDivider>();
    mAdditionalLayerInfo.mSectionDivider->mType = type;
}

uint16_t LayerRecord::layerID() const
{
    return mAdditionalLayerInfo.mLayerID ? mAdditionalLayerInfo.mLayerID->mLayerID : 0;
}

// Lists transparency (-1) first, then the colour channels from 0, then the mask (-2). In RGB mode
// a four-channel surface with pixels gives -1, 0, 1, 2 from planes 3, 0, 1, 2; with
// mAlphaAsChannel it gives 0, 1, 2, 3 instead.
std::vector<LayerRecord::ChannelInfo> LayerRecord::buildChannelList()
{
    const uint32_t mode = mDocumentInfo.mColorMode;
    const uint32_t depth = mDocumentInfo.mBitsPerChannel;
    const bool hasPixels = surfaceHasPixels(mSurface);
    const uint32_t channels = hasPixels ? Tev::Surfaces::channelCount(mSurface->pixelFormat()) : 0;
    const bool greyPixels = hasPixels && (channels == 1 || channels == 2);
    const bool fourChannel = mSurface && Tev::Surfaces::channelCount(mSurface->pixelFormat()) == 4;

    std::vector<ChannelInfo> list;
    auto add = [&](int16_t id, const SurfaceSPtr& surface, uint32_t plane) {
        list.emplace_back(id, surface, plane, mRectangle, depth);
    };

    // A group or closing record without pixels still gets a transparency entry, and the colour
    // entries below as well.
    const auto& divider = mAdditionalLayerInfo.mSectionDivider;
    if (divider && divider->mType != DividerOther) {
        if (!hasPixels)
            add(-1, mSurface, 0);
    } else if (!mAlphaAsChannel && (mode == PsdRGB || mode == PsdGrayscale)) {
        // A one-channel surface has no alpha to point to, so a filled plane stands in for it.
        if (greyPixels && channels == 1)
            add(-1, opaquePlane(), 0);
        else if (greyPixels && channels == 2)
            add(-1, mSurface, 1); // the grey surface's own alpha
        else if (mode == PsdRGB && fourChannel && hasPixels)
            add(-1, mSurface, 3);
    }

    add(0, mSurface, 0);
    if (mode == PsdRGB) {
        // Grey pixels in an RGB document repeat plane 0 for red, green and blue.
        if (greyPixels) {
            add(1, mSurface, 0);
            add(2, mSurface, 0);
        } else {
            add(1, mSurface, 1);
            add(2, mSurface, 2);
        }
        if (fourChannel && mAlphaAsChannel)
            add(3, mSurface, 3);
    } else if (mode == PsdGrayscale && mAlphaAsChannel && greyPixels && channels == 2) {
        add(1, mSurface, 1);
    }

    // The mask data and its channel go together: a mask with pixels gets both.
    if (mLayerMask.hasPixels() && (mode == PsdRGB || mode == PsdGrayscale))
        list.emplace_back(-2, mLayerMask.mMaskSurface, mLayerMask.mMaskPlane, mLayerMask.mRectangle, depth);
    return list;
}

void LayerRecord::buildChannels()
{
    // Starts from a fresh list, so changes to the surface, mask or document info since the last
    // call are picked up.
    mChannelInfoTable = buildChannelList();
    for (ChannelInfo& channel : mChannelInfoTable)
        channel.makeImageData();
}

// Four channels count as 3, or 4 with mAlphaAsChannel; two count as 1 or 2; other counts are
// returned as they are.
uint32_t LayerRecord::channelCount() const
{
    if (!surfaceHasPixels(mSurface))
        return 0;
    const uint32_t channels = Tev::Surfaces::channelCount(mSurface->pixelFormat());
    // A layer's alpha and mask have channels of their own in the record; only
    // the merged image's alpha is a document channel.
    if (channels == 4 || channels == 2)
        return channels - 1 + (mAlphaAsChannel ? 1 : 0);
    return channels;
}

SurfaceSPtr LayerRecord::opaquePlane()
{
    // The first plane made is kept for later calls, so the rectangle and depth must be set before
    // the first one. Depths other than 8, 16 and 32 and an empty rectangle give null.
    if (mOpaquePlane)
        return mOpaquePlane;
    const uint32_t depth = mDocumentInfo.mBitsPerChannel;
    const uint32_t format = depth == 8 ? PF_LUM8 : depth == 16 ? PF_LUM16 : depth == 32 ? PF_LUM32F : PF_UNKNOWN;
    if (format == PF_UNKNOWN || mRectangle.isEmpty())
        return nullptr;
    SurfaceDescription description(static_cast<uint32_t>(mRectangle.width()), static_cast<uint32_t>(mRectangle.height()),
                                   format);
    description.alphaFormat = AF_OPAQUE;
    description.colorSpace = CS_SRGB;
    Surface plane;
    plane.allocate(description, SurfaceAlignment);
    plane.fill(1.0f, 1.0f, 1.0f, 1.0f);
    mOpaquePlane = makeSurfaceSPtr(plane);
    return mOpaquePlane;
}

bool LayerRecord::write(QIODevice& device)
{
    // Reads mChannelInfoTable as it stands, so buildChannels must have run. A count above 0xFFFF
    // does not fit its field and makes the write fail.
    bool ok = writeRectangle(device, mRectangle);
    ok = mChannelInfoTable.size() <= 0xFFFF && ok;
    ok = writeUInt16(device, static_cast<uint16_t>(mChannelInfoTable.size())) && ok;
    for (ChannelInfo& channel : mChannelInfoTable)
        ok = channel.write(device) && ok;
    ok = writeSignature(device, "8BIM") && ok;
    ok = writeSignature(device, blendModeKey(mBlendMode)) && ok;
    ok = writeUInt8(device, mOpacity) && ok;
    ok = writeUInt8(device, mClipping) && ok;
    ok = writeUInt8(device, mFlags) && ok;
    ok = writeUInt8(device, 0) && ok;
    // This length spans the mask, blending ranges, name and tagged blocks, in that order.
    SectionSize extra(device);
    ok = mLayerMask.write(device) && ok;
    ok = mBlendingRanges.write(device) && ok;
    ok = mName.write(device) && ok;
    ok = mAdditionalLayerInfo.write(device) && ok;
    return extra.end() && ok;
}

// First hangs each record under its parent, then walks the tree to produce the file order. Take
// group G (id 1), layer A (id 2, parent 1) and layer B (id 3, no parent), with the counter at 3:
// the result is a closing record with id 4, then A, G and B.
bool LayerInfo::arrangeGroups(uint16_t& layerIdCounter)
{
    if (mLayerRecords.empty())
        return true;
    // Nodes live in one vector and refer to each other by index, so that deep
    // nesting needs neither recursion nor recursive destruction.
    struct Node {
        LayerRecordSPtr record;
        std::vector<size_t> children;
    };
    // Node 0 is the root and has no record; record i sits at i + 1. That frees index 0 to mean
    // "not found" in findInTree and "top level" as a target.
    std::vector<Node> nodes(mLayerRecords.size() + 1);
    std::deque<size_t> pending;
    for (size_t i = 0; i < mLayerRecords.size(); ++i) {
        nodes[i + 1].record = mLayerRecords[i];
        pending.push_back(i + 1);
    }

    auto findInTree = [&nodes](uint16_t id) -> size_t {
        std::vector<size_t> stack(nodes[0].children.rbegin(), nodes[0].children.rend());
        while (!stack.empty()) {
            const size_t index = stack.back();
            stack.pop_back();
            if (nodes[index].record->layerID() == id)
                return index;
            stack.insert(stack.end(), nodes[index].children.rbegin(), nodes[index].children.rend());
        }
        return 0;
    };

    while (!pending.empty()) {
        const size_t index = pending.front();
        pending.pop_front();
        const uint16_t parent = nodes[index].record->getParentLayerID();
        size_t target = 0;
        if (parent != 0) {
            target = findInTree(parent);
            if (target == 0) {
                // A parent not in the tree yet is looked for among the waiting records. The
                // current record has left the queue, so one that names itself as parent finds
                // nothing and goes to the top level, as does one with an unknown parent.
                for (size_t candidate : pending) {
                    if (nodes[candidate].record->layerID() == parent) {
                        target = candidate;
                        break;
                    }
                }
            }
        }
        nodes[target].children.push_back(index);
    }

    std::vector<LayerRecordSPtr> ordered;
    ordered.reserve(mLayerRecords.size() * 2);
    // Each node is visited twice. The first visit emits the closing record of a group and stacks
    // the children; the second, flagged true, emits the record itself once its children are done.
    std::vector<std::pair<size_t, bool>> stack{{0, false}};
    while (!stack.empty()) {
        const auto [index, childrenDone] = stack.back();
        stack.pop_back();
        const Node& node = nodes[index];
        if (childrenDone) {
            ordered.push_back(node.record);
            continue;
        }
        if (node.record && node.record->isGroup()) {
            // The counter holds the highest id in use and is raised before use, so 0xFFFF can
            // still be given out but nothing after it. On this return mLayerRecords is unchanged,
            // though the counter may have moved.
            if (layerIdCounter == 0xFFFF)
                return false;
            auto closing = std::make_shared<LayerRecord>(++layerIdCounter);
            closing->setName(QStringLiteral("</Layer group>"));
            closing->makeSectionDivider(DividerBounding);
            ordered.push_back(std::move(closing));
        }
        if (node.record)
            stack.emplace_back(index, true);
        // Pushed in reverse, so that the first child is popped first and the children keep their
        // order.
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            stack.emplace_back(*child, false);
    }
    mLayerRecords = std::move(ordered);
    return true;
}

bool LayerInfo::write(QIODevice& device)
{
    SectionSize size(device);
    // A negative count means something else to readers.
    bool ok = mLayerRecords.size() <= 0x7FFF;
    ok = writeUInt16(device, static_cast<uint16_t>(mLayerRecords.size())) && ok;
    // Three passes are needed: the records state channel lengths, so the image data must exist
    // before the first record is written, and the pixels follow after the last record.
    for (const auto& record : mLayerRecords)
        record->buildChannels();
    for (const auto& record : mLayerRecords)
        ok = record->write(device) && ok;
    for (const auto& record : mLayerRecords) {
        for (auto& channel : record->mChannelInfoTable)
            ok = channel.mImageData->write(device) && ok;
    }
    ok = size.pad(2) && ok;
    return size.end() && ok;
}

bool LayerAndMaskInfo::GlobalLayerMaskInfo::write(QIODevice& device)
{
    // An empty section: just its length field.
    SectionSize size(device);
    return size.end();
}

bool LayerAndMaskInfo::write(QIODevice& device)
{
    SectionSize size(device);
    bool ok = mLayerInfo.write(device);
    ok = mGlobalLayerMaskInfo.write(device) && ok;
    return size.end() && ok;
}

} // namespace Tev::Archive::Psd
