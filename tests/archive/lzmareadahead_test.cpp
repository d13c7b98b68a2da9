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

uint64_t le(const QByteArray& bytes, int offset, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= uint64_t(uint8_t(bytes.at(offset + i))) << (8 * i);
    return value;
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
    QByteArray all;
    for (const SevenZipNamedContent& file : archive.files)
        all += file.second;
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

TEST(LzmaReadAhead, DamageFailsTheEntriesItTouchesAndNoOthers)
{
    BlockArchive archive;
    QByteArray bytes = archive.bytes();
    // Damage in the middle of the packed folder.
    const int at = 32 + int(le(bytes, 12, 8)) / 2;
    bytes[at] = char(bytes.at(at) ^ 0x5A);
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.7z"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    for (unsigned threads : {1u, 2u}) {
        SevenZipReadOptions options;
        options.readAheadThreads = threads;
        SevenZipReader reader(damaged, options);
        ASSERT_TRUE(reader.open());
        unsigned count = 0;
        reader.entryCount(count);
        int good = 0, bad = 0;
        for (unsigned i = 0; i < count; ++i) {
            QString name;
            bool directory = false;
            reader.entryName(i, name);
            reader.entryIsDirectory(i, directory);
            if (directory)
                continue;
            const auto expected = std::find_if(archive.files.begin(), archive.files.end(),
                                               [&](const SevenZipNamedContent& f) { return f.first == name; });
            ASSERT_NE(expected, archive.files.end());
            QByteArray data;
            if (reader.extractEntry(i, data)) {
                EXPECT_EQ(data, expected->second) << name.toStdString() << " came out wrong";
                ++good;
            } else {
                EXPECT_EQ(reader.lastError(), SevenZipError::Corrupt);
                EXPECT_TRUE(data.isEmpty());
                ++bad;
            }
        }
        EXPECT_GT(good, 0) << threads;
        EXPECT_GT(bad, 0) << threads;
    }
}

} // namespace
