#include "archive/SevenZipWriter.h"

#include "archive/Lzma.h"
#include "archive/SevenZipFormat.h"

#include <QIODevice>
#include <QSaveFile>

#include <ctime>

namespace Tev::Archive {

using namespace SevenZip;

namespace {

struct WorkRecord {
    const SevenZipWriteEntry* entry = nullptr;
    uint64_t packedSize = 0;
    std::string compressedBytes;
    uint8_t properties[5] = {};
    bool compressed = false;
};

// 100-nanosecond units since 1601-01-01, whole seconds.
uint64_t currentFileTime()
{
    return uint64_t(std::time(nullptr)) * 10000000ull + 116444736000000000ull;
}

void appendLzmaCoder(std::string& out, const uint8_t properties[5])
{
    out.push_back(0x23);
    out.append(reinterpret_cast<const char*>(kLzmaMethodId), 3);
    out.push_back(0x05);
    out.append(reinterpret_cast<const char*>(properties), 5);
}

std::string buildPlainHeader(const std::vector<WorkRecord>& records, const std::vector<char16_t>& names,
                             uint64_t fileTime)
{
    const uint64_t n = records.size();
    std::string h;
    h.reserve(size_t(35 * n + 2 * names.size() + 40));
    h.push_back(kHeader);
    h.push_back(kMainStreamsInfo);

    h.push_back(kPackInfo);
    appendNumber(h, 0);
    appendNumber(h, n);
    h.push_back(kSize);
    for (const WorkRecord& r : records)
        appendNumber(h, r.packedSize);
    h.push_back(kEnd);

    h.push_back(kUnpackInfo);
    h.push_back(kFolder);
    appendNumber(h, n);
    h.push_back(0); // not external
    for (const WorkRecord& r : records) {
        h.push_back(0x01); // one coder
        if (r.compressed)
            appendLzmaCoder(h, r.properties);
        else
            h.push_back(0x00); // Copy
    }
    h.push_back(kCodersUnpackSize);
    for (const WorkRecord& r : records)
        appendNumber(h, r.entry->size);
    h.push_back(kEnd);

    h.push_back(kSubStreamsInfo);
    h.push_back(kNumUnpackStream);
    for (size_t i = 0; i < records.size(); ++i)
        h.push_back(0x01);
    h.push_back(kSize);
    h.push_back(kCRC);
    h.push_back(0x01); // all defined
    for (const WorkRecord& r : records)
        appendLittleEndian(h, crc32(r.entry->data, size_t(r.entry->size)), 4);
    h.push_back(kEnd);
    h.push_back(kEnd); // end of MainStreamsInfo

    h.push_back(kFilesInfo);
    appendNumber(h, n);
    h.push_back(kName);
    appendNumber(h, 2 * names.size() + 1);
    h.push_back(0); // not external
    for (const char16_t unit : names)
        appendLittleEndian(h, unit, 2);
    h.push_back(kMTime);
    appendNumber(h, 8 * n + 2);
    h.push_back(0x01);
    h.push_back(0x00);
    for (uint64_t i = 0; i < n; ++i)
        appendLittleEndian(h, fileTime, 8);
    h.push_back(kWinAttributes);
    appendNumber(h, 4 * n + 2);
    h.push_back(0x01);
    h.push_back(0x00);
    for (uint64_t i = 0; i < n; ++i)
        appendLittleEndian(h, 0x00000080u, 4);
    h.push_back(kEnd);
    h.push_back(kEnd);
    return h;
}

std::string buildEncodedHeaderRecord(uint64_t packedTotal, uint64_t compressedHeaderSize,
                                     const uint8_t properties[5], const std::string& plainHeader)
{
    std::string r;
    r.reserve(38);
    r.push_back(kEncodedHeader);
    r.push_back(kPackInfo);
    appendNumber(r, packedTotal);
    r.push_back(0x01);
    r.push_back(kSize);
    appendNumber(r, compressedHeaderSize);
    r.push_back(kEnd);
    r.push_back(kUnpackInfo);
    r.push_back(kFolder);
    r.push_back(0x01);
    r.push_back(0x00);
    r.push_back(0x01);
    appendLzmaCoder(r, properties);
    r.push_back(kCodersUnpackSize);
    appendNumber(r, plainHeader.size());
    r.push_back(kCRC);
    r.push_back(0x01);
    appendLittleEndian(r, crc32(plainHeader.data(), plainHeader.size()), 4);
    r.push_back(kEnd);
    r.push_back(kEnd);
    return r;
}

std::vector<SevenZipWriteEntry> toWriteEntries(const QList<SevenZipNamedContent>& entries)
{
    std::vector<SevenZipWriteEntry> result;
    result.reserve(size_t(entries.size()));
    for (const SevenZipNamedContent& entry : entries) {
        SevenZipWriteEntry e;
        for (const QChar c : entry.first) {
            if (c.unicode() == 0)
                break;
            e.name.push_back(char16_t(c.unicode()));
        }
        e.data = reinterpret_cast<const uint8_t*>(entry.second.constData());
        e.size = uint64_t(entry.second.size());
        result.push_back(std::move(e));
    }
    return result;
}

} // namespace

bool buildSevenZipArchive(const SevenZipWriteOptions& options, std::string& output,
                          const std::vector<SevenZipWriteEntry>& entries)
{
    const LzmaEncoderSettings settings = sevenZipLzmaSettings();
    std::vector<WorkRecord> records(entries.size());
    std::vector<char16_t> names;
    uint64_t packedTotal = 0;

    for (size_t i = 0; i < entries.size(); ++i) {
        const SevenZipWriteEntry& entry = entries[i];
        WorkRecord& record = records[i];
        record.entry = &entry;
        record.packedSize = entry.size;
        if (options.maxCompressedPercent != 0) {
            std::string buffer;
            buffer.reserve(size_t(entry.size / 2));
            if (!lzmaCompressBuffer(0, buffer, record.properties, entry.data, size_t(entry.size), settings))
                return false;
            const uint64_t limit = uint64_t(options.maxCompressedPercent) * entry.size / 100;
            if (buffer.size() <= limit) {
                record.compressedBytes = std::move(buffer);
                record.compressed = true;
                record.packedSize = record.compressedBytes.size();
            }
        }
        names.insert(names.end(), entry.name.begin(), entry.name.end());
        names.push_back(0);
        packedTotal += record.packedSize;
    }

    const std::string plainHeader = buildPlainHeader(records, names, currentFileTime());
    std::string compressedHeader;
    uint8_t headerProperties[5];
    if (!lzmaCompressBuffer(0, compressedHeader, headerProperties, plainHeader.data(), plainHeader.size(), settings))
        return false;
    const std::string encodedHeader =
        buildEncodedHeaderRecord(packedTotal, compressedHeader.size(), headerProperties, plainHeader);

    std::string startTail;
    appendLittleEndian(startTail, packedTotal + compressedHeader.size(), 8);
    appendLittleEndian(startTail, encodedHeader.size(), 8);
    appendLittleEndian(startTail, crc32(encodedHeader.data(), encodedHeader.size()), 4);

    output.reserve(output.size() + size_t(kStartHeaderSize + packedTotal + compressedHeader.size() + encodedHeader.size()));
    output.append(reinterpret_cast<const char*>(kSignature), 6);
    output.push_back(0);
    output.push_back(3);
    appendLittleEndian(output, crc32(startTail.data(), startTail.size()), 4);
    output.append(startTail);
    for (const WorkRecord& record : records) {
        if (record.compressed)
            output.append(record.compressedBytes);
        else
            output.append(reinterpret_cast<const char*>(record.entry->data), size_t(record.entry->size));
    }
    output.append(compressedHeader);
    output.append(encodedHeader);
    return true;
}

bool writeSevenZipArchive(const SevenZipWriteOptions& options, const QString& path,
                          const QList<SevenZipNamedContent>& entries)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!writeSevenZipArchive(options, &file, entries)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeSevenZipArchive(const SevenZipWriteOptions& options, QIODevice* device,
                          const QList<SevenZipNamedContent>& entries)
{
    if (!device || !device->isWritable())
        return false;
    const std::vector<SevenZipWriteEntry> writeEntries = toWriteEntries(entries);
    std::string archive;
    if (!buildSevenZipArchive(options, archive, writeEntries))
        return false;
    const qint64 written = device->write(archive.data(), qint64(archive.size()));
    return written == qint64(archive.size());
}

} // namespace Tev::Archive
