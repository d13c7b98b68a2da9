// What a file's first bytes say of it before any codec is asked: whether it
// is an image at all, and the refusal of an image format the program knows
// but does not read.
#pragma once

#include <QByteArray>
#include <QString>

namespace Tev::Image::Codec {

// Whether the content is of an image format FreeImage tells apart (DDS and
// PSD among them), whatever the file's name.
bool isImageContent(const QString& filePath);

// The format of the content as isImageContent tells it apart, in lower case
// ("png", "jpeg", "targa" ...); empty for content of no image format.
QByteArray imageContentFormat(const QString& filePath);

// For the first bytes of an image format the program does not read, the
// words that say so ("it is a PAM file ..."); empty otherwise.
QString unreadFormatRefusal(const QByteArray& start);

// unreadFormatRefusal of the file's first bytes; empty when it cannot be read.
QString unreadFormatRefusalOf(const QString& filePath);

} // namespace Tev::Image::Codec
