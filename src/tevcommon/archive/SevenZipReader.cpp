#include "archive/SevenZipReader.h"

#include "archive/Lzma.h"
#include "archive/LzmaReadAhead.h"
#include "archive/SevenZipFormat.h"
#include "core/logging/Log.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace Tev::Archive {

using namespace SevenZip;

namespace {

// Bounds that keep a hostile header from making us allocate or loop without end.
constexpr uint64_t kMaxHeaderSize = 64ull << 20;
constexpr uint64_t kMaxDecodedHeaderSize = 256ull << 20;
constexpr uint64_t kMaxItems = 1u << 22;
constexpr int kMaxHeaderNesting = 4;
constexpr int kMaxCoders = 32;
const uint8_t kAesMethodId[4] = {0x06, 0xF1, 0x07, 0x01};
constexpr uint32_t kDirectoryAttribute = 0x10;
// Decoded bytes that are skipped on the way to an entry go through this much scratch.
constexpr size_t kSkipChunk = 1 << 18;
// Folders smaller than this are decoded on the caller's thread even when
// read-ahead is asked for: starting workers would cost more than it saves.
constexpr uint64_t kReadAheadMinimum = uint64_t(4) << 20;
// An LZMA2 folder is cut into blocks of at least this much for read-ahead.
constexpr uint64_t kReadAheadBlock = uint64_t(4) << 20;

const QString LogTag = QStringLiteral("7Z ARCHIVE");

// Why a container cannot be opened; caught by open(), which logs the reason.
struct Refusal {
    SevenZipError kind;
    QString reason;
};

[[noreturn]] void refuse(SevenZipError kind, const QString& reason)
{
    throw Refusal{kind, reason};
}

[[noreturn]] void formatError()
{
    refuse(SevenZipError::Malformed, QStringLiteral("the container is malformed or truncated"));
}

QString methodIdText(const uint8_t* id, size_t size)
{
    return size == 0 ? QStringLiteral("(empty)")
                     : QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id), int(size)).toHex().toUpper());
}

// Bounds-checked reading of header bytes.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    size_t remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos == m_size; }

    uint8_t byte()
    {
        if (m_pos >= m_size)
            formatError();
        return m_data[m_pos++];
    }

    const uint8_t* take(uint64_t count)
    {
        if (count > remaining())
            formatError();
        const uint8_t* p = m_data + m_pos;
        m_pos += size_t(count);
        return p;
    }

    uint64_t littleEndian(int bytes)
    {
        const uint8_t* p = take(uint64_t(bytes));
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t(p[i]) << (8 * i);
        return value;
    }

    uint64_t number()
    {
        const uint8_t first = byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const uint64_t high = first & (mask - 1u);
                value |= high << (8 * i);
                return value;
            }
            value |= uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }

    // A count of items that each take at least one header byte.
    uint64_t count()
    {
        const uint64_t value = number();
        if (value > kMaxItems || value > remaining())
            formatError();
        return value;
    }

    std::vector<bool> bits(uint64_t count)
    {
        std::vector<bool> result(static_cast<size_t>(count));
        uint8_t current = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if (i % 8 == 0)
                current = byte();
            result[size_t(i)] = (current & (0x80 >> (i % 8))) != 0;
        }
        return result;
    }

    std::vector<bool> definedBits(uint64_t count)
    {
        if (byte() != 0)
            return std::vector<bool>(size_t(count), true);
        return bits(count);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

enum class Method { Copy, Lzma1, Lzma2 };

struct Folder {
    Method method = Method::Copy;
    std::vector<uint8_t> properties;
    uint64_t packOffset = 0; // absolute, in the device
    uint64_t packSize = 0;
    uint64_t unpackSize = 0;
    bool hasCrc = false;
    uint32_t crc = 0;
    uint64_t streamCount = 1;
};

struct Entry {
    QString name;
    bool hasStream = false;
    bool isDirectory = false;
    size_t folder = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool hasCrc = false;
    uint32_t crc = 0;
};

struct StreamsInfo {
    std::vector<Folder> folders;
    std::vector<uint64_t> streamSizes; // every unpacked stream, folder by folder
    std::vector<bool> streamHasCrc;
    std::vector<uint32_t> streamCrcs;
};

struct DeviceSource {
    QIODevice* device;
    uint64_t remaining;
};

// Packed input of the folder being decoded. The device may have been moved
// between two reads (another entry, the caller), so every read starts where
// the previous one of this folder ended.
struct FolderSource {
    QIODevice* device = nullptr;
    uint64_t position = 0;
    uint64_t remaining = 0;
};

int64_t readFolderBytes(void* context, uint8_t* buffer, size_t capacity)
{
    auto* source = static_cast<FolderSource*>(context);
    const qint64 wanted = qint64(std::min<uint64_t>(capacity, source->remaining));
    if (wanted == 0)
        return 0;
    if (uint64_t(source->device->pos()) != source->position && !source->device->seek(qint64(source->position)))
        return -1;
    const qint64 got = source->device->read(reinterpret_cast<char*>(buffer), wanted);
    if (got <= 0)
        return -1;
    source->position += uint64_t(got);
    source->remaining -= uint64_t(got);
    return got;
}

int64_t readFromDevice(void* context, uint8_t* buffer, size_t capacity)
{
    auto* source = static_cast<DeviceSource*>(context);
    const qint64 wanted = qint64(std::min<uint64_t>(capacity, source->remaining));
    if (wanted == 0)
        return 0;
    const qint64 got = source->device->read(reinterpret_cast<char*>(buffer), wanted);
    if (got <= 0)
        return -1; // the device ended before the packed stream did
    source->remaining -= uint64_t(got);
    return got;
}

// Packed bytes of a folder at offsets relative to its start, for the scan
// of its LZMA2 chunk headers.
struct PackedStream {
    QIODevice* device;
    uint64_t start;
};

int64_t readPacked(void* context, uint64_t offset, uint8_t* buffer, size_t capacity)
{
    auto* stream = static_cast<PackedStream*>(context);
    if (!stream->device->seek(qint64(stream->start + offset)))
        return -1;
    const qint64 got = stream->device->read(reinterpret_cast<char*>(buffer), qint64(capacity));
    return got <= 0 ? -1 : got;
}

Folder readFolder(ByteReader& r)
{
    // Every coder is read before any is judged, so that a refusal can name the
    // whole chain and tell encryption apart from a method we lack.
    const uint64_t coderCount = r.number();
    if (coderCount == 0 || coderCount > uint64_t(kMaxCoders))
        formatError();
    QStringList ids;
    bool encrypted = false;
    bool complex = false;
    Folder folder;
    const uint8_t* id = nullptr;
    size_t idSize = 0;
    for (uint64_t c = 0; c < coderCount; ++c) {
        const uint8_t flags = r.byte();
        if (flags & 0xC0)
            formatError();
        idSize = flags & 0x0F;
        id = r.take(idSize);
        if (flags & 0x10) {
            const uint64_t inStreams = r.number();
            const uint64_t outStreams = r.number();
            complex = complex || inStreams != 1 || outStreams != 1;
        }
        folder.properties.clear();
        if (flags & 0x20) {
            const uint64_t size = r.number();
            if (size > 64)
                formatError();
            const uint8_t* p = r.take(size);
            folder.properties.assign(p, p + size);
        }
        ids << methodIdText(id, idSize);
        encrypted = encrypted || (idSize == 4 && std::memcmp(id, kAesMethodId, 4) == 0);
    }
    if (encrypted)
        refuse(SevenZipError::Encrypted,
               QStringLiteral("its data is encrypted (coders %1); encrypted containers are not supported")
                   .arg(ids.join(QLatin1Char(' '))));
    if (coderCount != 1 || complex)
        refuse(SevenZipError::UnsupportedMethod,
               QStringLiteral("a folder uses a chain of coders (%1); only single LZMA, LZMA2 or stored folders are "
                              "supported")
                   .arg(ids.join(QLatin1Char(' '))));
    if (idSize == 0 || (idSize == 1 && id[0] == 0x00))
        folder.method = Method::Copy;
    else if (idSize == 3 && std::memcmp(id, kLzmaMethodId, 3) == 0)
        folder.method = Method::Lzma1;
    else if (idSize == 1 && id[0] == kLzma2MethodId)
        folder.method = Method::Lzma2;
    else
        refuse(SevenZipError::UnsupportedMethod,
               QStringLiteral("method id %1 is not supported (only LZMA, LZMA2 and stored)").arg(ids.first()));
    return folder;
}

StreamsInfo readStreamsInfo(ByteReader& r, uint64_t deviceSize)
{
    StreamsInfo info;
    uint64_t packPosition = 0;
    std::vector<uint64_t> packSizes;
    uint8_t type = r.byte();

    if (type == kPackInfo) {
        packPosition = r.number();
        const uint64_t packCount = r.count();
        type = r.byte();
        if (type == kSize) {
            for (uint64_t i = 0; i < packCount; ++i)
                packSizes.push_back(r.number());
            type = r.byte();
        } else {
            formatError();
        }
        if (type == kCRC) {
            const std::vector<bool> defined = r.definedBits(packCount);
            for (bool d : defined)
                if (d)
                    r.take(4);
            type = r.byte();
        }
        if (type != kEnd)
            formatError();
        type = r.byte();
    }

    if (type == kUnpackInfo) {
        if (r.byte() != kFolder)
            formatError();
        const uint64_t folderCount = r.count();
        if (r.byte() != 0)
            formatError(); // external folder lists are not supported
        for (uint64_t i = 0; i < folderCount; ++i)
            info.folders.push_back(readFolder(r));
        if (r.byte() != kCodersUnpackSize)
            formatError();
        for (Folder& folder : info.folders)
            folder.unpackSize = r.number();
        type = r.byte();
        if (type == kCRC) {
            const std::vector<bool> defined = r.definedBits(folderCount);
            for (size_t i = 0; i < info.folders.size(); ++i) {
                info.folders[i].hasCrc = defined[i];
                if (defined[i])
                    info.folders[i].crc = uint32_t(r.littleEndian(4));
            }
            type = r.byte();
        }
        if (type != kEnd)
            formatError();
        type = r.byte();
    }

    // Each folder has one coder, so it reads exactly one packed stream, in order.
    if (packSizes.size() < info.folders.size())
        formatError();
    uint64_t offset = kStartHeaderSize;
    if (packPosition > deviceSize)
        formatError();
    offset += packPosition;
    for (size_t i = 0; i < info.folders.size(); ++i) {
        Folder& folder = info.folders[i];
        folder.packOffset = offset;
        folder.packSize = packSizes[i];
        if (folder.packSize > deviceSize || offset > deviceSize - folder.packSize)
            formatError();
        offset += folder.packSize;
        if (folder.method == Method::Copy && folder.unpackSize != folder.packSize)
            formatError();
    }

    if (type == kSubStreamsInfo) {
        type = r.byte();
        if (type == kNumUnpackStream) {
            uint64_t total = 0;
            for (Folder& folder : info.folders) {
                folder.streamCount = r.number();
                total += folder.streamCount;
                if (folder.streamCount > kMaxItems || total > kMaxItems)
                    formatError();
            }
            type = r.byte();
        }
        const bool sizesGiven = type == kSize;
        for (const Folder& folder : info.folders) {
            if (folder.streamCount == 0)
                continue;
            uint64_t sum = 0;
            for (uint64_t s = 1; s < folder.streamCount; ++s) {
                if (!sizesGiven)
                    formatError();
                const uint64_t size = r.number();
                if (size > folder.unpackSize - sum)
                    formatError();
                sum += size;
                info.streamSizes.push_back(size);
            }
            info.streamSizes.push_back(folder.unpackSize - sum);
        }
        if (sizesGiven)
            type = r.byte();

        info.streamHasCrc.assign(info.streamSizes.size(), false);
        info.streamCrcs.assign(info.streamSizes.size(), 0);
        uint64_t unknown = 0;
        for (const Folder& folder : info.folders)
            if (!(folder.streamCount == 1 && folder.hasCrc))
                unknown += folder.streamCount;
        std::vector<bool> defined;
        std::vector<uint32_t> digests;
        if (type == kCRC) {
            defined = r.definedBits(unknown);
            for (bool d : defined)
                digests.push_back(d ? uint32_t(r.littleEndian(4)) : 0u);
            type = r.byte();
        }
        size_t stream = 0, digest = 0;
        for (const Folder& folder : info.folders) {
            if (folder.streamCount == 1 && folder.hasCrc) {
                info.streamHasCrc[stream] = true;
                info.streamCrcs[stream] = folder.crc;
                ++stream;
                continue;
            }
            for (uint64_t s = 0; s < folder.streamCount; ++s, ++stream, ++digest) {
                if (digest < defined.size() && defined[digest]) {
                    info.streamHasCrc[stream] = true;
                    info.streamCrcs[stream] = digests[digest];
                }
            }
        }
        if (type != kEnd)
            formatError();
        type = r.byte();
    } else {
        for (const Folder& folder : info.folders) {
            info.streamSizes.push_back(folder.unpackSize);
            info.streamHasCrc.push_back(folder.hasCrc);
            info.streamCrcs.push_back(folder.crc);
        }
    }

    if (type != kEnd)
        formatError();
    return info;
}

std::vector<QString> readNames(ByteReader& r, uint64_t fileCount)
{
    if (r.byte() != 0)
        formatError(); // external name lists are not supported
    if (r.remaining() % 2 != 0)
        formatError();
    std::vector<QString> names;
    QString current;
    while (!r.atEnd()) {
        const auto unit = char16_t(r.littleEndian(2));
        if (unit == 0) {
            names.push_back(current);
            current.clear();
        } else {
            current.append(QChar(unit));
        }
    }
    if (!current.isEmpty() || names.size() != fileCount)
        formatError();
    return names;
}

} // namespace

class SevenZipReader::Impl_ {
public:
    QFile ownFile;
    QIODevice* device = nullptr;
    QString path;
    SevenZipReadOptions options;
    bool isOpen = false;
    std::atomic<SevenZipError> lastError{SevenZipError::None};
    std::vector<Folder> folders;
    std::vector<Entry> entries;

    // One decoder walks one folder front to back; entries of a solid folder
    // asked for in order are then decoded once in all. Asking for an entry
    // behind the decoder starts the folder again.
    std::mutex extractionMutex;
    LzmaDecoder decoder;
    FolderSource source;
    size_t cursorFolder = std::numeric_limits<size_t>::max();
    uint64_t cursorOffset = 0;
    uint32_t cursorCrc = 0;
    std::vector<uint8_t> scratch;
    // Decodes the cursor's folder on workers when the options ask for it.
    std::unique_ptr<LzmaReadAhead> readAhead;

    void readContainer();
    void readHeader(ByteReader& r, uint64_t deviceSize);
    void countUnpacked(uint64_t size, uint64_t& total) const;
    QString deviceName() const;
    QByteArray decodeFolder(const Folder& folder);
    bool decodeInto(const Folder& folder, QByteArray& output);
    bool readEntryBytes(const Entry& entry, QByteArray& output);
    bool startFolder(size_t index);
    bool advance(const Folder& folder, uint8_t* buffer, size_t size);
    void dropCursor()
    {
        cursorFolder = std::numeric_limits<size_t>::max();
        readAhead.reset();
    }
    void reset()
    {
        folders.clear();
        entries.clear();
        dropCursor();
        scratch = std::vector<uint8_t>();
    }
};

void SevenZipReader::Impl_::readContainer()
{
    const uint64_t deviceSize = uint64_t(device->size());
    if (deviceSize < kStartHeaderSize || !device->seek(0))
        formatError();
    const QByteArray start = device->read(kStartHeaderSize);
    if (start.size() != kStartHeaderSize)
        formatError();
    ByteReader r(reinterpret_cast<const uint8_t*>(start.constData()), size_t(start.size()));
    if (std::memcmp(r.take(6), kSignature, 6) != 0 || r.byte() != 0)
        formatError();
    r.byte(); // minor version
    const auto startCrc = uint32_t(r.littleEndian(4));
    if (crc32(start.constData() + 12, 20) != startCrc)
        formatError();
    const uint64_t nextOffset = r.littleEndian(8);
    const uint64_t nextSize = r.littleEndian(8);
    const auto nextCrc = uint32_t(r.littleEndian(4));
    if (nextSize == 0)
        return; // a container without entries
    if (nextSize > kMaxHeaderSize || nextOffset > deviceSize - kStartHeaderSize
        || nextSize > deviceSize - kStartHeaderSize - nextOffset)
        formatError();
    if (!device->seek(qint64(kStartHeaderSize + nextOffset)))
        formatError();
    QByteArray header = device->read(qint64(nextSize));
    if (uint64_t(header.size()) != nextSize || crc32(header.constData(), size_t(header.size())) != nextCrc)
        formatError();

    // Decoded headers count towards the cap like the data does: both are
    // memory that a small file makes us fill.
    uint64_t unpacked = 0;
    for (int level = 0;; ++level) {
        ByteReader hr(reinterpret_cast<const uint8_t*>(header.constData()), size_t(header.size()));
        const uint8_t type = hr.byte();
        if (type == kHeader) {
            readHeader(hr, deviceSize);
            for (const Folder& folder : folders)
                countUnpacked(folder.unpackSize, unpacked);
            return;
        }
        if (type != kEncodedHeader || level >= kMaxHeaderNesting)
            formatError();
        const StreamsInfo info = readStreamsInfo(hr, deviceSize);
        if (info.folders.empty() || info.folders[0].unpackSize > kMaxDecodedHeaderSize)
            formatError();
        countUnpacked(info.folders[0].unpackSize, unpacked);
        header = decodeFolder(info.folders[0]);
    }
}

void SevenZipReader::Impl_::countUnpacked(uint64_t size, uint64_t& total) const
{
    const uint64_t cap = options.maxUnpackedTotal;
    if (size > cap || total > cap - size)
        refuse(SevenZipError::UnpackedTotalLimit,
               QStringLiteral("it declares more than %1 bytes of unpacked data, the most one container may unpack")
                   .arg(cap));
    total += size;
}

QString SevenZipReader::Impl_::deviceName() const
{
    if (!path.isEmpty())
        return path;
    if (auto* file = qobject_cast<QFile*>(device); file && !file->fileName().isEmpty())
        return file->fileName();
    return QStringLiteral("(device)");
}

void SevenZipReader::Impl_::readHeader(ByteReader& r, uint64_t deviceSize)
{
    uint8_t type = r.byte();
    if (type == kArchiveProperties) {
        for (;;) {
            if (r.number() == 0)
                break;
            r.take(r.number());
        }
        type = r.byte();
    }
    if (type == kAdditionalStreamsInfo)
        formatError();

    StreamsInfo streams;
    if (type == kMainStreamsInfo) {
        streams = readStreamsInfo(r, deviceSize);
        type = r.byte();
    }
    folders = streams.folders;

    if (type == kFilesInfo) {
        const uint64_t fileCount = r.count();
        std::vector<bool> emptyStream(size_t(fileCount), false);
        std::vector<bool> emptyFile;
        std::vector<bool> attributesDefined;
        std::vector<uint32_t> attributes;
        std::vector<QString> names;
        for (;;) {
            const uint64_t property = r.number();
            if (property == kEnd)
                break;
            const uint64_t size = r.number();
            ByteReader p(r.take(size), size_t(size));
            if (property == kEmptyStream) {
                emptyStream = p.bits(fileCount);
            } else if (property == kEmptyFile) {
                emptyFile = p.bits(uint64_t(std::count(emptyStream.begin(), emptyStream.end(), true)));
            } else if (property == kName) {
                names = readNames(p, fileCount);
            } else if (property == kWinAttributes) {
                attributesDefined = p.definedBits(fileCount);
                if (p.byte() != 0)
                    formatError(); // external attribute lists are not supported
                attributes.assign(size_t(fileCount), 0);
                for (size_t i = 0; i < size_t(fileCount); ++i)
                    if (attributesDefined[i])
                        attributes[i] = uint32_t(p.littleEndian(4));
            }
            // Times and padding records are not needed.
        }
        if (names.size() != fileCount)
            formatError();

        size_t stream = 0;
        size_t folderIndex = 0;
        size_t emptyIndex = 0;
        uint64_t inFolder = 0, offset = 0;
        for (uint64_t i = 0; i < fileCount; ++i) {
            Entry entry;
            entry.name = names[size_t(i)];
            entry.hasStream = !emptyStream[size_t(i)];
            if (!entry.hasStream) {
                // Without attributes, an entry without data that is not marked
                // as an empty file is a directory.
                const bool markedEmptyFile = emptyIndex < emptyFile.size() && emptyFile[emptyIndex];
                ++emptyIndex;
                entry.isDirectory = i < attributesDefined.size() && attributesDefined[size_t(i)]
                                        ? (attributes[size_t(i)] & kDirectoryAttribute) != 0
                                        : !markedEmptyFile;
            }
            if (entry.hasStream) {
                while (folderIndex < folders.size() && inFolder >= folders[folderIndex].streamCount) {
                    ++folderIndex;
                    inFolder = 0;
                    offset = 0;
                }
                if (folderIndex >= folders.size() || stream >= streams.streamSizes.size())
                    formatError();
                entry.folder = folderIndex;
                entry.offset = offset;
                entry.size = streams.streamSizes[stream];
                entry.hasCrc = streams.streamHasCrc[stream];
                entry.crc = streams.streamCrcs[stream];
                offset += entry.size;
                ++inFolder;
                ++stream;
            }
            entries.push_back(std::move(entry));
        }
        if (stream != streams.streamSizes.size())
            formatError();
        type = r.byte();
    } else if (!streams.streamSizes.empty()) {
        formatError();
    }
    if (type != kEnd)
        formatError();
    for (const Entry& entry : entries)
        if (!SevenZipReader::isSafeEntryName(entry.name))
            refuse(SevenZipError::UnsafeName,
                   QStringLiteral("the entry name \"%1\" is not a safe relative path").arg(entry.name));
}

bool SevenZipReader::Impl_::decodeInto(const Folder& folder, QByteArray& output)
{
    if (!device->seek(qint64(folder.packOffset)))
        return false;
    const int start = output.size();
    if (folder.method == Method::Copy) {
        if (folder.unpackSize > uint64_t(std::numeric_limits<int>::max() - 64 - start))
            return false;
        const QByteArray bytes = device->read(qint64(folder.unpackSize));
        if (uint64_t(bytes.size()) != folder.unpackSize)
            return false;
        output.append(bytes);
    } else {
        DeviceSource source{device, folder.packSize};
        const LzmaMethod method = folder.method == Method::Lzma1 ? LzmaMethod::Lzma1 : LzmaMethod::Lzma2;
        if (!lzmaDecode(method, folder.properties.data(), folder.properties.size(), folder.unpackSize,
                        &readFromDevice, &source, output))
            return false;
    }
    if (folder.hasCrc && crc32(output.constData() + start, size_t(output.size() - start)) != folder.crc) {
        output.truncate(start);
        return false;
    }
    return true;
}

QByteArray SevenZipReader::Impl_::decodeFolder(const Folder& folder)
{
    QByteArray bytes;
    if (!decodeInto(folder, bytes))
        formatError();
    return bytes;
}

bool SevenZipReader::Impl_::startFolder(size_t index)
{
    dropCursor();
    const Folder& folder = folders[index];
    const LzmaMethod method = folder.method == Method::Lzma1 ? LzmaMethod::Lzma1 : LzmaMethod::Lzma2;
    if (folder.method != Method::Copy && options.readAheadThreads > 0 && folder.unpackSize >= kReadAheadMinimum) {
        std::vector<Lzma2Block> blocks{{0, folder.packSize, 0, folder.unpackSize}};
        if (method == LzmaMethod::Lzma2) {
            PackedStream stream{device, folder.packOffset};
            blocks = lzma2Blocks(&readPacked, &stream, folder.packSize, folder.unpackSize, kReadAheadBlock);
        }
        readAhead = std::make_unique<LzmaReadAhead>(device, method, folder.properties, folder.packOffset,
                                                    std::move(blocks), options.readAheadThreads);
    } else if (folder.method != Method::Copy) {
        if (!decoder.start(method, folder.properties.data(), folder.properties.size(), folder.unpackSize))
            return false;
    }
    source = FolderSource{device, folder.packOffset, folder.packSize};
    cursorFolder = index;
    cursorOffset = 0;
    cursorCrc = 0;
    return true;
}

// Moves the cursor `size` bytes on, decoding into `buffer`. A folder that holds
// several entries has its own CRC checked once its last byte went by; a folder
// of one entry is covered by that entry's CRC.
bool SevenZipReader::Impl_::advance(const Folder& folder, uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        int64_t got = 0;
        if (readAhead)
            got = readAhead->read(buffer + done, size - done) ? int64_t(size - done) : -1;
        else if (folder.method == Method::Copy)
            got = readFolderBytes(&source, buffer + done, size - done);
        else
            got = decoder.decode(buffer + done, size - done, &readFolderBytes, &source);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    cursorOffset += size;
    const bool checkFolder = folder.hasCrc && folder.streamCount > 1;
    if (checkFolder) {
        cursorCrc = crc32(buffer, size, cursorCrc);
        if (cursorOffset == folder.unpackSize && cursorCrc != folder.crc)
            return false;
    }
    return true;
}

bool SevenZipReader::Impl_::readEntryBytes(const Entry& entry, QByteArray& output)
{
    const Folder& folder = folders[entry.folder];
    if (folder.method == Method::Copy && !(folder.hasCrc && folder.streamCount > 1)) {
        // Stored data needs no walk: go straight to the entry.
        dropCursor();
        source = FolderSource{device, folder.packOffset + entry.offset, entry.size};
        cursorFolder = entry.folder;
        cursorOffset = entry.offset;
    } else if (cursorFolder != entry.folder || cursorOffset > entry.offset) {
        if (!startFolder(entry.folder))
            return false;
    }
    if (cursorOffset < entry.offset) {
        if (scratch.empty())
            scratch.resize(kSkipChunk);
        while (cursorOffset < entry.offset) {
            const size_t step = size_t(std::min<uint64_t>(entry.offset - cursorOffset, scratch.size()));
            if (!advance(folder, scratch.data(), step))
                return false;
        }
    }
    // The output grows with the data that really comes out, a chunk at a time.
    uint64_t left = entry.size;
    while (left > 0) {
        const int step = int(std::min<uint64_t>(left, 1 << 20));
        const int before = output.size();
        output.resize(before + step);
        if (!advance(folder, reinterpret_cast<uint8_t*>(output.data()) + before, size_t(step)))
            return false;
        left -= uint64_t(step);
    }
    return true;
}

SevenZipReader::SevenZipReader(const QString& path, const SevenZipReadOptions& options)
    : m_impl(std::make_unique<Impl_>())
{
    m_impl->ownFile.setFileName(path);
    m_impl->device = &m_impl->ownFile;
    m_impl->path = path;
    m_impl->options = options;
}

SevenZipReader::SevenZipReader(QIODevice* device, const SevenZipReadOptions& options)
    : m_impl(std::make_unique<Impl_>())
{
    m_impl->device = device;
    m_impl->options = options;
}

SevenZipReader::~SevenZipReader()
{
    if (m_impl->isOpen)
        close();
}

bool SevenZipReader::open()
{
    Impl_& d = *m_impl;
    if (d.isOpen || !d.device)
        return false;
    if (!d.device->isOpen())
        d.device->open(QIODevice::ReadOnly);
    d.reset();
    Refusal refusal{SevenZipError::None, QString()};
    if (!d.device->isReadable()) {
        refusal = {SevenZipError::Unreadable, QStringLiteral("it cannot be read: %1").arg(d.device->errorString())};
    } else if (d.device->isSequential()) {
        refusal = {SevenZipError::Unreadable, QStringLiteral("its device cannot seek")};
    } else {
        try {
            d.readContainer();
        } catch (const Refusal& caught) {
            refusal = caught;
        } catch (const std::bad_alloc&) {
            refusal = {SevenZipError::Malformed, QStringLiteral("out of memory while reading its header")};
        }
    }
    d.lastError = refusal.kind;
    if (refusal.kind != SevenZipError::None) {
        Tev::Core::Log::warning(LogTag,
                                QStringLiteral("cannot open the 7z container %1: %2").arg(d.deviceName(), refusal.reason));
        d.reset();
        d.device->close();
        return false;
    }
    d.isOpen = true;
    return true;
}

bool SevenZipReader::close()
{
    Impl_& d = *m_impl;
    if (!d.isOpen)
        return false;
    d.reset();
    d.device->close();
    d.isOpen = false;
    return true;
}

bool SevenZipReader::isOpen() const
{
    return m_impl->isOpen;
}

bool SevenZipReader::entryCount(unsigned& count) const
{
    count = unsigned(m_impl->entries.size());
    return true;
}

bool SevenZipReader::entryName(unsigned index, QString& name) const
{
    if (index >= m_impl->entries.size())
        return false;
    name = m_impl->entries[index].name;
    return true;
}

bool SevenZipReader::findEntry(const QString& name, unsigned& index) const
{
    for (size_t i = 0; i < m_impl->entries.size(); ++i) {
        if (m_impl->entries[i].name == name) {
            index = unsigned(i);
            return true;
        }
    }
    return false;
}

bool SevenZipReader::entryIsDirectory(unsigned index, bool& directory) const
{
    if (index >= m_impl->entries.size())
        return false;
    directory = m_impl->entries[index].isDirectory;
    return true;
}

bool SevenZipReader::entrySize(unsigned index, uint64_t& size) const
{
    if (index >= m_impl->entries.size())
        return false;
    size = m_impl->entries[index].size;
    return true;
}

bool SevenZipReader::extractEntry(unsigned index, QByteArray& data)
{
    Impl_& d = *m_impl;
    const std::lock_guard<std::mutex> lock(d.extractionMutex);
    if (index >= d.entries.size()) {
        d.lastError = SevenZipError::NoSuchEntry;
        return false;
    }
    const Entry& entry = d.entries[index];
    if (entry.isDirectory) {
        d.lastError = SevenZipError::Directory;
        return false;
    }
    // Every failure below is a damaged entry; success resets this at the end.
    d.lastError = SevenZipError::Corrupt;
    if (!entry.hasStream) {
        d.lastError = SevenZipError::None;
        return true;
    }
    const int start = data.size();
    if (entry.size > uint64_t(std::numeric_limits<int>::max() - 64 - start))
        return false;
    try {
        if (!d.readEntryBytes(entry, data)) {
            d.dropCursor();
            data.truncate(start);
            return false;
        }
    } catch (const std::bad_alloc&) {
        d.dropCursor();
        data.truncate(start);
        return false;
    }
    if (entry.hasCrc && crc32(data.constData() + start, size_t(data.size() - start)) != entry.crc) {
        data.truncate(start);
        return false;
    }
    d.lastError = SevenZipError::None;
    return true;
}

SevenZipError SevenZipReader::lastError() const
{
    return m_impl->lastError;
}

bool SevenZipReader::isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false; // a drive
    int segmentStart = 0;
    for (int i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name.at(i) == QLatin1Char('/') || name.at(i) == QLatin1Char('\\')) {
            const QStringRef segment = name.midRef(segmentStart, i - segmentStart);
            if (segment.isEmpty() || segment == QLatin1String(".."))
                return false;
            segmentStart = i + 1;
        }
    }
    return true;
}

} // namespace Tev::Archive
