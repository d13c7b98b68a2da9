/*
 * Reads a bounded piece of a file and picks single values out of such text by key. The three field
 * readers depend on nothing but their arguments: each walks the lines, compares the trimmed part
 * before the separator with the key and answers from the first match, so later lines with the same
 * key are ignored.
 */
#include "systeminfo/SystemFiles.h"

#include "core/files/RegularFile.h"

#include <QFile>
#include <QList>

#include <limits>

namespace Tevqt::SystemInfo::Files {

QByteArray readSmallFile(const QString& path, qint64 maximumBytes)
{
    QFile file;
    if (!Tev::CrucBase::openRegularFile(file, path))
        return {};
    return file.read(maximumBytes);
}

std::uint64_t memoryField(const QByteArray& text, const QByteArray& key)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        // The separator must not be the first character, so a line without a key is passed over. A
        // line "MemTotal:  16384 kB" then splits into "16384" and "kB" and gives 16777216; without
        // the unit the bare number is returned.
        if (colon <= 0 || line.left(colon).trimmed() != key)
            continue;
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qulonglong value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return 0;
        if (parts.value(1).toLower() == "kb") {
            // Checked before multiplying, because an unsigned overflow would wrap round to a small
            // but plausible size.
            if (value > std::numeric_limits<std::uint64_t>::max() / 1024)
                return 0;
            return static_cast<std::uint64_t>(value) * 1024;
        }
        return value;
    }
    return 0;
}

QString colonField(const QByteArray& text, const QByteArray& key)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

QString releaseField(const QByteArray& text, const QByteArray& key)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        const int equals = line.indexOf('=');
        if (equals <= 0 || line.left(equals).trimmed() != key)
            continue;
        QByteArray value = line.mid(equals + 1).trimmed();
        // Quotes go only as a matching pair. The length check keeps a lone quote from being taken
        // as its own partner.
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return {};
}

} // namespace Tevqt::SystemInfo::Files
