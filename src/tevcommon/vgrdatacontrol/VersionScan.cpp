/*
 * Scans a device through a window of two chunks, so that a tag or value cut by a chunk border is
 * still found.
 */
#include "vgrdatacontrol/VersionScan.h"

namespace Tev::VGRDataControl {

bool scanVersionAttribute(QIODevice* device, const QString& tag, Version& version)
{
    if (!device)
        return false;
    constexpr qint64 chunkSize = 150;
    QString previous;
    for (;;) {
        const QByteArray bytes = device->read(chunkSize);
        if (bytes.isEmpty())
            return false;
        const QString current = QString::fromUtf8(bytes);
        const QString window = previous + current;
        const int tagAt = window.indexOf(tag, 0, Qt::CaseSensitive);
        if (tagAt >= 0) {
            const int open = window.indexOf(QLatin1Char('"'), tagAt);
            const int close = open >= 0 ? window.indexOf(QLatin1Char('"'), open + 1) : -1;
            // For version="1.2" with tagAt 0, open is 8 and close 12, so mid(9, 3) yields 1.2.
            if (close >= 0)
                return Tev::Core::Extensions::parseVersion(version, window.mid(open + 1, close - open - 1));
        }
        // In plain ASCII, a tag at 140 whose value closes at 160 is missed in the first round and
        // found in the second.
        previous = current;
    }
}

} // namespace Tev::VGRDataControl
