// The codec factory of the image formats read and written through FreeImage
// (those people bring, not every one the library knows), with the save
// options of the seven exportable formats; it owns the library context.
#pragma once

#include "image/codecs/SurfaceCodec.h"

#include <QMap>

namespace Tev::Image::Plugins {

class FreeimageContext;

class FreeimageSurfaceCodecFactory : public Tev::Image::Codec::SurfaceCodecFactory {
public:
    // `defaultOverrides` maps option keys to the text that replaces their default.
    explicit FreeimageSurfaceCodecFactory(const QMap<QString, QString>& defaultOverrides = {});
    ~FreeimageSurfaceCodecFactory() override;

    Tev::Image::Codec::Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    Tev::Image::Codec::SurfaceCodecSPtr create(QIODevice* device, const QByteArray& format) const override;
    Tev::Image::Codec::FormatEntryList readableFormats() const override;
    Tev::Image::Codec::FormatEntryList writableFormats() const override;
    QByteArray formatForExtension(const QByteArray& extension) const override;
    Tev::Image::Codec::FormatEntryList extensionsForFormat(const QByteArray& formatKey) const override;

    // The short name under which a FreeImage format's save options are filed; empty for the others.
    static QByteArray canonicalFormatName(int formatId);
    // Formats left to other factories or never offered: FreeImage answers for them are ignored.
    static bool isReadable(int formatId);
    // The warning that refuses a file of a format FreeImage knows but this
    // program does not read; empty for the formats it reads, here or through
    // another factory.
    static QString readRefusal(int formatId);
    static bool isWritable(int formatId);

private:
    void addSaveOption(Tev::Image::Codec::SurfaceCodecOptions& options, const QString& key,
                       const Tev::Image::Codec::OptionDescSPtr& description) const;
    void registerSaveOptions();

    QMap<QString, QString> m_defaultOverrides;
    QSharedPointer<FreeimageContext> m_context;
};

} // namespace Tev::Image::Plugins
