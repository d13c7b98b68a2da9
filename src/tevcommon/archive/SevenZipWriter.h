// Builds complete 7z containers (one folder per entry, LZMA or stored,
// LZMA-compressed header) in memory, or streams them to files and devices:
// entries are compressed on several threads and written in order as they are
// ready, so a file or seekable device never holds more than a few entries'
// worth of compressed data in memory. Entries may be files on disk, read piece
// by piece while they are packed, so that no whole file is held either.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QIODevice;

namespace Tev::Archive {

struct SevenZipWriteOptions {
    // An entry's LZMA stream is kept only when it is at most this percentage of
    // the entry's size; 0 stores every entry without trying to compress it.
    uint32_t maxCompressedPercent = 80;
    // Entries compressed at once, each on its own thread; 0 uses one thread per
    // hardware thread. The container's bytes do not depend on it.
    uint32_t threadCount = 0;
};

struct SevenZipWriteEntry {
    std::vector<char16_t> name; // UTF-16 code units, no terminating zero
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    // When set, the entry's bytes are this file's, and data and size are not used.
    QString sourcePath;
};

using SevenZipNamedContent = QPair<QString, QByteArray>;

// An entry named `name` in the container holding the bytes of the file at `path`.
struct SevenZipFileEntry {
    QString name;
    QString path;
};

// Appends the whole container to `output`. Fails only when the LZMA encoder
// fails; `output` is then as it was.
bool buildSevenZipArchive(const SevenZipWriteOptions& options, std::string& output,
                          const std::vector<SevenZipWriteEntry>& entries);
// Replaces the file at `path` only when the whole container was written.
bool writeSevenZipArchive(const SevenZipWriteOptions& options, const QString& path,
                          const QList<SevenZipNamedContent>& entries);
// Fails when the container cannot be built or the device takes fewer bytes. A
// seekable device receives the container piece by piece and has its start
// rewritten last; a sequential one receives it whole in one write.
bool writeSevenZipArchive(const SevenZipWriteOptions& options, QIODevice* device,
                          const QList<SevenZipNamedContent>& entries);
// Replaces the file at `path` only when the whole container was written. A
// file that cannot be read, or that changes size while it is read, fails the
// container; `unreadable` then receives its path.
bool writeSevenZipArchiveFromFiles(const SevenZipWriteOptions& options, const QString& path,
                                   const QList<SevenZipFileEntry>& files, QString* unreadable = nullptr);

} // namespace Tev::Archive
