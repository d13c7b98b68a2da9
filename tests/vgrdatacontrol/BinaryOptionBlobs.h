// Writes the binary option values of old project files the way their
// writers did, with QDataStream, so that tests and the old files of the
// updater chain get them from one generator instead of typed-in Base64.
// A pixmap is written as a pixmap value holding that image, without making
// a QPixmap: a pixmap streams its image, and these tests have no GUI
// application.
#pragma once

#include "vgrdatacontrol/reading/BoundedVariantReader.h"

#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QVariant>

namespace Tev::Test {

inline void writeVariantTree(QDataStream& stream, const QVariant& value);

// A map in its QVariantMap form: the count, then the pairs.
inline void writeMapBody(QDataStream& stream, const QVariantMap& map)
{
    stream << quint32(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        stream << it.key();
        writeVariantTree(stream, it.value());
    }
}

inline void writeVariantTree(QDataStream& stream, const QVariant& value)
{
    const int type = value.userType();
    if (type == QMetaType::QVariantMap) {
        stream << quint32(QMetaType::QVariantMap) << qint8(0);
        writeMapBody(stream, value.toMap());
    } else if (type == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        stream << quint32(QMetaType::QVariantList) << qint8(0) << quint32(list.size());
        for (const QVariant& item : list)
            writeVariantTree(stream, item);
    } else if (type == qMetaTypeId<Tev::VGRDataControl::StreamedPixmap>()) {
        stream << quint32(QMetaType::QPixmap) << qint8(0) << value.value<Tev::VGRDataControl::StreamedPixmap>().image;
    } else {
        stream << value;
    }
}

inline QVariant pixmapValue(const QImage& image)
{
    return QVariant::fromValue(Tev::VGRDataControl::StreamedPixmap{image});
}

// A small image with four distinct pixels.
inline QImage sampleImage()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, 0xff102030u);
    image.setPixel(1, 0, 0xff405060u);
    image.setPixel(0, 1, 0x80708090u);
    image.setPixel(1, 1, 0x00000000u);
    return image;
}

// 'scene' option of resources: one map, default stream settings.
inline QByteArray sceneBlob(const QVariantMap& map)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << map;
    return bytes.toBase64();
}

// 'psdExporter' option of graphs: one variant, default stream settings.
inline QByteArray psdExporterBlob(const QVariantMap& tree)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    writeVariantTree(stream, tree);
    return bytes.toBase64();
}

// 'export/dialogState' option of graphs; the extras follow from version 2.
inline QByteArray exportDialogStateBlob(qint32 version, const QString& destination, const QString& pattern,
                                        qint32 format, const QVariantMap& extras = {})
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << version << destination << pattern << format;
    if (version >= 2)
        writeMapBody(stream, extras);
    return bytes.toBase64();
}

// Raw bytes of the dialog state inside the scene options of a mesh.
inline QByteArray dialogStateBytes(const QVariantMap& state, qint32 streamVersion = QDataStream::Qt_4_8)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << streamVersion;
    stream.setVersion(streamVersion);
    stream << state;
    return bytes;
}

// "BakingSceneResourceOptions" of a mesh resource.
inline QByteArray bakingSceneOptionsBlob(const QVariantMap& state, qint32 streamVersion = QDataStream::Qt_4_8)
{
    QVariantMap scene{{QStringLiteral("format"), 1},
                      {QStringLiteral("version"), 2},
                      {QStringLiteral("resourcePath"), QStringLiteral("scenes/chair.obj")},
                      {QStringLiteral("dialogState"), dialogStateBytes(state, streamVersion)}};
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << streamVersion;
    stream.setVersion(streamVersion);
    stream << scene;
    return bytes.toBase64();
}

// "BakingResourceOptions" of a baked resource.
inline QByteArray bakingResourceOptionsBlob(const QByteArray& converterId, qint32 streamVersion = QDataStream::Qt_4_8)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << streamVersion;
    stream.setVersion(streamVersion);
    stream << QStringLiteral("baker") << qint32(3) << converterId;
    return bytes.toBase64();
}

// One converter of a baking dialog state.
inline QVariantMap converterMap(const QString& identifier, const QByteArray& converterId,
                                const QVariantMap& properties = {})
{
    return {{QStringLiteral("identifier"), identifier},
            {QStringLiteral("meshConverterID"), converterId},
            {QStringLiteral("properties"), properties}};
}

} // namespace Tev::Test
