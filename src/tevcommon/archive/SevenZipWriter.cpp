#include "archive/SevenZipWriter.h"
#include "core/files/SafeSaveFile.h"

#include "archive/Lzma.h"
#include "archive/SevenZipFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace Tev::Archive {

using namespace SevenZip;

namespace {

struct WorkRecord {
    const SevenZipWriteEntry* entry = nullptr;
    uint64_t size = 0; // known before packing, checked against the bytes read
    uint64_t packedSize = 0;
    std::string compressedBytes; // what is not yet written of the packed stream
    uint8_t properties[5] = {};
    bool compressed = false;
    uint32_t crc = 0;
    bool failed = false;
    bool unreadable = false;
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
        appendNumber(h, r.size);
    h.push_back(kEnd);

    h.push_back(kSubStreamsInfo);
    h.push_back(kNumUnpackStream);
    for (size_t i = 0; i < records.size(); ++i)
        h.push_back(0x01);
    h.push_back(kSize);
    h.push_back(kCRC);
    h.push_back(0x01); // all defined
    for (const WorkRecord& r : records)
        appendLittleEndian(h, r.crc, 4);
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

std::vector<char16_t> nameUnits(const QString& name)
{
    std::vector<char16_t> units;
    for (const QChar c : name) {
        if (c.unicode() == 0)
            break;
        units.push_back(char16_t(c.unicode()));
    }
    return units;
}

std::vector<SevenZipWriteEntry> toWriteEntries(const QList<SevenZipNamedContent>& entries)
{
    std::vector<SevenZipWriteEntry> result;
    result.reserve(size_t(entries.size()));
    for (const SevenZipNamedContent& entry : entries) {
        SevenZipWriteEntry e;
        e.name = nameUnits(entry.first);
        e.data = reinterpret_cast<const uint8_t*>(entry.second.constData());
        e.size = uint64_t(entry.second.size());
        result.push_back(std::move(e));
    }
    return result;
}

// Gives the string's memory back. Assigning an empty string would keep it:
// the empty one's few bytes are copied into the existing buffer.
void release(std::string& bytes)
{
    std::string().swap(bytes);
}

LzmaEncoderSettings entrySettings(uint64_t size)
{
    LzmaEncoderSettings settings = sevenZipLzmaSettings();
    settings.dictionarySize = lzmaDictionaryFor(size, settings.dictionarySize);
    return settings;
}

// An entry's bytes piece by piece, from the first one on each open: straight
// from memory, or read from the file into a buffer sized to the file (at
// most one piece).
class EntryInput {
public:
    EntryInput(const SevenZipWriteEntry& entry, uint64_t size)
        : m_entry(entry)
        , m_size(size)
    {
    }

    bool open()
    {
        m_offset = 0;
        if (m_entry.sourcePath.isEmpty())
            return true;
        m_file.close();
        m_file.setFileName(m_entry.sourcePath);
        // Only a regular file: a pipe or a device could block or never end.
        if (!QFileInfo(m_entry.sourcePath).isFile() || !m_file.open(QIODevice::ReadOnly))
            return false;
        if (m_buffer.empty())
            m_buffer.resize(size_t(std::clamp<uint64_t>(m_size, 1, kPiece)));
        return true;
    }

    // The next piece: its size, 0 at the end, -1 on a read error.
    int64_t read(const uint8_t*& piece)
    {
        if (m_entry.sourcePath.isEmpty()) {
            const uint64_t count = std::min<uint64_t>(m_entry.size - m_offset, kPiece);
            piece = m_entry.data + m_offset;
            m_offset += count;
            return int64_t(count);
        }
        const qint64 count = m_file.read(reinterpret_cast<char*>(m_buffer.data()), qint64(m_buffer.size()));
        piece = m_buffer.data();
        if (count > 0)
            m_offset += uint64_t(count);
        return count;
    }

    // The bytes read are those announced: a file that changed size while it
    // was packed would not match the size recorded for it.
    bool readAsAnnounced() const { return m_offset == m_size; }

private:
    static constexpr uint64_t kPiece = uint64_t(1) << 20;

    const SevenZipWriteEntry& m_entry;
    const uint64_t m_size;
    QFile m_file;
    std::vector<uint8_t> m_buffer;
    uint64_t m_offset = 0;
};

// Where the container goes: the packed streams are appended as they are
// ready, and the start header, known only at the end, goes in front last.
// An entry whose stream turns out too large to keep is written again, stored,
// from where its stream began.
class ContainerSink {
public:
    virtual ~ContainerSink() = default;
    virtual bool append(const char* data, size_t size) = 0;
    // Moves the end of the container back to `position` (a count of bytes
    // from the container's start); later appends overwrite what was there.
    virtual bool rewind(uint64_t position) = 0;
    virtual bool writeStartHeader(const std::string& startHeader) = 0;
    uint64_t position() const { return m_position; }

protected:
    uint64_t m_position = 0;
};

// Compresses one entry; the encoder is kept by the calling thread across
// entries. With a sink, the stream goes out piece by piece as it grows (never
// further than a stored copy of the entry would reach, so that storing it
// instead overwrites all of it); without one, it is kept whole in the record.
// Compression stops as soon as the stream is too large to be kept, and the
// entry is then left to storeEntry.
void compressEntry(const SevenZipWriteOptions& options, LzmaEncoder& encoder, WorkRecord& record,
                   ContainerSink* sink)
{
    record.compressed = false;
    if (options.maxCompressedPercent == 0)
        return;
    EntryInput input(*record.entry, record.size);
    if (!input.open()) {
        record.failed = record.unreadable = true;
        return;
    }
    constexpr size_t kFlushSize = size_t(1) << 20;
    const uint64_t limit = uint64_t(options.maxCompressedPercent) * record.size / 100;
    std::string& out = record.compressedBytes;
    uint64_t flushed = 0;
    uint32_t crc = 0;
    try {
        out.clear();
        out.reserve(size_t(std::min<uint64_t>(record.size / 2, sink ? 2 * kFlushSize : record.size / 2)));
        if (!encoder.start(record.properties, entrySettings(record.size))) {
            record.failed = true;
            return;
        }
        for (;;) {
            const uint8_t* piece = nullptr;
            const int64_t count = input.read(piece);
            if (count < 0) {
                record.failed = record.unreadable = true;
                return;
            }
            if (count == 0)
                break;
            crc = crc32(piece, size_t(count), crc);
            if (!encoder.code(piece, size_t(count), out)) {
                record.failed = true;
                return;
            }
            if (flushed + out.size() > limit) {
                release(out);
                return; // too large to keep: stored instead
            }
            if (sink && out.size() >= kFlushSize && flushed + out.size() <= record.size) {
                if (!sink->append(out.data(), out.size())) {
                    record.failed = true;
                    return;
                }
                flushed += out.size();
                out.clear();
            }
        }
        if (!input.readAsAnnounced()) {
            record.failed = record.unreadable = true;
            return;
        }
        if (!encoder.finish(out)) {
            record.failed = true;
            return;
        }
    } catch (const std::bad_alloc&) {
        // Worker threads must not throw; the archive fails as a whole instead.
        record.failed = true;
        return;
    }
    if (flushed + out.size() > limit) {
        release(out);
        return;
    }
    record.crc = crc;
    record.compressed = true;
    record.packedSize = flushed + out.size();
}

// Writes what compressEntry left: the rest of a kept stream, or the entry's
// bytes stored from where its stream began.
bool writeEntry(ContainerSink& sink, WorkRecord& record, uint64_t entryStart)
{
    if (record.compressed) {
        const bool written = sink.append(record.compressedBytes.data(), record.compressedBytes.size());
        release(record.compressedBytes);
        return written;
    }
    if (sink.position() != entryStart && !sink.rewind(entryStart))
        return false;
    EntryInput input(*record.entry, record.size);
    if (!input.open()) {
        record.unreadable = true;
        return false;
    }
    uint32_t crc = 0;
    for (;;) {
        const uint8_t* piece = nullptr;
        const int64_t count = input.read(piece);
        if (count < 0) {
            record.unreadable = true;
            return false;
        }
        if (count == 0)
            break;
        crc = crc32(piece, size_t(count), crc);
        if (!sink.append(reinterpret_cast<const char*>(piece), size_t(count)))
            return false;
    }
    if (!input.readAsAnnounced()) {
        record.unreadable = true;
        return false;
    }
    record.crc = crc;
    record.packedSize = record.size;
    return true;
}

// Compresses entries on worker threads and hands them out in entry order. At
// most `window` entries are compressed ahead of the one being written, and
// the encoders at work together stay within a memory budget (one entry always
// goes ahead), so the memory held grows neither with the archive nor with the
// thread count.
class ParallelPacker {
public:
    ParallelPacker(const SevenZipWriteOptions& options, std::vector<WorkRecord>& records, unsigned threadCount)
        : m_options(options)
        , m_records(records)
        , m_window(std::max<size_t>(2 * size_t(threadCount), 4))
        , m_ready(records.size(), false)
        , m_coderMemory(records.size(), 0)
    {
        for (size_t i = 0; i < records.size(); ++i)
            m_coderMemory[i] = lzmaEncoderMemory(entrySettings(records[i].size));
        m_budget = std::max<uint64_t>(kCoderBudget, 2 * lzmaEncoderMemory(sevenZipLzmaSettings()));
        for (unsigned t = 0; t < threadCount; ++t)
            m_threads.emplace_back([this] { work(); });
    }

    ~ParallelPacker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    ParallelPacker(const ParallelPacker&) = delete;
    ParallelPacker& operator=(const ParallelPacker&) = delete;

    // Waits until the entry at `index` is compressed; entries are taken in order.
    void take(size_t index)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return bool(m_ready[index]); });
        m_taken = index + 1;
        lock.unlock();
        m_changed.notify_all();
    }

private:
    // Small entries share a thread's encoder; after a large one the encoder's
    // tables are let go at once rather than held while the thread waits.
    static constexpr uint64_t kCoderBudget = uint64_t(512) << 20;
    static constexpr uint64_t kKeptCoderMemory = uint64_t(32) << 20;

    bool mayClaim() const
    {
        return m_next < m_taken + m_window
               && (m_coderMemoryInUse == 0 || m_coderMemoryInUse + m_coderMemory[m_next] <= m_budget);
    }

    void work()
    {
        auto encoder = std::make_unique<LzmaEncoder>();
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_next >= m_records.size() || mayClaim(); });
            if (m_stop || m_next >= m_records.size())
                return;
            const size_t index = m_next++;
            m_coderMemoryInUse += m_coderMemory[index];
            lock.unlock();
            compressEntry(m_options, *encoder, m_records[index], nullptr);
            if (m_coderMemory[index] > kKeptCoderMemory)
                encoder = std::make_unique<LzmaEncoder>();
            lock.lock();
            m_coderMemoryInUse -= m_coderMemory[index];
            m_ready[index] = true;
            lock.unlock();
            m_changed.notify_all();
        }
    }

    const SevenZipWriteOptions& m_options;
    std::vector<WorkRecord>& m_records;
    const size_t m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_ready;
    std::vector<uint64_t> m_coderMemory;
    uint64_t m_budget = 0;
    uint64_t m_coderMemoryInUse = 0;
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

class StringSink : public ContainerSink {
public:
    explicit StringSink(std::string& output)
        : m_output(output)
        , m_base(output.size())
    {
    }
    bool append(const char* data, size_t size) override
    {
        m_output.append(data, size);
        m_position += size;
        return true;
    }
    bool rewind(uint64_t position) override
    {
        m_output.resize(m_base + size_t(position));
        m_position = position;
        return true;
    }
    bool writeStartHeader(const std::string& startHeader) override
    {
        m_output.replace(m_base, startHeader.size(), startHeader);
        return true;
    }

private:
    std::string& m_output;
    size_t m_base;
};

class DeviceSink : public ContainerSink {
public:
    explicit DeviceSink(QIODevice* device)
        : m_device(device)
        , m_base(device->pos())
    {
    }
    bool append(const char* data, size_t size) override
    {
        while (size > 0) {
            // Qt takes at most a qint64 at once; files take far less per call anyway.
            const qint64 piece = qint64(std::min<size_t>(size, size_t(1) << 30));
            if (m_device->write(data, piece) != piece)
                return false;
            data += piece;
            size -= size_t(piece);
            m_position += uint64_t(piece);
        }
        return true;
    }
    bool rewind(uint64_t position) override
    {
        if (!m_device->seek(m_base + qint64(position)))
            return false;
        m_position = position;
        return true;
    }
    bool writeStartHeader(const std::string& startHeader) override
    {
        const qint64 end = m_device->pos();
        return m_device->seek(m_base)
               && m_device->write(startHeader.data(), qint64(startHeader.size())) == qint64(startHeader.size())
               && m_device->seek(end);
    }

private:
    QIODevice* m_device;
    qint64 m_base;
};

unsigned threadsFor(const SevenZipWriteOptions& options, size_t entryCount)
{
    unsigned threads = options.threadCount != 0 ? options.threadCount : unsigned(std::max(1, QThread::idealThreadCount()));
    if (options.maxCompressedPercent == 0)
        threads = 1; // storing is bound by copying, not by the coder
    return unsigned(std::min<size_t>(threads, std::max<size_t>(entryCount, 1)));
}

uint64_t announcedSize(const SevenZipWriteEntry& entry)
{
    if (entry.sourcePath.isEmpty())
        return entry.size;
    const QFileInfo info(entry.sourcePath);
    return info.isFile() ? uint64_t(std::max<qint64>(info.size(), 0)) : 0;
}

// `unreadable` receives the index of an entry whose file could not be read.
bool writeContainer(const SevenZipWriteOptions& options, ContainerSink& sink,
                    const std::vector<SevenZipWriteEntry>& entries, size_t* unreadable = nullptr)
{
    std::vector<WorkRecord> records(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        records[i].entry = &entries[i];
        records[i].size = announcedSize(entries[i]);
    }

    // Placeholder for the start header; its fields are known only at the end.
    if (!sink.append(std::string(size_t(kStartHeaderSize), '\0').data(), size_t(kStartHeaderSize)))
        return false;

    const unsigned threads = threadsFor(options, entries.size());
    std::unique_ptr<ParallelPacker> packer;
    LzmaEncoder encoder;
    if (threads > 1)
        packer = std::make_unique<ParallelPacker>(options, records, threads);

    std::vector<char16_t> names;
    uint64_t packedTotal = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        WorkRecord& record = records[i];
        const uint64_t entryStart = sink.position();
        if (packer)
            packer->take(i);
        else
            compressEntry(options, encoder, record, &sink);
        if (record.failed || !writeEntry(sink, record, entryStart)) {
            if (unreadable && record.unreadable)
                *unreadable = i;
            return false;
        }
        names.insert(names.end(), record.entry->name.begin(), record.entry->name.end());
        names.push_back(0);
        packedTotal += record.packedSize;
    }
    packer.reset();

    const std::string plainHeader = buildPlainHeader(records, names, currentFileTime());
    LzmaEncoderSettings settings = sevenZipLzmaSettings();
    settings.dictionarySize = lzmaDictionaryFor(plainHeader.size(), settings.dictionarySize);
    std::string compressedHeader;
    uint8_t headerProperties[5];
    if (!encoder.compress(0, compressedHeader, headerProperties,
                          {LzmaInputBuffer(plainHeader.data(), plainHeader.size())}, settings))
        return false;
    const std::string encodedHeader =
        buildEncodedHeaderRecord(packedTotal, compressedHeader.size(), headerProperties, plainHeader);
    if (!sink.append(compressedHeader.data(), compressedHeader.size())
        || !sink.append(encodedHeader.data(), encodedHeader.size()))
        return false;

    std::string startTail;
    appendLittleEndian(startTail, packedTotal + compressedHeader.size(), 8);
    appendLittleEndian(startTail, encodedHeader.size(), 8);
    appendLittleEndian(startTail, crc32(encodedHeader.data(), encodedHeader.size()), 4);
    std::string startHeader(reinterpret_cast<const char*>(kSignature), 6);
    startHeader.push_back(0);
    startHeader.push_back(3);
    appendLittleEndian(startHeader, crc32(startTail.data(), startTail.size()), 4);
    startHeader.append(startTail);
    return sink.writeStartHeader(startHeader);
}

} // namespace

bool buildSevenZipArchive(const SevenZipWriteOptions& options, std::string& output,
                          const std::vector<SevenZipWriteEntry>& entries)
{
    const size_t start = output.size();
    StringSink sink(output);
    if (!writeContainer(options, sink, entries)) {
        output.resize(start);
        return false;
    }
    return true;
}

bool writeSevenZipArchive(const SevenZipWriteOptions& options, const QString& path,
                          const QList<SevenZipNamedContent>& entries)
{
    Tev::CrucBase::SafeSaveFile file(path);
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
    if (!device->isSequential()) {
        DeviceSink sink(device);
        return writeContainer(options, sink, writeEntries);
    }
    // A device that cannot seek back gets the whole container in one piece.
    std::string archive;
    if (!buildSevenZipArchive(options, archive, writeEntries))
        return false;
    const qint64 written = device->write(archive.data(), qint64(archive.size()));
    return written == qint64(archive.size());
}

bool writeSevenZipArchiveFromFiles(const SevenZipWriteOptions& options, const QString& path,
                                   const QList<SevenZipFileEntry>& files, QString* unreadable)
{
    std::vector<SevenZipWriteEntry> entries;
    entries.reserve(size_t(files.size()));
    for (const SevenZipFileEntry& file : files) {
        SevenZipWriteEntry e;
        e.name = nameUnits(file.name);
        e.sourcePath = file.path;
        entries.push_back(std::move(e));
    }
    Tev::CrucBase::SafeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    DeviceSink sink(&file);
    size_t failedIndex = entries.size();
    if (!writeContainer(options, sink, entries, &failedIndex)) {
        if (unreadable && failedIndex < entries.size())
            *unreadable = files.at(int(failedIndex)).path;
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace Tev::Archive
