// Builds complete 7z containers in memory (one folder per entry, LZMA or
// stored, LZMA-compressed header) and writes them to files or devices.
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
};

struct SevenZipWriteEntry {
    std::vector<char16_t> name; // UTF-16 code units, no terminating zero
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

using SevenZipNamedContent = QPair<QString, QByteArray>;

// Appends the whole container to `output`. Fails only when the LZMA encoder fails.
bool buildSevenZipArchive(const SevenZipWriteOptions& options, std::string& output,
                          const std::vector<SevenZipWriteEntry>& entries);
// Replaces the file at `path` only when the whole container was written.
bool writeSevenZipArchive(const SevenZipWriteOptions& options, const QString& path,
                          const QList<SevenZipNamedContent>& entries);
// Fails when the container cannot be built or the device takes fewer bytes.
bool writeSevenZipArchive(const SevenZipWriteOptions& options, QIODevice* device,
                          const QList<SevenZipNamedContent>& entries);

} // namespace Tev::Archive
