#include "archive/LzmaReadAhead.h"
#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

using namespace Tev::Archive;

namespace {

// Text that compresses well but not to nothing, so that the coder writes
// real LZMA chunks.
QByteArray describingText(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray text;
    while (text.size() < size)
        text += "<node uid=\"" + QByteArray::number(random.bounded(100000)) + "\" x=\"" +
                QByteArray::number(random.bounded(4000)) + "\"/>\n";
    text.truncate(size);
    return text;
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// About 12 MB in files of a few hundred kilobytes, text and noise mixed,
// packed by 7zz into one solid LZMA2 folder that restarts every megabyte.
struct BlockArchive {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("blocks.7z"));
    QList<SevenZipNamedContent> files;
    uint64_t total = 0;

    BlockArchive()
    {
        const QString source = dir.filePath(QStringLiteral("src"));
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("m%1/file%2.%3").arg(i / 8).arg(i, 2, 10, QLatin1Char('0'))
                                     .arg(i % 5 == 4 ? QStringLiteral("bin") : QStringLiteral("xml"));
            const int size = 200000 + 7919 * i;
            files.append({name, i % 5 == 4 ? noise(size, quint32(i)) : describingText(size, quint32(i))});
            total += uint64_t(size);
            QDir().mkpath(QFileInfo(QDir(source).filePath(name)).path());
            QFile file(QDir(source).filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(files.last().second);
        }
        const QString program = QStandardPaths::findExecutable(QStringLiteral("7zz"));
        EXPECT_FALSE(program.isEmpty()) << "7zz (Debian package 7zip) is required by these tests";
        QProcess process;
        process.setWorkingDirectory(source);
        process.start(program, {QStringLiteral("a"), QStringLiteral("-m0=LZMA2:d=1m:c=1m"), QStringLiteral("-mx=1"),
                                QStringLiteral("-mmt=4"), path, QStringLiteral(".")});
        process.waitForFinished(120000);
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    }

    QByteArray bytes() const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

struct MemoryStream {
    const QByteArray* bytes;
    int start;
};

int64_t readMemory(void* context, uint64_t offset, uint8_t* buffer, size_t capacity)
{
    auto* stream = static_cast<MemoryStream*>(context);
    const uint64_t at = uint64_t(stream->start) + offset;
    if (at >= uint64_t(stream->bytes->size()))
        return -1;
    const size_t count = std::min<size_t>(capacity, size_t(uint64_t(stream->bytes->size()) - at));
    std::memcpy(buffer, stream->bytes->constData() + at, count);
    return int64_t(count);
}

// Every file of the archive, in container order, as read with `options`.
void expectEveryFile(const BlockArchive& archive, const QString& path, const SevenZipReadOptions& options)
{
    SevenZipReader reader(path, options);
    ASSERT_TRUE(reader.open());
    unsigned count = 0;
    reader.entryCount(count);
    int files = 0;
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        bool directory = false;
        reader.entryName(i, name);
        reader.entryIsDirectory(i, directory);
        if (directory)
            continue;
        const auto expected = std::find_if(archive.files.begin(), archive.files.end(),
                                           [&](const SevenZipNamedContent& f) { return f.first == name; });
        ASSERT_NE(expected, archive.files.end()) << name.toStdString();
        QByteArray data;
        ASSERT_TRUE(reader.extractEntry(i, data)) << name.toStdString();
        ASSERT_EQ(data, expected->second) << name.toStdString();
        ++files;
    }
    EXPECT_EQ(files, archive.files.size());
}

TEST(LzmaReadAhead, BlocksOfARestartingStreamTileIt)
{
    BlockArchive archive;
    const QByteArray bytes = archive.bytes();
    // One folder, packed right after the start header.
    MemoryStream stream{&bytes, 32};
    const uint64_t packRoom = uint64_t(bytes.size() - 32);
    const std::vector<Lzma2Block> fine = lzma2Blocks(&readMemory, &stream, packRoom, archive.total, 0);
    ASSERT_GE(fine.size(), 6u) << "7zz restarts the dictionary every megabyte";
    uint64_t pack = 0, unpack = 0;
    for (const Lzma2Block& block : fine) {
        EXPECT_EQ(block.packOffset, pack);
        EXPECT_EQ(block.unpackOffset, unpack);
        EXPECT_GT(block.unpackSize, 0u);
        pack += block.packSize;
        unpack += block.unpackSize;
    }
    EXPECT_EQ(unpack, archive.total);
    // Merged to at least 4 MB a block, and each block decodes on its own to
    // the bytes of the files at its place.
    const std::vector<Lzma2Block> merged = lzma2Blocks(&readMemory, &stream, packRoom, archive.total, 4u << 20);
    ASSERT_GE(merged.size(), 2u);
    ASSERT_LT(merged.size(), fine.size());
    for (size_t i = 0; i + 1 < merged.size(); ++i)
        EXPECT_GE(merged[i].unpackSize, uint64_t(4) << 20);
    QByteArray all;
    for (const SevenZipNamedContent& file : archive.files)
        all += file.second;

    // Decoding the blocks on two workers gives the stream in order.
    QFile device(archive.path);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    for (unsigned threads : {1u, 2u, 3u}) {
        // The 7z property byte of a 1 MiB dictionary.
        LzmaReadAhead ahead(&device, LzmaMethod::Lzma2, {0x10}, 32, merged, threads);
        QByteArray decoded(int(archive.total), Qt::Uninitialized);
        // In uneven reads, as entries of many sizes ask for them.
        uint64_t done = 0;
        for (size_t step = 1; done < archive.total; step = step * 7 % 300007 + 1) {
            const size_t size = size_t(std::min<uint64_t>(step, archive.total - done));
            ASSERT_TRUE(ahead.read(reinterpret_cast<uint8_t*>(decoded.data()) + done, size)) << threads;
            done += size;
        }
        ASSERT_EQ(decoded.size(), all.size());
        EXPECT_TRUE(decoded == all) << threads << " threads";
        // Past the end there is nothing.
        uint8_t extra = 0;
        EXPECT_FALSE(ahead.read(&extra, 1));
    }
}

TEST(LzmaReadAhead, ReaderGivesTheSameBytesWithAndWithoutWorkers)
{
    BlockArchive archive;
    for (unsigned threads : {0u, 1u, 2u}) {
        SevenZipReadOptions options;
        options.readAheadThreads = threads;
        expectEveryFile(archive, archive.path, options);
    }

    // A raw LZMA1 stream is one block, decoded ahead by one worker.
    // A few files' worth: our coder is slow at its settings.
    QByteArray all;
    for (int i = 0; i < 6; ++i)
        all += archive.files[i].second;
    std::string packed;
    uint8_t properties[5];
    ASSERT_TRUE(lzmaCompressBuffer(0, packed, properties, all.constData(), size_t(all.size()), sevenZipLzmaSettings()));
    QTemporaryDir dir;
    QFile raw(dir.filePath(QStringLiteral("raw.lzma")));
    ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
    raw.write(QByteArray(7, 'x') + QByteArray::fromStdString(packed));
    {
        LzmaReadAhead ahead(&raw, LzmaMethod::Lzma1, std::vector<uint8_t>(properties, properties + 5), 7,
                            {{0, uint64_t(packed.size()), 0, uint64_t(all.size())}}, 2);
        QByteArray decoded(all.size(), Qt::Uninitialized);
        ASSERT_TRUE(ahead.read(reinterpret_cast<uint8_t*>(decoded.data()), size_t(decoded.size())));
        EXPECT_TRUE(decoded == all);
    }
    SevenZipReadOptions options;
    options.readAheadThreads = 2;

    // Out of order, back and forth, and stopping half way: the workers are
    // started again or stopped, and the bytes stay right.
    SevenZipReader reader(archive.path, options);
    ASSERT_TRUE(reader.open());
    for (int k : {30, 2, 39, 0, 17, 16}) {
        unsigned index = 0;
        ASSERT_TRUE(reader.findEntry(archive.files[k].first, index));
        QByteArray data;
        ASSERT_TRUE(reader.extractEntry(index, data)) << k;
        EXPECT_EQ(data, archive.files[k].second) << k;
    }
    reader.close();
}

// What extracting every file in container order gives: each file's bytes, or
// an empty array and the reader's error for a file that fails.
struct Outcome {
    QString name;
    QByteArray data;
    bool extracted = false;
    SevenZipError error = SevenZipError::None;
};

std::vector<Outcome> extractInOrder(const QString& path, unsigned threads)
{
    SevenZipReadOptions options;
    options.readAheadThreads = threads;
    SevenZipReader reader(path, options);
    EXPECT_TRUE(reader.open());
    unsigned count = 0;
    reader.entryCount(count);
    std::vector<Outcome> outcomes;
    for (unsigned i = 0; i < count; ++i) {
        bool directory = false;
        reader.entryIsDirectory(i, directory);
        if (directory)
            continue;
        Outcome outcome;
        reader.entryName(i, outcome.name);
        outcome.extracted = reader.extractEntry(i, outcome.data);
        outcome.error = reader.lastError();
        outcomes.push_back(outcome);
    }
    return outcomes;
}

// The packed offset of the chunk header in `block` (offsets relative to the
// folder) that starts farthest into a megabyte of the block's bytes: a chunk
// header that a worker meets in the middle of one of its pieces.
uint64_t chunkInsideAPiece(const QByteArray& bytes, const Lzma2Block& block)
{
    const auto at = [&](uint64_t offset) { return uint64_t(uint8_t(bytes.at(int(32 + offset)))); };
    uint64_t best = block.packOffset, bestInto = 0;
    uint64_t position = block.packOffset, unpacked = 0;
    while (position < block.packOffset + block.packSize) {
        const uint64_t control = at(position);
        if (unpacked % (1u << 20) > bestInto) {
            best = position;
            bestInto = unpacked % (1u << 20);
        }
        if (control == 1 || control == 2) {
            const uint64_t size = ((at(position + 1) << 8) | at(position + 2)) + 1;
            position += 3 + size;
            unpacked += size;
        } else {
            EXPECT_GE(control, 0x80u);
            unpacked += (((control & 0x1F) << 16) | (at(position + 1) << 8) | at(position + 2)) + 1;
            position += (control >= 0xC0 ? 6 : 5) + ((at(position + 3) << 8) | at(position + 4)) + 1;
        }
    }
    EXPECT_GT(bestInto, 600000u);
    return best;
}

TEST(LzmaReadAhead, DamageFailsTheEntriesItTouchesAndNoOthers)
{
    BlockArchive archive;
    const QByteArray pristine = archive.bytes();
    MemoryStream stream{&pristine, 32};
    // The blocks as the reader cuts them for read-ahead.
    const std::vector<Lzma2Block> blocks =
        lzma2Blocks(&readMemory, &stream, uint64_t(pristine.size() - 32), archive.total, 4u << 20);
    ASSERT_GE(blocks.size(), 3u);
    // Damage in the first block, which the extracting thread decodes itself
    // when there is a worker for the next one, and in a later block, which a
    // worker decodes into its buffers: a flipped byte, which the decoder
    // notices somewhere after it, and a chunk header that is no header, which
    // stops the decoder right there, with good bytes before it in the piece.
    struct Damage {
        size_t block;
        bool header;
    };
    for (const Damage damage : {Damage{0, false}, Damage{1, false}, Damage{1, true}}) {
        QByteArray bytes = pristine;
        const Lzma2Block& block = blocks[damage.block];
        if (damage.header) {
            bytes[int(32 + chunkInsideAPiece(pristine, block))] = char(0x03);
        } else {
            const int at = 32 + int(block.packOffset + block.packSize / 2);
            bytes[at] = char(bytes.at(at) ^ 0x5A);
        }
        QTemporaryDir dir;
        const QString damaged = dir.filePath(QStringLiteral("damaged.7z"));
        {
            QFile file(damaged);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // Decoding on the extracting thread alone is the reference: workers
        // fail the same files, with the same error, and give the same bytes.
        const std::vector<Outcome> reference = extractInOrder(damaged, 0);
        ASSERT_EQ(reference.size(), size_t(archive.files.size()));
        int good = 0, bad = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const auto expected = std::find_if(archive.files.begin(), archive.files.end(),
                                               [&](const SevenZipNamedContent& f) { return f.first == reference[i].name; });
            ASSERT_NE(expected, archive.files.end());
            if (reference[i].extracted) {
                EXPECT_TRUE(reference[i].data == expected->second) << reference[i].name.toStdString() << " came out wrong";
                ++good;
            } else {
                EXPECT_EQ(reference[i].error, SevenZipError::Corrupt);
                EXPECT_TRUE(reference[i].data.isEmpty());
                ++bad;
            }
        }
        EXPECT_GT(good, 0) << damage.block;
        EXPECT_GT(bad, 0) << damage.block;
        for (unsigned threads : {1u, 2u, 3u}) {
            const std::vector<Outcome> outcomes = extractInOrder(damaged, threads);
            ASSERT_EQ(outcomes.size(), reference.size());
            for (size_t i = 0; i < outcomes.size(); ++i) {
                EXPECT_EQ(outcomes[i].extracted, reference[i].extracted)
                    << "file " << i << ", damage in block " << damage.block << (damage.header ? " (header)" : "")
                    << ", " << threads << " threads";
                EXPECT_EQ(outcomes[i].error, reference[i].error) << i;
                EXPECT_TRUE(outcomes[i].data == reference[i].data) << i;
            }
        }
    }
}

} // namespace
