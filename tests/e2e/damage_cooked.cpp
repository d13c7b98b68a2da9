// Damages the JPEG bitmap block of a cooked archive as a broken disk or a
// bad copy would, keeping every other entry:
//   e2e_damage_cooked <archive> <damaged archive> cut|oversize
// "cut": the stream's second half is zeros (no end marker: the archive's
// reader refuses it). "oversize": the frame declares 16384 x 16384 pixels,
// which the stream's bytes cannot hold (it reads, and the engine blanks it).
// Exit code 0 when the damaged archive was written, 1 otherwise.
#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// The JPEG stream of the assembly's first bitmap block: after its 32-bit
// byte count, from its start marker to its end marker.
bool findStream(const QByteArray& assembly, int& start, int& length)
{
    start = assembly.indexOf(QByteArray("\xFF\xD8\xFF", 3));
    if (start < 4)
        return false;
    const auto* count = reinterpret_cast<const unsigned char*>(assembly.constData() + start - 4);
    length = int(count[0] | count[1] << 8 | count[2] << 16 | unsigned(count[3]) << 24);
    return length > 4 && start + length <= assembly.size() &&
           assembly.mid(start + length - 2, 2) == QByteArray("\xFF\xD9", 2);
}

bool damage(QByteArray& assembly, const QString& how)
{
    int start = 0, length = 0;
    if (!findStream(assembly, start, length))
        return false;
    if (how == QLatin1String("cut")) {
        std::memset(assembly.data() + start + length / 2, 0, size_t(length - length / 2));
        return true;
    }
    if (how != QLatin1String("oversize"))
        return false;
    // The baseline frame header: FF C0, length, precision, height, width.
    const int frame = assembly.indexOf(QByteArray("\xFF\xC0", 2), start);
    if (frame < 0 || frame + 9 > start + length)
        return false;
    char* size = assembly.data() + frame + 5;
    size[0] = size[2] = char(0x40);
    size[1] = size[3] = 0;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("Usage: e2e_damage_cooked <archive> <damaged archive> cut|oversize\n", stderr);
        return 1;
    }
    Tev::Archive::SevenZipReader reader(QString::fromLocal8Bit(argv[1]));
    unsigned count = 0;
    if (!reader.open() || !reader.entryCount(count)) {
        std::fprintf(stderr, "%s: not a readable archive\n", argv[1]);
        return 1;
    }
    QList<Tev::Archive::SevenZipNamedContent> entries;
    bool damaged = false;
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        QByteArray bytes;
        if (!reader.entryName(i, name) || !reader.extractEntry(i, bytes)) {
            std::fprintf(stderr, "%s: entry %u does not read\n", argv[1], i);
            return 1;
        }
        if (!damaged && name.endsWith(QLatin1String(".vgrasm")))
            damaged = damage(bytes, QString::fromLocal8Bit(argv[3]));
        entries.append({name, bytes});
    }
    if (!damaged) {
        std::fprintf(stderr, "%s: no JPEG bitmap block to damage (%s)\n", argv[1], argv[3]);
        return 1;
    }
    return Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions(), QString::fromLocal8Bit(argv[2]),
                                              entries)
               ? 0
               : 1;
}
