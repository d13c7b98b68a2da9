#include "image/codecs/decoders/tiff/LibtiffMessages.h"

#include <tiffio.h>

#include <QDebug>
#include <QString>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Tev::Image::Plugins {

namespace {

QString messageText(const char* module, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return QStringLiteral("libtiff: %1: %2").arg(QString::fromUtf8(module ? module : "TIFF"), QString::fromUtf8(text));
}

void errorHandler(const char* module, const char* format, va_list arguments)
{
    // FreeImage reads a TIFF's Exif directory by asking libtiff about every
    // Exif tag it knows, and libtiff answers each one the file does not hold
    // with an "internal error": dozens of lines for a sound file.
    if (module && std::strcmp(module, "TIFFFieldWithTag") == 0)
        return;
    qWarning().noquote() << messageText(module, format, arguments);
}

void warningHandler(const char* module, const char* format, va_list arguments)
{
    // Warnings are about tags libtiff does not know or values it mends; the
    // image still reads.
    qInfo().noquote() << messageText(module, format, arguments);
}

} // namespace

void routeLibtiffMessagesToLog()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        TIFFSetErrorHandler(&errorHandler);
        TIFFSetWarningHandler(&warningHandler);
    });
}

} // namespace Tev::Image::Plugins
