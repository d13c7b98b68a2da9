#include "archive/Lzma.h"
#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Tev::Archive;

namespace {

QByteArray xmlText()
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<vgrdescription formatversion=\"2.1\">\n";
    for (int i = 0; i < 120; ++i)
        text += "  <output uid=\"" + QByteArray::number(1000 + i) + "\" identifier=\"basecolor\" format=\"0\"/>\n";
    return text + "</vgrdescription>\n";
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QList<SevenZipNamedContent> sampleEntries()
{
    return {
        {QStringLiteral("assemblies/content/0000/material.vgrasm"), noise(5000, 1)},
        {QStringLiteral("assemblies/content/0000/material.xml"), xmlText()},
        {QStringLiteral("resources/empty.txt"), QByteArray()},
        {QStringLiteral("resources/Grüße ünd 文字.png"), noise(777, 2)},
    };
}

QByteArray buildArchive(const QList<SevenZipNamedContent>& entries, uint32_t limit = 80)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{limit}, &buffer, entries));
    return buffer.data();
}

// Reads every entry through the reader; names and contents in container order.
QList<SevenZipNamedContent> readAll(QIODevice* device, bool* ok = nullptr)
{
    QList<SevenZipNamedContent> result;
    SevenZipReader reader(device);
    const bool opened = reader.open();
    if (ok)
        *ok = opened;
    if (!opened)
        return result;
    unsigned count = 0;
    reader.entryCount(count);
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        QByteArray data;
        EXPECT_TRUE(reader.entryName(i, name));
        EXPECT_TRUE(reader.extractEntry(i, data)) << name.toStdString();
        result.append({name, data});
    }
    return result;
}

uint64_t le(const QByteArray& bytes, int offset, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= uint64_t(uint8_t(bytes.at(offset + i))) << (8 * i);
    return value;
}

int run7zz(const QStringList& arguments, const QString& folder, QByteArray* output = nullptr)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    EXPECT_FALSE(program.isEmpty()) << "7zz (Debian package 7zip) is required by these tests";
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (output)
        *output = process.readAllStandardOutput() + process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

TEST(SevenZipWriter, LayoutOfTheStartHeaderAndEncodedHeader)
{
    const QByteArray archive = buildArchive(sampleEntries());
    ASSERT_GT(archive.size(), 32);
    EXPECT_EQ(archive.left(8), QByteArray::fromHex("377ABCAF271C0003"));
    EXPECT_EQ(le(archive, 8, 4), crc32(archive.constData() + 12, 20));
    const uint64_t nextOffset = le(archive, 12, 8);
    const uint64_t nextSize = le(archive, 20, 8);
    ASSERT_EQ(32 + nextOffset + nextSize, uint64_t(archive.size()));
    const QByteArray record = archive.mid(int(32 + nextOffset));
    EXPECT_EQ(uint8_t(record.at(0)), 0x17);
    EXPECT_EQ(le(archive, 28, 4), crc32(record.constData(), size_t(record.size())));
    EXPECT_TRUE(record.contains(QByteArray::fromHex("2303010105" "5D00000001")));

    // Incompressible content is stored as it is; the XML text is not.
    EXPECT_TRUE(archive.contains(sampleEntries()[0].second));
    EXPECT_FALSE(archive.contains(xmlText().left(200)));
    // Limit 0 stores everything, the header is still compressed.
    const QByteArray stored = buildArchive(sampleEntries(), 0);
    EXPECT_TRUE(stored.contains(xmlText()));
}

TEST(SevenZipReader, ReadsBackWhatTheWriterWrote)
{
    for (uint32_t limit : {0u, 80u, 100u, 150u}) {
        QByteArray archive = buildArchive(sampleEntries(), limit);
        QBuffer buffer(&archive);
        bool ok = false;
        const auto read = readAll(&buffer, &ok);
        ASSERT_TRUE(ok) << limit;
        EXPECT_EQ(read, sampleEntries()) << limit;
        EXPECT_FALSE(buffer.isOpen());
    }

    QByteArray empty = buildArchive({});
    QBuffer buffer(&empty);
    SevenZipReader reader(&buffer);
    ASSERT_TRUE(reader.open());
    unsigned count = 99, index = 0;
    reader.entryCount(count);
    EXPECT_EQ(count, 0u);
    QByteArray data;
    EXPECT_FALSE(reader.findEntry(QStringLiteral("x"), index));
    EXPECT_FALSE(reader.extractEntry(0, data));
}

TEST(SevenZipReader, LookupsAndStates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.vgrar"));
    ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80}, path,
                                     {{QStringLiteral("a/B.xml"), xmlText()},
                                      {QStringLiteral("dup"), QByteArray("first")},
                                      {QStringLiteral("dup"), QByteArray("second")},
                                      {QStringLiteral("zero"), QByteArray()}}));
    SevenZipReader reader(path);
    EXPECT_FALSE(reader.close());
    ASSERT_TRUE(reader.open());
    EXPECT_FALSE(reader.open()); // a second open fails and leaves the reader usable
    EXPECT_TRUE(reader.isOpen());

    unsigned index = 77;
    EXPECT_FALSE(reader.findEntry(QStringLiteral("a/b.xml"), index));
    EXPECT_FALSE(reader.findEntry(QStringLiteral("a\\B.xml"), index));
    EXPECT_EQ(index, 77u);
    ASSERT_TRUE(reader.findEntry(QStringLiteral("dup"), index));
    EXPECT_EQ(index, 1u);

    QByteArray data("existing:");
    ASSERT_TRUE(reader.extractEntry(index, data));
    EXPECT_EQ(data, "existing:first");
    ASSERT_TRUE(reader.findEntry(QStringLiteral("zero"), index));
    QByteArray nothing("x");
    EXPECT_TRUE(reader.extractEntry(index, nothing));
    EXPECT_EQ(nothing, "x");
    QString name;
    EXPECT_FALSE(reader.entryName(4, name));
    EXPECT_TRUE(reader.close());
    EXPECT_FALSE(reader.isOpen());
}

TEST(SevenZipReader, DamagedEntryFailsAloneAndNonContainersFailToOpen)
{
    const QByteArray second = noise(4000, 9);
    QByteArray archive = buildArchive({{QStringLiteral("text.xml"), xmlText()}, {QStringLiteral("raw.bin"), second}});
    const int at = archive.indexOf(second);
    ASSERT_GT(at, 0);
    archive[at + 100] = char(archive[at + 100] ^ 0x55);

    QBuffer buffer(&archive);
    buffer.open(QIODevice::ReadOnly); // an open device is used as it is
    SevenZipReader reader(&buffer);
    ASSERT_TRUE(reader.open());
    QByteArray data("keep");
    EXPECT_FALSE(reader.extractEntry(1, data));
    EXPECT_EQ(data, "keep");
    QByteArray text;
    EXPECT_TRUE(reader.extractEntry(0, text));
    EXPECT_EQ(text, xmlText());
    reader.close();
    EXPECT_FALSE(buffer.isOpen());

    QByteArray png = QByteArray::fromHex("89504E470D0A1A0A") + noise(200, 4);
    QBuffer pngBuffer(&png);
    SevenZipReader notAContainer(&pngBuffer);
    EXPECT_FALSE(notAContainer.open());
    EXPECT_FALSE(notAContainer.isOpen());
    SevenZipReader missing(QStringLiteral("/nonexistent/file.vgrar"));
    EXPECT_FALSE(missing.open());
}

TEST(SevenZipReader, RefusesNamesThatAreNotSafePaths)
{
    for (const char* name : {"../evil.txt", "a/../../b", "/etc/passwd", "a//b", "C:/x", "\\\\server\\share", "a/", ""}) {
        EXPECT_FALSE(SevenZipReader::isSafeEntryName(QString::fromUtf8(name))) << name;
        QByteArray archive = buildArchive({{QStringLiteral("fine"), QByteArray("1")}, {QString::fromUtf8(name), QByteArray("2")}});
        QBuffer buffer(&archive);
        bool ok = true;
        readAll(&buffer, &ok);
        EXPECT_FALSE(ok) << name;
    }
    for (const char* name : {"a", "a/b.c", "..a/b..", "dir/.hidden"})
        EXPECT_TRUE(SevenZipReader::isSafeEntryName(QString::fromUtf8(name))) << name;
}

TEST(SevenZipReader, SurvivesHundredsOfCorruptedContainers)
{
    const QByteArray original = buildArchive(sampleEntries());
    QRandomGenerator random(2024);
    int opened = 0;
    for (int trial = 0; trial < 500; ++trial) {
        QByteArray corrupt = original;
        switch (trial % 4) {
        case 0: corrupt.truncate(int(random.bounded(original.size()))); break;
        case 1:
            for (int k = 0, n = 1 + int(random.bounded(8)); k < n; ++k)
                corrupt[int(random.bounded(corrupt.size()))] = char(random.bounded(256));
            break;
        case 2: { // damage the header region, then make its CRCs agree so the parser sees it
            const int headerStart = int(32 + le(corrupt, 12, 8));
            const int headerSize = int(le(corrupt, 20, 8));
            const int at = headerStart + int(random.bounded(headerSize));
            corrupt[at] = char(random.bounded(256));
            const uint32_t recordCrc = crc32(corrupt.constData() + headerStart, size_t(headerSize));
            for (int i = 0; i < 4; ++i)
                corrupt[28 + i] = char(recordCrc >> (8 * i));
            const uint32_t startCrc = crc32(corrupt.constData() + 12, 20);
            for (int i = 0; i < 4; ++i)
                corrupt[8 + i] = char(startCrc >> (8 * i));
            break;
        }
        default: {
            const int at = int(random.bounded(corrupt.size()));
            corrupt[at] = char(corrupt.at(at) ^ char(1 << random.bounded(8)));
            break;
        }
        }
        QBuffer buffer(&corrupt);
        SevenZipReader reader(&buffer);
        if (!reader.open())
            continue;
        ++opened;
        unsigned count = 0;
        reader.entryCount(count);
        for (unsigned i = 0; i < count; ++i) {
            QByteArray data;
            reader.extractEntry(i, data);
            EXPECT_LT(data.size(), 1 << 20);
        }
    }
    EXPECT_LT(opened, 500);
}

TEST(SevenZipInterchange, OurContainerPassesTheReferenceTool)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ours.7z"));
    ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80}, path, sampleEntries()));
    QByteArray output;
    ASSERT_EQ(run7zz({QStringLiteral("t"), path}, dir.path(), &output), 0) << output.toStdString();
    ASSERT_EQ(run7zz({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-oout"), path}, dir.path(), &output), 0)
        << output.toStdString();
    for (const SevenZipNamedContent& entry : sampleEntries()) {
        QFile f(QDir(dir.filePath(QStringLiteral("out"))).filePath(entry.first));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << entry.first.toStdString();
        EXPECT_EQ(f.readAll(), entry.second) << entry.first.toStdString();
    }
}

TEST(SevenZipInterchange, ReadsContainersOfTheReferenceTool)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    QDir().mkpath(source + QStringLiteral("/sub/deeper"));
    const QList<SevenZipNamedContent> files = {
        {QStringLiteral("sub/deeper/ürün.xml"), xmlText()},
        {QStringLiteral("sub/empty.bin"), QByteArray()},
        {QStringLiteral("noise.bin"), noise(70000, 5)},
        {QStringLiteral("zeros.bin"), QByteArray(300000, '\0')},
    };
    for (const SevenZipNamedContent& file : files) {
        QFile f(QDir(source).filePath(file.first));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.second);
    }
    for (const char* method : {"-m0=LZMA", "-m0=Copy", "-m0=LZMA2"}) {
        const QString archive = dir.filePath(QStringLiteral("theirs%1.7z").arg(QString::fromLatin1(method).mid(4)));
        QByteArray output;
        ASSERT_EQ(run7zz({QStringLiteral("a"), QString::fromLatin1(method), archive, QStringLiteral(".")}, source, &output), 0)
            << output.toStdString();
        SevenZipReader reader(archive);
        ASSERT_TRUE(reader.open()) << method;
        for (const SevenZipNamedContent& file : files) {
            unsigned index = 0;
            ASSERT_TRUE(reader.findEntry(file.first, index)) << method << " " << file.first.toStdString();
            QByteArray data;
            ASSERT_TRUE(reader.extractEntry(index, data)) << method << " " << file.first.toStdString();
            EXPECT_EQ(data, file.second) << method << " " << file.first.toStdString();
        }
        unsigned folderEntry = 0;
        EXPECT_TRUE(reader.findEntry(QStringLiteral("sub/deeper"), folderEntry)) << method;
    }
}

TEST(SevenZipWriter, ReportsFailedWritesAndKeepsTheOldFile)
{
    // A device that accepts only part of what it is given.
    class ShortDevice : public QIODevice {
    public:
        ShortDevice() { open(QIODevice::WriteOnly); }

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64 size) override { return size / 2; }
    } shortDevice;
    EXPECT_FALSE(writeSevenZipArchive(SevenZipWriteOptions{80}, &shortDevice, sampleEntries()));

    QTemporaryDir dir;
    const QString blocked = dir.filePath(QStringLiteral("missing/folder/a.vgrar"));
    EXPECT_FALSE(writeSevenZipArchive(SevenZipWriteOptions{80}, blocked, sampleEntries()));
    EXPECT_FALSE(QFile::exists(blocked));
}
