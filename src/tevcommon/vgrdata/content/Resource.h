// A resource of a package (image, vector drawing, font or scene) and where
// its bytes lie: a linked file, a copy beside the package, or inside the
// package as compressed Base64 text.
#pragma once

#include "vgrdata/content/Attributes.h"
#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/Options.h"
#include "vgrdata/content/Tree.h"

#include <QByteArray>
#include <QString>

namespace Tev::VGRData::Content {

class ExternalCopy : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("externalcopy", false)
    TEV_CONTENT_META(FilenameMeta_, "filename", false);

    ExternalCopy() { bindMembers({&filename}); }

    static std::unique_ptr<ExternalCopy> create(const QString& fileName);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FilenameMeta_> filename;
};

class BinEmbedded : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("binembedded", false)
    TEV_CONTENT_META(DatalengthMeta_, "datalength", false);
    TEV_CONTENT_META(FormatMeta_, "format", true);
    TEV_CONTENT_META(StrdataMeta_, "strdata", false);

    // Embedded data above this size is refused before anything is allocated.
    static constexpr unsigned int maxDataLength = 512u * 1024u * 1024u;

    BinEmbedded() { bindMembers({&datalength, &format, &strdata}); }

    // data is the already encoded text (see encode).
    static std::unique_ptr<BinEmbedded> create(const QByteArray& data, unsigned int length);

    // Count-prefixed zlib stream as Base64; empty data gives empty text.
    static QByteArray encode(const QByteArray& data);
    // False, with a message, when the text is not valid Base64, the declared
    // count differs from expectedLength or exceeds maxDataLength, or the
    // stream does not inflate to exactly that many bytes.
    static bool decode(const std::string& text, unsigned int expectedLength, QByteArray& data, QString* error = nullptr);
    // The stored bytes of this record.
    bool decoded(QByteArray& data, QString* error = nullptr) const;

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, DatalengthMeta_> datalength;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, FormatMeta_> format;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, StrdataMeta_> strdata;
};

class ResourceSource : public Tev::Data::ContainerUnion<ExternalCopy, BinEmbedded> {
public:
    TEV_CONTENT_ELEMENT("source", true)
};

class Resource : public ContentObjectBase {
public:
    TEV_CONTENT_ELEMENT("resource", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(TypeMeta_, "type", false);
    TEV_CONTENT_META(ColorSpaceMeta_, "colorSpace", true);
    TEV_CONTENT_META(PremultipliedAlphaMeta_, "premultipliedAlpha", true);
    TEV_CONTENT_META(FormatMeta_, "format", false);
    TEV_CONTENT_META(CookedFormatMeta_, "cookedFormat", true);
    TEV_CONTENT_META(CookedQualityMeta_, "cookedQuality", true);
    TEV_CONTENT_META(FilepathMeta_, "filepath", false);
    TEV_CONTENT_META(AttributesMeta_, "attributes", true);
    TEV_CONTENT_META(OptionsMeta_, "options", true);

    Resource()
    {
        bindMembers({&m_identifier, &m_uid, &type, &colorSpace, &premultipliedAlpha, &format, &cookedFormat,
                     &cookedQuality, &filepath, &attributes, &source, &options, &tree});
    }
    TEV_CONTENT_ITEM_INTERFACE

    // A scene resource when type is exactly "scene", else a plain resource.
    static std::unique_ptr<Resource> create(const QString& identifier, const std::string& type,
                                            const std::string& format, unsigned int uid, const QString& filepath);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> m_identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> m_uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, TypeMeta_> type;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, ColorSpaceMeta_> colorSpace;
    Tev::Data::MetaBinder<Tev::Data::AttributeWithDefault<bool, true>, PremultipliedAlphaMeta_> premultipliedAlpha;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FormatMeta_> format;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, CookedFormatMeta_> cookedFormat;
    Tev::Data::MetaBinder<Tev::Data::Attribute<Tev::Data::Vec<float, 1>>, CookedQualityMeta_> cookedQuality;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FilepathMeta_> filepath;
    Tev::Data::MetaBinder<Attributes, AttributesMeta_> attributes;
    ResourceSource source;
    Tev::Data::MetaBinder<Options, OptionsMeta_> options;
    Tree tree;
};

} // namespace Tev::VGRData::Content
