/*
 * Tells image formats apart by content, leaving the known ones to FreeImage's signature check and
 * comparing the leading bytes itself for the one format that is refused by name.
 */
#include "image/codecs/ImageFileProbe.h"

#include <FreeImage.h>

#include <QCoreApplication>
#include <QFile>

namespace Tev::Image::Codec {

bool isImageContent(const QString& filePath)
{
    // FreeImage takes a narrow path here, so the name goes through Qt's file name encoding; the
    // array has to outlive the pointer taken from it.
    const QByteArray encoded = QFile::encodeName(filePath);
    return FreeImage_GetFileType(encoded.constData(), 0) != FIF_UNKNOWN;
}

QByteArray imageContentFormat(const QString& filePath)
{
    const QByteArray encoded = QFile::encodeName(filePath);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(encoded.constData(), 0);
    if (format == FIF_UNKNOWN)
        return {};
    const char* name = FreeImage_GetFormatFromFIF(format);
    return name ? QByteArray(name).toLower() : QByteArray();
}

// Three bytes decide: "P7" followed by a newline is refused, while a bare "P7" or "P7x" gives an
// empty text.
QString unreadFormatRefusal(const QByteArray& start)
{
    // The Netpbm family's arbitrary map: its header names its channels
    // (TUPLTYPE) instead of fixing them as PBM, PGM and PPM do.
    if (start.startsWith("P7") && start.size() > 2 && QByteArrayLiteral(" \t\r\n").contains(start[2]))
        return QCoreApplication::translate("SurfaceCodecManager",
                                           "it is a PAM file (a Netpbm arbitrary map), a format the program does not "
                                           "read");
    return {};
}

QString unreadFormatRefusalOf(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return unreadFormatRefusal(file.read(16));
}

} // namespace Tev::Image::Codec
