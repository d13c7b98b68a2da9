// The layer and mask information section of a layered PSD file: layer records
// with their channel lists, masks, names and tagged blocks, followed by the
// channel image data of every record.
#pragma once

#include "psd/PsdBlendMode.h"
#include "psd/PsdImageData.h"
#include "psd/PsdSection.h"

#include "image/core/Surface.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::Archive::Psd {

// Section-divider types of the "lsct" block.
enum SectionDividerType : uint32_t { DividerOther = 0, DividerOpenFolder = 1, DividerBounding = 3 };

// Sets bits 0x08 and 0x10; isGroup() tests 0x10 alone.
constexpr uint8_t GroupRecordFlags = 0x18;

// The layer info comes first and the global mask info second, both inside one outer length.
class LayerAndMaskInfo : public ISerializable {
public:
    class AdditionalLayerMaskInfo : public ISerializable {
    public:
        // Content of one keyed block. Subclasses supply the data through write, while callers go
        // through writeBlock, which adds signature, key, length and padding.
        class TaggedBlock {
        public:
            explicit TaggedBlock(const char* key) : mKey(key) {}
            virtual ~TaggedBlock() = default;
            // The content only; writeBlock adds the frame.
            virtual bool write(QIODevice& device) = 0;
            bool writeBlock(QIODevice& device);

            // Not owned: the pointer must outlive the block, as the string literals passed by the
            // subclasses do.
            const char* mKey;
        };
        class TaggedBlockUnicodeLayerName : public TaggedBlock {
        public:
            TaggedBlockUnicodeLayerName() : TaggedBlock("luni") {}
            bool write(QIODevice& device) override;
            QString mUnicodeName;
        };
        class TaggedBlockLayerID : public TaggedBlock {
        public:
            explicit TaggedBlockLayerID(uint16_t id) : TaggedBlock("lyid"), mLayerID(id) {}
            bool write(QIODevice& device) override;
            // Held in 16 bits like the other layer ids, but written as 32.
            uint16_t mLayerID;
        };
        class TaggedBlockSectionDivider : public TaggedBlock {
        public:
            TaggedBlockSectionDivider() : TaggedBlock("lsct") {}
            bool write(QIODevice& device) override;
            uint32_t mType = DividerOther;
        };
        class TaggedBlockProtectedSetting : public TaggedBlock {
        public:
            TaggedBlockProtectedSetting() : TaggedBlock("lspf") {}
            bool write(QIODevice& device) override;
        };

        bool write(QIODevice& device) override;

        // Null means the block is left out. setName creates this one, the LayerRecord constructor
        // the id, and makeSectionDivider the divider.
        std::unique_ptr<TaggedBlockUnicodeLayerName> mUnicodeName;
        std::unique_ptr<TaggedBlockLayerID> mLayerID;
        std::unique_ptr<TaggedBlockSectionDivider> mSectionDivider;
        TaggedBlockProtectedSetting mProtectedSetting;
    };

    class LayerInfo : public ISerializable {
    public:
        class LayerRecord : public ISerializable {
        public:
            // One channel of a record, used twice: write puts the id and length into the record,
            // and mImageData later supplies the pixels.
            class ChannelInfo : public ISerializable {
            public:
                ChannelInfo(int16_t id, const Tev::Surfaces::SurfaceSPtr& surface, uint32_t plane, const QRect& rectangle,
                            uint32_t depth)
                    : mChannelID(id), mSurface(surface), mPlane(plane), mRectangle(rectangle), mDepth(depth)
                {
                }
                void makeImageData();
                uint64_t getChannelDataLengthInBytes() const;
                bool write(QIODevice& device) override;

                int16_t mChannelID;
                Tev::Surfaces::SurfaceSPtr mSurface;
                uint32_t mPlane;
                // The layer's rectangle, or the mask's own for channel -2, so the two may differ
                // in size.
                QRect mRectangle;
                uint32_t mDepth;
                // Null until makeImageData runs; until then the data length is reported as 0.
                // Copies of a ChannelInfo share the same image data.
                ImageDataSPtr mImageData;
            };

            // The mask's description inside the record. Its pixels travel separately, as channel
            // -2 of the same record.
            class LayerMask : public ISerializable {
            public:
                bool hasPixels() const { return mMaskSurface && mMaskSurface->hasPixels(); }
                bool write(QIODevice& device) override;

                QRect mRectangle;
                uint8_t mDefaultColor = 255;
                uint8_t mFlags = 0;
                uint8_t mRealFlags = 1;
                uint8_t mRealUserMaskBackground = 255;
                Tev::Surfaces::SurfaceSPtr mMaskSurface;
                // Plane of the mask surface that holds the mask. The default is the fourth plane;
                // setMask replaces it.
                uint32_t mMaskPlane = 3;
            };

            class LayerBlendingRanges : public ISerializable {
            public:
                bool write(QIODevice& device) override;
            };

            explicit LayerRecord(uint16_t layerID);

            void setName(const QString& name);
            // Also resets the mask's rectangle: a mask is set after the surface.
            void setSurface(const Tev::Surfaces::SurfaceSPtr& surface);
            void setMask(const Tev::Surfaces::SurfaceSPtr& mask, uint32_t plane);
            // Turns the record into a group record or a group's closing record.
            void makeSectionDivider(uint32_t type);
            // True for a group's closing record as well, because makeSectionDivider gives both the
            // same flags.
            bool isGroup() const { return (mFlags & 0x10) != 0; }
            // 0 when the record has no layer id.
            uint16_t layerID() const;
            uint16_t getParentLayerID() const { return mParentLayerID; }

            // Returns a new list without image data and leaves mChannelInfoTable alone;
            // buildChannels stores the list and adds the data.
            std::vector<ChannelInfo> buildChannelList();
            void buildChannels();
            uint32_t channelCount() const;
            // Full-coverage plane used as transparency for grey surfaces without alpha.
            Tev::Surfaces::SurfaceSPtr opaquePlane();
            bool write(QIODevice& device) override;

            uint32_t mBlendMode = BlendNormal;
            uint8_t mOpacity = 255;
            uint8_t mClipping = 0;
            uint8_t mFlags = 0;
            LayerMask mLayerMask;
            LayerBlendingRanges mBlendingRanges;
            // The 4 is the padding multiple of the name in a layer record; resource blocks use 2.
            PascalString mName{QString(), 4};
            AdditionalLayerMaskInfo mAdditionalLayerInfo;
            // The record's own copy, and the one that decides colour mode and depth of its
            // channels. It must be set on each record before LayerInfo::write.
            PsdDocumentInfo mDocumentInfo;
            QRect mRectangle;
            Tev::Surfaces::SurfaceSPtr mSurface;
            Tev::Surfaces::SurfaceSPtr mOpaquePlane;
            // 0 places the record at the top level. arrangeGroups reads this id but does not
            // change it.
            uint16_t mParentLayerID = 0;
            // False writes alpha as transparency, channel -1. True writes it as a further colour
            // channel: id 3 in RGB, id 1 in grayscale.
            bool mAlphaAsChannel = false;
            // Rebuilt by each LayerInfo::write, so edits made to it beforehand are lost.
            std::vector<ChannelInfo> mChannelInfoTable;
        };
        using LayerRecordSPtr = std::shared_ptr<LayerRecord>;

        // Puts the records in file order: members below their group's record,
        // a closing record below the members. False when no layer id is left
        // for a closing record.
        bool arrangeGroups(uint16_t& layerIdCounter);
        bool write(QIODevice& device) override;

        // After arrangeGroups this is the file order, with the added closing records. write keeps
        // the order it finds, so groups must be arranged first.
        std::vector<LayerRecordSPtr> mLayerRecords;
        PsdDocumentInfo mDocumentInfo;
    };

    class GlobalLayerMaskInfo : public ISerializable {
    public:
        bool write(QIODevice& device) override;
    };

    bool write(QIODevice& device) override;

    LayerInfo mLayerInfo;
    GlobalLayerMaskInfo mGlobalLayerMaskInfo;
};

using LayerRecord = LayerAndMaskInfo::LayerInfo::LayerRecord;
using LayerRecordSPtr = LayerAndMaskInfo::LayerInfo::LayerRecordSPtr;

} // namespace Tev::Archive::Psd
