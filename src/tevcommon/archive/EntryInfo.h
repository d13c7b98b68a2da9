// The shared record describing one archive entry: names, kind, time, the
// archive that answered and archive-specific attributes.
#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

namespace Tev::Archive {

struct EntryInfo {
    QStringList labels;
    QString name;   // a file's complete base name, a folder's full name
    QString suffix; // a file's last suffix, taken as the format of its content
    bool isDir = false;
    bool isFile = false;
    uint32_t lastModified = 0; // seconds since 1970-01-01 UTC
    QString archiveUrl;        // set by the archive manager
    QVariantMap attributes;
    QString reservedText;
    QByteArray reservedData;
    int64_t reservedValue = 0;
    QString url; // the normalised URL asked for; set by the archive manager
};

using EntryInfoSPtr = QSharedPointer<EntryInfo>;

} // namespace Tev::Archive
