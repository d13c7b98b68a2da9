/*
 * Checks the 7z writer and reader against each other, against the 7zz program and against
 * deliberately damaged containers. Most tests build a container from generated entries, in memory
 * or on disk, and read it back through open, findEntry and extractEntry. Generated contents come
 * from fixed seeds, so the expected bytes can be made anew instead of being stored. Later tests
 * use a solid archive made by 7zz to watch how much is read and decoded, and the last ones pack
 * files from disk while checking thread counts, failures and peak memory.
 */
#include "archive/Lzma.h"
#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"
#include "core/logging/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <csignal>
#include <mutex>
#include <thread>

using namespace Tev::Archive;

namespace {

// Repetitive text of about 6900 bytes. The size matters to the interchange test: it lies between
// 4096 and 8192, so a dictionary fitted to it has 2^13 bytes.
QByteArray xmlText()
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<vgrdescription formatversion=\"2.1\">\n";
    for (int i = 0; i < 120; ++i)
        text += "  <output uid=\"" + QByteArray::number(1000 + i) + "\" identifier=\"basecolor\" format=\"0\"/>\n";
    return text + "</vgrdescription>\n";
}

// The same seed gives the same bytes at each call, so a test can produce the expected contents
// again. Random bytes do not compress, which makes the writer store them unchanged.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Covers the cases the writer treats differently: contents that do not shrink, contents that do,
// an entry without any data, and a name outside ASCII.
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
    // A function that returns a value cannot use the ASSERT macros, so a failed write is recorded
    // here and shows again in the caller's checks.
    EXPECT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{limit}, &buffer, entries));
    return buffer.data();
}

// Reads every entry through the reader; names and contents in container order.
QList<SevenZipNamedContent> readAll(QIODevice* device, bool* ok = nullptr)
{
    QList<SevenZipNamedContent> result;
    SevenZipReader reader(device);
    const bool opened = reader.open();
    // Without this flag a container that fails to open looks like one without entries, since both
    // give an empty list.
    if (ok)
        *ok = opened;
    if (!opened)
        return result;
    unsigned count = 0;
    reader.entryCount(count);
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        // Declared inside the loop because extractEntry appends: a shared array would collect the
        // contents of all entries so far.
        QByteArray data;
        EXPECT_TRUE(reader.entryName(i, name));
        EXPECT_TRUE(reader.extractEntry(i, data)) << name.toStdString();
        result.append({name, data});
    }
    return result;
}

// Reads a little-endian number of up to eight bytes: 01 02 gives 0x0201, or 513. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended over the higher bits; a size of 0
// gives 0.
uint64_t le(const QByteArray& bytes, int offset, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= uint64_t(uint8_t(bytes.at(offset + i))) << (8 * i);
    return value;
}

// Where the entries' packed streams end in one of our containers: the record
// at the end locates the packed header behind them (its first fields: the
// encoded-header id, the pack-info id, the pack position).
int entriesEnd(const QByteArray& archive)
{
    // The field at byte 12 counts from the end of the 32-byte start header, hence the added 32.
    const QByteArray record = archive.mid(int(32 + le(archive, 12, 8)));
    EXPECT_EQ(record.left(2), QByteArray::fromHex("1706"));
    const uint8_t first = uint8_t(record.at(2));
    int extraBytes = 0;
    // 7z numbers have a variable length: the leading one bits of the first byte tell how many
    // bytes follow, and its remaining low bits are the highest part of the value. For 81 34 there
    // is one extra byte, low is 0x34, high is 1 << 8, and the number is 308.
    while (extraBytes < 8 && (first & (0x80 >> extraBytes)))
        ++extraBytes;
    const uint64_t low = le(record, 3, extraBytes);
    const uint64_t high = extraBytes < 8 ? uint64_t(first & ((0x80 >> extraBytes) - 1)) << (8 * extraBytes) : 0;
    // The pack position is counted from the end of the start header too, so 308 would mean byte
    // 340 of the container.
    return int(32 + (low | high));
}

int run7zz(const QStringList& arguments, const QString& folder, QByteArray* output = nullptr)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    EXPECT_FALSE(program.isEmpty()) << "7zz (Debian package 7zip) is required by these tests";
    QProcess process;
    // Relative file arguments are looked up in this folder and stored under their relative names,
    // which the tests then search for.
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (output)
        *output = process.readAllStandardOutput() + process.readAllStandardError();
    // A crash or a kill becomes -1, so it cannot be mistaken for the exit code 0 that the callers
    // expect.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Collects the warnings of the 7z reader while it lives.
class RefusalLog : public Tev::Core::Log::AbstractDelegate {
public:
    void log(int, const QString& tag, const QString& text) override
    {
        // Other parts of the program log through the same delegate; without this filter the tests
        // that expect exactly one line could count foreign messages.
        if (tag != QLatin1String("7Z ARCHIVE"))
            return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << text;
    }
    QStringList lines()
    {
        // The list is copied while the lock is held, so the caller can look through it while other
        // threads go on logging.
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// The order of the members matters: the sink must exist before the scope registers it, and on
// destruction the scope ends first, while the sink is still alive.
struct CapturedLog {
    QSharedPointer<RefusalLog> sink = QSharedPointer<RefusalLog>::create();
    Tev::Core::Log::ScopedPushLogDelegate scope{sink};
};

} // namespace

// Checks the container byte by byte without the reader, so that a mistake shared by writer and
// reader cannot hide.
TEST(SevenZipWriter, LayoutOfTheStartHeaderAndEncodedHeader)
{
    const QByteArray archive = buildArchive(sampleEntries());
    ASSERT_GT(archive.size(), 32);
    EXPECT_EQ(archive.left(8), QByteArray::fromHex("377ABCAF271C0003"));
    // The checksum at byte 8 covers the 20 bytes behind it: offset, size and checksum of the
    // record at the end.
    EXPECT_EQ(le(archive, 8, 4), crc32(archive.constData() + 12, 20));
    const uint64_t nextOffset = le(archive, 12, 8);
    const uint64_t nextSize = le(archive, 20, 8);
    // Start header, packed data and record must fill the container exactly, with no stray bytes
    // behind the record.
    ASSERT_EQ(32 + nextOffset + nextSize, uint64_t(archive.size()));
    const QByteArray record = archive.mid(int(32 + nextOffset));
    EXPECT_EQ(uint8_t(record.at(0)), 0x17);
    EXPECT_EQ(le(archive, 28, 4), crc32(record.constData(), size_t(record.size())));
    // The header's LZMA coder: lc 3, lp 0, pb 2, a dictionary sized to the header.
    const int coder = record.indexOf(QByteArray::fromHex("23030101055D"));
    ASSERT_GT(coder, 0);
    // The searched pattern is six bytes long and the dictionary size follows it. Its last byte,
    // 5D, is 93 = (2 * 5 + 0) * 9 + 3 and packs the three settings named above.
    const uint64_t dictionary = le(record, coder + 6, 4);
    EXPECT_GE(dictionary, 4096u);
    EXPECT_LT(dictionary, 1u << 16);

    // Incompressible content is stored as it is; the XML text is not.
    EXPECT_TRUE(archive.contains(sampleEntries()[0].second));
    // The opening 200 bytes of the text would be found if the entry had been stored; compressed,
    // they no longer occur as they are.
    EXPECT_FALSE(archive.contains(xmlText().left(200)));
    // Limit 0 stores everything, the header is still compressed.
    const QByteArray stored = buildArchive(sampleEntries(), 0);
    EXPECT_TRUE(stored.contains(xmlText()));
}

TEST(SevenZipReader, ReadsBackWhatTheWriterWrote)
{
    // The limit decides how an entry is packed, never what comes back: 0 stores everything, and
    // values of 100 and above must work as well.
    for (uint32_t limit : {0u, 80u, 100u, 150u}) {
        QByteArray archive = buildArchive(sampleEntries(), limit);
        QBuffer buffer(&archive);
        bool ok = false;
        const auto read = readAll(&buffer, &ok);
        ASSERT_TRUE(ok) << limit;
        EXPECT_EQ(read, sampleEntries()) << limit;
        // The buffer was closed when it was handed over. The reader opened it and must close it
        // again when it is destroyed inside readAll.
        EXPECT_FALSE(buffer.isOpen());
    }

    QByteArray empty = buildArchive({});
    QBuffer buffer(&empty);
    SevenZipReader reader(&buffer);
    ASSERT_TRUE(reader.open());
    // The count starts at 99 so that the 0 below is known to have been written by entryCount.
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
    // The writer accepts two entries with the same name and keeps both; the lookups below depend
    // on their order.
    ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80}, path,
                                     {{QStringLiteral("a/B.xml"), xmlText()},
                                      {QStringLiteral("dup"), QByteArray("first")},
                                      {QStringLiteral("dup"), QByteArray("second")},
                                      {QStringLiteral("zero"), QByteArray()}}));
    SevenZipReader reader(path);
    // Closing a reader that was never opened reports failure; the matching close at the end of the
    // test succeeds.
    EXPECT_FALSE(reader.close());
    ASSERT_TRUE(reader.open());
    EXPECT_FALSE(reader.open()); // a second open fails and leaves the reader usable
    EXPECT_TRUE(reader.isOpen());

    unsigned index = 77;
    // Names are compared exactly, with case and without treating a backslash as a slash. A failed
    // lookup leaves the index alone, which the starting value 77 shows.
    EXPECT_FALSE(reader.findEntry(QStringLiteral("a/b.xml"), index));
    EXPECT_FALSE(reader.findEntry(QStringLiteral("a\\B.xml"), index));
    EXPECT_EQ(index, 77u);
    ASSERT_TRUE(reader.findEntry(QStringLiteral("dup"), index));
    // Of two equal names the first in container order is found; the second can be reached by its
    // index only.
    EXPECT_EQ(index, 1u);

    // Extraction appends to what the array already holds. The caller has to clear it when it wants
    // the entry alone.
    QByteArray data("existing:");
    ASSERT_TRUE(reader.extractEntry(index, data));
    EXPECT_EQ(data, "existing:first");
    ASSERT_TRUE(reader.findEntry(QStringLiteral("zero"), index));
    QByteArray nothing("x");
    // An entry without data is a success that adds nothing, not a failure.
    EXPECT_TRUE(reader.extractEntry(index, nothing));
    EXPECT_EQ(nothing, "x");
    QString name;
    // The four entries have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_FALSE(reader.entryName(4, name));
    EXPECT_TRUE(reader.close());
    EXPECT_FALSE(reader.isOpen());
}

TEST(SevenZipReader, DamagedEntryFailsAloneAndNonContainersFailToOpen)
{
    const QByteArray second = noise(4000, 9);
    QByteArray archive = buildArchive({{QStringLiteral("text.xml"), xmlText()}, {QStringLiteral("raw.bin"), second}});
    // The noise is stored as it is, so its place in the container can be found by a plain search.
    const int at = archive.indexOf(second);
    ASSERT_GT(at, 0);
    // XOR with a value other than zero is certain to change the byte, which writing a random value
    // would not be.
    archive[at + 100] = char(archive[at + 100] ^ 0x55);

    QBuffer buffer(&archive);
    buffer.open(QIODevice::ReadOnly); // an open device is used as it is
    SevenZipReader reader(&buffer);
    // The headers are intact, so the container opens; the damage is noticed when the entry itself
    // is read.
    ASSERT_TRUE(reader.open());
    QByteArray data("keep");
    EXPECT_FALSE(reader.extractEntry(1, data));
    EXPECT_EQ(data, "keep");
    QByteArray text;
    EXPECT_TRUE(reader.extractEntry(0, text));
    EXPECT_EQ(text, xmlText());
    reader.close();
    // Closing the reader closes the device even though the caller had opened it.
    EXPECT_FALSE(buffer.isOpen());

    // Starts with the PNG signature, so the container signature is missing from the first byte on.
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
        // The first entry has a harmless name. One bad name must refuse the whole container, not
        // just hide its own entry. The writer does not check names, which is what makes this test
        // possible.
        QByteArray archive = buildArchive({{QStringLiteral("fine"), QByteArray("1")}, {QString::fromUtf8(name), QByteArray("2")}});
        QBuffer buffer(&archive);
        // Starts as true, so that the expected false has to come from the failed open.
        bool ok = true;
        readAll(&buffer, &ok);
        EXPECT_FALSE(ok) << name;
    }
    // Two dots are refused only as a whole path component; as part of a longer name, like "..a" or
    // "b..", they are allowed, and so is a leading dot.
    for (const char* name : {"a", "a/b.c", "..a/b..", "dir/.hidden"})
        EXPECT_TRUE(SevenZipReader::isSafeEntryName(QString::fromUtf8(name))) << name;
}

TEST(SevenZipReader, DamagedContainersFailCleanlyAndNeverYieldWrongBytes)
{
    const QList<SevenZipNamedContent> entries = sampleEntries();
    const QByteArray original = buildArchive(entries);
    // The entries' packed streams come right after the start header.
    const int packedStart = 32;
    const int packedEnd = entriesEnd(original);
    ASSERT_GT(packedEnd, packedStart + 5000);
    // The fixed seed makes each trial repeatable, so the trial number in a failure message is
    // enough to find the same damage again.
    QRandomGenerator random(2024);
    // Both counters guard against an empty test: if each container were refused at open, the
    // checks inside the loop would never run.
    int opened = 0;
    int failedReads = 0;
    for (int trial = 0; trial < 500; ++trial) {
        QByteArray corrupt = original;
        switch (trial % 5) {
        // The upper bound of bounded() is excluded, so at least one byte is cut off; the result
        // may even be empty.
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
            // The order counts: the record's checksum is stored in bytes 28 to 31, inside the
            // range 12 to 31 that the start checksum covers, so it must be written first.
            const uint32_t recordCrc = crc32(corrupt.constData() + headerStart, size_t(headerSize));
            for (int i = 0; i < 4; ++i)
                corrupt[28 + i] = char(recordCrc >> (8 * i));
            const uint32_t startCrc = crc32(corrupt.constData() + 12, 20);
            for (int i = 0; i < 4; ++i)
                corrupt[8 + i] = char(startCrc >> (8 * i));
            break;
        }
        case 3: { // one flipped bit inside the packed entry data, headers intact
            const int at = packedStart + int(random.bounded(packedEnd - packedStart));
            // Flipping a bit changes the byte for certain, so each trial of this kind has real
            // damage in exactly one entry.
            corrupt[at] = char(corrupt.at(at) ^ char(1 << random.bounded(8)));
            break;
        }
        default: {
            const int at = int(random.bounded(corrupt.size()));
            corrupt[at] = char(corrupt.at(at) ^ char(1 << random.bounded(8)));
            break;
        }
        }
        SCOPED_TRACE(trial);
        QBuffer buffer(&corrupt);
        SevenZipReader reader(&buffer);
        if (!reader.open()) {
            // A refused container must give a reason, and the reader must close the buffer that it
            // opened itself.
            EXPECT_NE(reader.lastError(), SevenZipError::None);
            EXPECT_FALSE(buffer.isOpen());
            ASSERT_NE(trial % 5, 3) << "damaged entry data must not stop the container from opening";
            continue;
        }
        ++opened;
        unsigned count = 0;
        reader.entryCount(count);
        for (unsigned i = 0; i < count; ++i) {
            QString name;
            ASSERT_TRUE(reader.entryName(i, name));
            // The prefix shows two things at once: a failed read does not touch the array, and a
            // good read appends behind what is there.
            QByteArray data("prefix");
            if (!reader.extractEntry(i, data)) {
                ++failedReads;
                EXPECT_EQ(reader.lastError(), SevenZipError::Corrupt);
                EXPECT_EQ(data, "prefix") << "a failed read leaves the output as it was";
                continue;
            }
            // A read that succeeds gives exactly what was written under that name.
            const auto written = std::find_if(entries.begin(), entries.end(),
                                              [&](const SevenZipNamedContent& e) { return e.first == name; });
            ASSERT_NE(written, entries.end()) << name.toStdString();
            EXPECT_EQ(data, "prefix" + written->second) << name.toStdString();
        }
    }
    // Of the 500 trials 100 are of the kind that damages entry data, and each of those opens, so
    // 100 is the least the loop can count.
    EXPECT_GE(opened, 100) << "the entry-data damage always opens";
    EXPECT_GE(failedReads, 90) << "a flipped bit in entry data fails that entry's read";
}

TEST(SevenZipReader, RefusesContainersPastTheUnpackedTotalCap)
{
    // 300 KB on disk, eight entries of 256 MiB of zeros: 2 GiB once unpacked.
    const QString bomb = Tev::Test::dataPath(QStringLiteral("archive/zeros_2gib.7z"));
    // Makes sure the fixture is still the small file it is meant to be, since the test is about a
    // small file that unpacks to a huge size.
    ASSERT_LT(QFileInfo(bomb).size(), 400000);
    {
        CapturedLog log;
        SevenZipReader reader(bomb);
        EXPECT_FALSE(reader.open()) << "the default cap refuses it before decoding anything";
        EXPECT_EQ(reader.lastError(), SevenZipError::UnpackedTotalLimit);
        EXPECT_FALSE(reader.isOpen());
        // A reader that refused its container acts like an empty one: the count is set to 0 and
        // extraction fails without adding bytes.
        unsigned count = 7;
        reader.entryCount(count);
        EXPECT_EQ(count, 0u);
        QByteArray data;
        EXPECT_FALSE(reader.extractEntry(0, data));
        EXPECT_TRUE(data.isEmpty());
        // Checked after the calls on the refused reader as well, so the refusal logs one line and
        // the later failures add none.
        ASSERT_EQ(log.sink->lines().size(), 1);
        EXPECT_TRUE(log.sink->lines().first().contains(QLatin1String("zeros_2gib.7z")));
        EXPECT_TRUE(log.sink->lines().first().contains(QString::number(SevenZipReadOptions().maxUnpackedTotal)));
    }
    {
        // 3 GiB, above the 2 GiB that the entries need. The cast comes before the shift because 3
        // << 30 does not fit into an int.
        SevenZipReader reader(bomb, SevenZipReadOptions{uint64_t(3) << 30});
        ASSERT_TRUE(reader.open()) << "a raised cap lets the same container open";
        unsigned index = 0;
        ASSERT_TRUE(reader.findEntry(QStringLiteral("zeros3.bin"), index));
        QByteArray data;
        ASSERT_TRUE(reader.extractEntry(index, data));
        // Only one entry is extracted, 256 MiB; the cap concerns the total that the container
        // declares.
        EXPECT_EQ(data.size(), 256 << 20);
        EXPECT_EQ(data.count('\0'), data.size());
    }

    // The cap counts every entry and the compressed header together.
    const QList<SevenZipNamedContent> entries = {{QStringLiteral("a.bin"), QByteArray(600000, 'a')},
                                                 {QStringLiteral("b.bin"), QByteArray(600000, 'b')}};
    QByteArray archive = buildArchive(entries);
    struct Case {
        uint64_t cap;
        bool opens;
    };
    // 599999 is one byte short of a single entry. 1200000 is exactly both entries, so the unpacked
    // header tips it over. 1300000 leaves 100000 bytes for the header, which is plenty for two
    // names.
    for (const Case& c : {Case{599999, false}, Case{1200000, false}, Case{1300000, true}}) {
        SCOPED_TRACE(c.cap);
        QBuffer buffer(&archive);
        SevenZipReader reader(&buffer, SevenZipReadOptions{c.cap});
        ASSERT_EQ(reader.open(), c.opens);
        EXPECT_EQ(reader.lastError(), c.opens ? SevenZipError::None : SevenZipError::UnpackedTotalLimit);
        if (c.opens) {
            QByteArray data;
            EXPECT_TRUE(reader.extractEntry(1, data));
            EXPECT_EQ(data, entries[1].second);
        }
    }
}

TEST(SevenZipReader, LogsWhyItRefusesAContainer)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(source));
    QFile file(source + QStringLiteral("/a.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xmlText());
    file.close();

    // Each case is one container made by 7zz with the given switches, together with the error it
    // must cause and a piece of text that the logged reason must contain.
    struct Case {
        const char* name;
        QStringList arguments;
        SevenZipError error;
        const char* reasonPart;
    };
    const QList<Case> cases = {
        {"encrypted.7z", {QStringLiteral("-pSecret")}, SevenZipError::Encrypted, "06F10701"},
        {"hidden.7z", {QStringLiteral("-pSecret"), QStringLiteral("-mhe=on")}, SevenZipError::Encrypted, "encrypted"},
        {"bzip2.7z", {QStringLiteral("-m0=BZip2")}, SevenZipError::UnsupportedMethod, "method id 040202"},
        {"ppmd.7z", {QStringLiteral("-m0=PPMd")}, SevenZipError::UnsupportedMethod, "method id 030401"},
        {"chain.7z", {QStringLiteral("-m0=Delta:4"), QStringLiteral("-m1=LZMA")}, SevenZipError::UnsupportedMethod,
         "chain of coders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = dir.filePath(QString::fromLatin1(c.name));
        QByteArray output;
        // The switches stand between the command and the archive name. The file argument is
        // relative to the source folder, so no temporary path gets into the container.
        ASSERT_EQ(run7zz(QStringList{QStringLiteral("a")} + c.arguments + QStringList{archive, QStringLiteral("a.xml")},
                         source, &output),
                  0)
            << output.toStdString();
        CapturedLog log;
        SevenZipReader reader(archive);
        EXPECT_FALSE(reader.open());
        EXPECT_EQ(reader.lastError(), c.error);
        // One refusal gives one line, and the line names the archive, so a user with many packages
        // can tell which one was refused.
        ASSERT_EQ(log.sink->lines().size(), 1);
        const QString line = log.sink->lines().first();
        EXPECT_TRUE(line.contains(archive)) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(c.reasonPart))) << line.toStdString();
    }

    // Refusals that are not about coders are logged too.
    QByteArray unsafe = buildArchive({{QStringLiteral("../up.txt"), QByteArray("x")}});
    QByteArray png = QByteArray::fromHex("89504E470D0A1A0A") + noise(200, 4);
    // The pairs hold pointers because QBuffer works on the array it is given. The first container
    // is well formed and fails for its entry name, the second is no container at all.
    for (auto [bytes, error] : {std::pair{&unsafe, SevenZipError::UnsafeName}, {&png, SevenZipError::Malformed}}) {
        CapturedLog log;
        QBuffer buffer(bytes);
        SevenZipReader reader(&buffer);
        EXPECT_FALSE(reader.open());
        EXPECT_EQ(reader.lastError(), error);
        EXPECT_EQ(log.sink->lines().size(), 1);
    }
    // The delegates of the loop above ended with their iterations, so this one starts empty and
    // sees the missing file alone.
    CapturedLog log;
    SevenZipReader missing(dir.filePath(QStringLiteral("missing.7z")));
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.lastError(), SevenZipError::Unreadable);
    ASSERT_EQ(log.sink->lines().size(), 1);
    EXPECT_TRUE(log.sink->lines().first().contains(QLatin1String("missing.7z")));
}

TEST(SevenZipInterchange, OurContainerPassesTheReferenceTool)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ours.7z"));
    ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80}, path, sampleEntries()));
    QByteArray output;
    // The t command makes 7zz decode each entry and compare its checksum, which tests the
    // container independently of our reader.
    ASSERT_EQ(run7zz({QStringLiteral("t"), path}, dir.path(), &output), 0) << output.toStdString();
    // Each entry's dictionary is sized to the entry: the 7 KB text gets 8 KiB, not 16 MiB.
    ASSERT_EQ(run7zz({QStringLiteral("l"), QStringLiteral("-slt"), path}, dir.path(), &output), 0);
    const int xmlAt = output.indexOf("Path = assemblies/content/0000/material.xml");
    ASSERT_GE(xmlAt, 0) << output.toStdString();
    const int nextPath = output.indexOf("Path = ", xmlAt + 1);
    // 7zz prints a dictionary as a power of two: 13 is 8192 bytes, the next size above the text of
    // about 6900 bytes, and 24 would be 16 MiB.
    EXPECT_TRUE(output.mid(xmlAt, nextPath - xmlAt).contains("Method = LZMA:13")) << output.toStdString();
    EXPECT_FALSE(output.contains("LZMA:24")) << output.toStdString();
    // Extracting to disk also tests the stored names: folders must be created and the name outside
    // ASCII must come out unchanged.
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
    // A nested name outside ASCII, an empty file, bytes that do not compress and a long run of
    // zeros that compresses extremely well.
    const QList<SevenZipNamedContent> files = {
        {QStringLiteral("sub/deeper/ürün.xml"), xmlText()},
        {QStringLiteral("sub/empty.bin"), QByteArray()},
        {QStringLiteral("noise.bin"), noise(70000, 5)},
        {QStringLiteral("zeros.bin"), QByteArray(300000, '\0')},
    };
    for (const SevenZipNamedContent& file : files) {
        // The file is closed and flushed by its destructor at the end of each round, before 7zz
        // reads the folder.
        QFile f(QDir(source).filePath(file.first));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.second);
    }
    for (const char* method : {"-m0=LZMA", "-m0=Copy", "-m0=LZMA2"}) {
        // Dropping the four characters "-m0=" leaves the method name, so the containers are
        // theirsLZMA.7z, theirsCopy.7z and theirsLZMA2.7z.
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
        // Directories are directories; an empty file is a file.
        for (const char* name : {"sub", "sub/deeper"}) {
            unsigned index = 0;
            ASSERT_TRUE(reader.findEntry(QString::fromLatin1(name), index)) << method << " " << name;
            // Starts with the opposite of the expected answer, as does the variable in the loop
            // over the files below, so a call that sets nothing cannot pass.
            bool directory = false;
            ASSERT_TRUE(reader.entryIsDirectory(index, directory));
            EXPECT_TRUE(directory) << method << " " << name;
            QByteArray data("keep");
            // Neither a directory nor an empty file has data, but they are not treated alike: the
            // file extracts to nothing, the directory fails with an error of its own.
            EXPECT_FALSE(reader.extractEntry(index, data)) << method << " " << name;
            EXPECT_EQ(reader.lastError(), SevenZipError::Directory);
            EXPECT_EQ(data, "keep");
        }
        for (const SevenZipNamedContent& file : files) {
            unsigned index = 0;
            bool directory = true;
            ASSERT_TRUE(reader.findEntry(file.first, index));
            ASSERT_TRUE(reader.entryIsDirectory(index, directory));
            EXPECT_FALSE(directory) << method << " " << file.first.toStdString();
        }
    }
}

namespace {

// Counts the bytes that a reader pulls from its file.
class CountingFile : public QIODevice {
public:
    explicit CountingFile(const QString& path)
        : m_file(path)
    {
    }
    // Both the inner file and this device need to be open: QIODevice refuses to read through a
    // device whose own mode was not set.
    bool open(OpenMode mode) override { return m_file.open(mode) && QIODevice::open(mode); }
    void close() override
    {
        m_file.close();
        QIODevice::close();
    }
    qint64 size() const override { return m_file.size(); }
    // The base class must move as well, since it keeps a position and a read buffer of its own;
    // moving the file alone would return stale bytes.
    bool seek(qint64 position) override { return QIODevice::seek(position) && m_file.seek(position); }
    qint64 bytesRead() const { return m_read; }

protected:
    // QIODevice calls this to fill its buffer, so the count is what was fetched from the file,
    // which can be more than the reader asked for.
    qint64 readData(char* data, qint64 size) override
    {
        const qint64 got = m_file.read(data, size);
        // A failed read returns -1 and must not lower the count.
        if (got > 0)
            m_read += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_read = 0;
};

// Text-like data of many words: compresses a few times, unlike noise.
QByteArray wordText(int size, quint32 seed)
{
    static const char* words[] = {"albedo ", "normal ", "roughness ", "metal ", "height ", "<node id=\"", "\"/>\n",
                                  "0.25 ", "1.0 ", "sample ", "graph ", "output "};
    QRandomGenerator random(seed);
    QByteArray text;
    // The last word may run past the requested size by a few characters, so 16 spare bytes avoid a
    // reallocation before the text is cut to length.
    text.reserve(size + 16);
    while (text.size() < size)
        text += words[random.bounded(int(sizeof words / sizeof *words))];
    text.truncate(size);
    return text;
}

// The path is initialised from the temporary folder, so that member has to be declared first. The
// constructor then writes the files and packs them with 7zz.
struct SolidArchive {
    QTemporaryDir dir;
    QList<SevenZipNamedContent> files;
    QString path = dir.filePath(QStringLiteral("solid.7z"));

    SolidArchive()
    {
        const QString source = dir.filePath(QStringLiteral("src"));
        QDir().mkpath(source + QStringLiteral("/textures"));
        // Element 0 is a_first.xml, so the file textures/tNN.txt is element NN + 1. It is also the
        // first one named to 7zz and so comes early in the solid folder.
        files.append({QStringLiteral("a_first.xml"), xmlText()});
        for (int i = 0; i < 40; ++i)
            files.append({QStringLiteral("textures/t%1.txt").arg(i, 2, 10, QLatin1Char('0')), wordText(120000, quint32(i))});
        for (const SevenZipNamedContent& file : files) {
            QFile f(QDir(source).filePath(file.first));
            // The ASSERT macros return from the function and cannot be used in a constructor, so
            // failures are recorded without stopping.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file.second);
        }
        QByteArray output;
        // The tool's defaults: LZMA2, one solid folder.
        EXPECT_EQ(run7zz({QStringLiteral("a"), path, QStringLiteral("a_first.xml"), QStringLiteral("textures")}, source,
                         &output),
                  0)
            << output.toStdString();
    }
};

} // namespace

TEST(SevenZipReader, SolidFolderIsDecodedOnceInOrderAndNeverPastAnEntry)
{
    SolidArchive solid;
    const qint64 fileSize = QFileInfo(solid.path).size();
    ASSERT_GT(fileSize, 200000) << "the packed folder is large against one decoder read";

    // In order, every entry once: the packed folder is read once, not per entry.
    CountingFile all(solid.path);
    SevenZipReader reader(&all, SevenZipReadOptions::onDemand());
    ASSERT_TRUE(reader.open());
    unsigned count = 0;
    reader.entryCount(count);
    // Taken after the open, so that the bytes read for the headers do not count towards the
    // extraction.
    const qint64 afterOpen = all.bytesRead();
    unsigned files = 0;
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        bool directory = false;
        ASSERT_TRUE(reader.entryName(i, name));
        ASSERT_TRUE(reader.entryIsDirectory(i, directory));
        // The textures folder is an entry of its own without contents; extracting it would fail.
        if (directory)
            continue;
        QByteArray data;
        ASSERT_TRUE(reader.extractEntry(i, data)) << name.toStdString();
        const auto written = std::find_if(solid.files.begin(), solid.files.end(),
                                          [&](const SevenZipNamedContent& e) { return e.first == name; });
        ASSERT_NE(written, solid.files.end()) << name.toStdString();
        EXPECT_EQ(data, written->second) << name.toStdString();
        ++files;
    }
    EXPECT_EQ(files, unsigned(solid.files.size()));
    // The 41 files unpack to about 4.8 MB. Starting the folder again for each of them would read
    // its packed bytes many times over, far beyond the size of the file.
    EXPECT_LE(all.bytesRead() - afterOpen, fileSize);

    // Going back restarts the folder and still gives the right bytes.
    unsigned first = 0;
    ASSERT_TRUE(reader.findEntry(QStringLiteral("a_first.xml"), first));
    QByteArray again;
    // The decoder now stands behind the last entry and cannot step back, so the first entry is
    // reached by decoding from the start again.
    ASSERT_TRUE(reader.extractEntry(first, again));
    EXPECT_EQ(again, xmlText());
    reader.close();

    // One entry alone reads little more than the packed bytes in front of it.
    CountingFile one(solid.path);
    // A new reader on a new file, so nothing has been decoded yet and the counted bytes belong to
    // this one entry.
    SevenZipReader single(&one, SevenZipReadOptions::onDemand());
    ASSERT_TRUE(single.open());
    const qint64 headerBytes = one.bytesRead();
    ASSERT_TRUE(single.findEntry(QStringLiteral("a_first.xml"), first));
    QByteArray data;
    ASSERT_TRUE(single.extractEntry(first, data));
    EXPECT_EQ(data, xmlText());
    // The entry is first in the folder, so decoding should stop soon after it. A third of the file
    // leaves room for read-ahead but not for decoding everything.
    EXPECT_LT(one.bytesRead() - headerBytes, fileSize / 3);
}

TEST(SevenZipReader, DamageBehindAnEntryOfASolidFolderDoesNotFailIt)
{
    SolidArchive solid;
    QFile file(solid.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray archive = file.readAll();
    // The packed folder runs from the start header to the packed header.
    const int packedEnd = int(32 + le(archive, 12, 8));
    ASSERT_GT(packedEnd, 100000);
    // Close to the end of the packed data, so the damage falls into the last file and everything
    // in front of it still decodes.
    const int at = packedEnd - 2000;
    archive[at] = char(archive.at(at) ^ 0x5A);

    QBuffer buffer(&archive);
    SevenZipReader reader(&buffer);
    ASSERT_TRUE(reader.open());
    unsigned index = 0;
    ASSERT_TRUE(reader.findEntry(QStringLiteral("a_first.xml"), index));
    QByteArray data;
    // Works because decoding stops at the end of the entry; a reader that unpacked the whole
    // folder first would meet the damage here.
    ASSERT_TRUE(reader.extractEntry(index, data));
    EXPECT_EQ(data, xmlText());
    ASSERT_TRUE(reader.findEntry(QStringLiteral("textures/t39.txt"), index));
    // The array still holds the first entry, and extraction appends, so it is emptied to make the
    // check after the failure meaningful.
    data.clear();
    EXPECT_FALSE(reader.extractEntry(index, data));
    EXPECT_EQ(reader.lastError(), SevenZipError::Corrupt);
    EXPECT_TRUE(data.isEmpty());
    // The reader recovers: an earlier entry reads again from the folder start.
    ASSERT_TRUE(reader.findEntry(QStringLiteral("textures/t01.txt"), index));
    ASSERT_TRUE(reader.extractEntry(index, data));
    // Element 0 is a_first.xml and t00 is element 1, so t01 is element 2.
    EXPECT_EQ(data, solid.files[2].second);
}

TEST(SevenZipReader, ThreadsShareOneReader)
{
    SolidArchive solid;
    SevenZipReader reader(solid.path);
    ASSERT_TRUE(reader.open());
    std::vector<std::thread> threads;
    // Results are counted in atomics and checked on the main thread, which keeps the assertions
    // out of the workers.
    std::atomic<int> mismatches{0}, extracted{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop goes on changing its variable
        // while the threads run.
        threads.emplace_back([&, t] {
            // Each thread walks the files in its own order, so the shared
            // decoder keeps being moved back and forth.
            for (int k = 0; k < solid.files.size(); ++k) {
                // Thread t starts at 7t and moves by t + 1: thread 1 takes 7, 9, 11 and so on.
                // There are 41 files, a prime number, so steps of 1 to 4 reach each file exactly
                // once.
                const SevenZipNamedContent& file = solid.files[(k * (t + 1) + t * 7) % solid.files.size()];
                unsigned index = 0;
                QByteArray data;
                if (!reader.findEntry(file.first, index) || !reader.extractEntry(index, data) || data != file.second)
                    ++mismatches;
                ++extracted;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Four threads times 41 files is 164; the total shows that no thread ended early, which a
    // mismatch count of 0 alone would not.
    EXPECT_EQ(extracted.load(), 4 * solid.files.size());
}

TEST(SevenZipWriter, StreamsEntriesToTheDeviceAndThreadsChangeNoByte)
{
    // A seekable device that remembers its largest single write.
    class RecordingBuffer : public QBuffer {
    public:
        qint64 largestWrite = 0;

    protected:
        qint64 writeData(const char* data, qint64 size) override
        {
            // Recorded before the data is passed on, so it is the size of a single write as the
            // writer issued it.
            largestWrite = std::max(largestWrite, size);
            return QBuffer::writeData(data, size);
        }
    };
    QList<SevenZipNamedContent> entries;
    // Four entries of 150000 random bytes and eight of 300000 bytes of text, so stored and
    // compressed entries alternate while several threads finish in varying order.
    for (int i = 0; i < 12; ++i)
        entries.append({QStringLiteral("data/%1.bin").arg(i), i % 3 == 0 ? noise(150000, quint32(i)) : wordText(300000, quint32(i))});
    entries.append({QStringLiteral("data/empty"), QByteArray()});

    QByteArray reference;
    for (uint32_t threads : {1u, 3u, 8u, 0u}) {
        SCOPED_TRACE(threads);
        RecordingBuffer device;
        device.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80, threads}, &device, entries));
        QByteArray archive = device.data();
        // A stored noise entry is the largest piece allowed. The four of them alone make 600000
        // bytes, so a container collected in memory and written at once would exceed the limit.
        EXPECT_LE(device.largestWrite, 150000) << "the container goes out entry by entry";
        // Only the file times (inside the compressed header, whose packed size
        // can then differ by a byte or two) may differ between runs; the packed
        // streams are the same whatever the thread count.
        if (reference.isEmpty())
            reference = archive;
        const int packedEnd = entriesEnd(archive);
        EXPECT_EQ(packedEnd, entriesEnd(reference));
        // The comparison starts at byte 32, since the start header holds the checksum of the
        // record at the end and changes along with the file times.
        EXPECT_EQ(archive.mid(32, packedEnd - 32), reference.mid(32, packedEnd - 32));
        QBuffer readBack(&archive);
        bool ok = false;
        EXPECT_EQ(readAll(&readBack, &ok), entries);
        EXPECT_TRUE(ok);
    }

    // A device that cannot seek back gets the same container in one write.
    class SequentialSink : public QIODevice {
    public:
        QByteArray bytes;
        int writes = 0;
        SequentialSink() { open(QIODevice::WriteOnly); }
        // The start header comes first but describes the record at the end, so a writer has to go
        // back to fill it in. On a sequential device it cannot, and must build the container
        // completely before writing.
        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 size) override
        {
            ++writes;
            bytes.append(data, int(size));
            return size;
        }
    } sequential;
    ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80, 4}, &sequential, entries));
    // Counts calls, not bytes: one call shows that the finished container was handed over as a
    // whole.
    EXPECT_EQ(sequential.writes, 1);
    QBuffer readBack(&sequential.bytes);
    EXPECT_EQ(readAll(&readBack), entries);
}

TEST(SevenZipWriter, ReportsFailedWritesAndKeepsTheOldFile)
{
    // A device that accepts only part of what it is given.
    class ShortDevice : public QIODevice {
    public:
        ShortDevice() { open(QIODevice::WriteOnly); }

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        // Reports a short count instead of an error, so the writer has to compare the number of
        // bytes written, not just look for -1.
        qint64 writeData(const char*, qint64 size) override { return size / 2; }
    } shortDevice;
    EXPECT_FALSE(writeSevenZipArchive(SevenZipWriteOptions{80}, &shortDevice, sampleEntries()));

    QTemporaryDir dir;
    // The folder does not exist, and the writer is expected to fail without creating it.
    const QString blocked = dir.filePath(QStringLiteral("missing/folder/a.vgrar"));
    EXPECT_FALSE(writeSevenZipArchive(SevenZipWriteOptions{80}, blocked, sampleEntries()));
    EXPECT_FALSE(QFile::exists(blocked));

    // A write that dies half-way through (here: the file size limit of the
    // process) leaves the previous archive exactly as it was.
    const QString path = dir.filePath(QStringLiteral("package.vgrar"));
    ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80}, path, {{QStringLiteral("old.xml"), xmlText()}}));
    QFile oldFile(path);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = oldFile.readAll();
    oldFile.close();
    // Random bytes are stored as they are, so this container is certain to pass the limit of
    // 100000 bytes set below.
    const QList<SevenZipNamedContent> larger = {{QStringLiteral("noise.bin"), noise(400000, 3)}};

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked later: a fatal failure at this point would return with the
    // limit still in force for all tests that follow.
    const bool written = writeSevenZipArchive(SevenZipWriteOptions{80}, path, larger);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldFile.readAll(), oldBytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("package.vgrar")})
        << "no partial temporary file is left behind";
    SevenZipReader reader(path);
    ASSERT_TRUE(reader.open());
    unsigned index = 0;
    EXPECT_TRUE(reader.findEntry(QStringLiteral("old.xml"), index));
}

namespace {

// Bytes of a small alphabet: LZMA gets them to about half, so that a stream
// held whole would show in the memory peak.
QByteArray halfCompressible(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    // Sixteen letters carry 4 bits of information in each 8-bit byte, which is why about half the
    // size is the best that can be reached.
    for (char& c : bytes)
        c = char('a' + random.bounded(16));
    return bytes;
}

// The ASSERT macros only leave this function. The caller goes on and fails later, when it needs
// the file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Takes a field of the Linux status file with its colon, such as "VmRSS:". The line "VmRSS:
// 20480 kB" is trimmed, cut at the first space and divided by 1024 to give 20. A missing file or
// field gives -1.
double residentMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Holds the same entries twice, as bytes in memory and as files on disk, in the same order, so the
// two ways of writing can be compared.
struct FileTree {
    QTemporaryDir dir;
    QList<SevenZipNamedContent> contents;
    QList<SevenZipFileEntry> files;

    FileTree()
    {
        // Past one piece and one flush: a kept stream that goes out in pieces,
        // and incompressible bytes whose stream is given up after some of it
        // went out, then stored over it.
        contents = {{QStringLiteral("a/graph.xml"), xmlText()},
                    {QStringLiteral("a/empty"), QByteArray()},
                    {QStringLiteral("b/words.txt"), wordText(3500000, 4)},
                    {QStringLiteral("b/noise.png"), noise(2600000, 5)},
                    {QStringLiteral("c/Grüße.bin"), noise(3000, 6)},
                    {QStringLiteral("c/half.bin"), halfCompressible(1500000, 7)}};
        for (const SevenZipNamedContent& entry : contents) {
            // The sources go into a folder of their own, which keeps the top folder free for the
            // archives; one test lists it to look for leftovers.
            const QString path = dir.filePath(QStringLiteral("src/") + entry.first);
            writeFile(path, entry.second);
            files.append({entry.first, path});
        }
    }
};

} // namespace

// Files on disk are packed as their contents would be from memory: the same
// packed streams whatever the thread count, readable by us and by 7zz.
TEST(SevenZipWriterFiles, FilesPackLikeTheirContentsAndPassTheReferenceTool)
{
    FileTree tree;
    QBuffer fromMemory;
    // The container written from memory with one thread is the standard that the file-based ones
    // are measured against.
    fromMemory.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeSevenZipArchive(SevenZipWriteOptions{80, 1}, &fromMemory, tree.contents));
    const QByteArray reference = fromMemory.data();

    for (uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const QString path = tree.dir.filePath(QStringLiteral("files%1.7z").arg(threads));
        // The output for an unreadable path must stay as it is on success, so it starts with a
        // text that the writer would not produce.
        QString unreadable = QStringLiteral("untouched");
        ASSERT_TRUE(writeSevenZipArchiveFromFiles(SevenZipWriteOptions{80, threads}, path, tree.files, &unreadable));
        EXPECT_EQ(unreadable, QStringLiteral("untouched"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray archive = file.readAll();
        const int packedEnd = entriesEnd(archive);
        ASSERT_EQ(packedEnd, entriesEnd(reference));
        // Only the packed streams are compared; the header holds the file times, which differ
        // between the two containers.
        EXPECT_EQ(archive.mid(32, packedEnd - 32), reference.mid(32, packedEnd - 32));
        QBuffer readBack(&archive);
        EXPECT_EQ(readAll(&readBack), tree.contents);

        QByteArray output;
        ASSERT_EQ(run7zz({QStringLiteral("t"), path}, tree.dir.path(), &output), 0) << output.toStdString();
        ASSERT_EQ(run7zz({QStringLiteral("l"), QStringLiteral("-slt"), path}, tree.dir.path(), &output), 0);
        const int noiseAt = output.indexOf("Path = b/noise.png");
        ASSERT_GE(noiseAt, 0);
        // The text is cut at the next path, so the method found belongs to this entry. Copy shows
        // that the compressed attempt was dropped for the plain bytes.
        EXPECT_TRUE(output.mid(noiseAt, output.indexOf("Path = ", noiseAt + 1) - noiseAt).contains("Method = Copy"));
    }

    // Storing everything reads each file once, straight through.
    const QString stored = tree.dir.filePath(QStringLiteral("stored.7z"));
    // With the limit 0 the file of 3.5 million bytes goes into the container as it is, and
    // extraction must give it back complete.
    ASSERT_TRUE(writeSevenZipArchiveFromFiles(SevenZipWriteOptions{0, 1}, stored, tree.files));
    SevenZipReader reader(stored);
    ASSERT_TRUE(reader.open());
    QByteArray words;
    unsigned index = 0;
    ASSERT_TRUE(reader.findEntry(QStringLiteral("b/words.txt"), index));
    ASSERT_TRUE(reader.extractEntry(index, words));
    EXPECT_EQ(words, tree.contents.at(2).second);
}

// A missing file, a folder or a pipe among the files fails the container
// without blocking, names the file and leaves the old archive as it was.
TEST(SevenZipWriterFiles, UnreadableFilesFailTheArchiveAndAreNamed)
{
    FileTree tree;
    const QString path = tree.dir.filePath(QStringLiteral("package.7z"));
    ASSERT_TRUE(writeSevenZipArchiveFromFiles(SevenZipWriteOptions{80, 1}, path, tree.files));
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = before.readAll();
    before.close();

    const QString pipe = tree.dir.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString bad[] = {tree.dir.filePath(QStringLiteral("missing.bin")), tree.dir.filePath(QStringLiteral("src/a")),
                           pipe};
    for (const QString& unreadablePath : bad) {
        for (uint32_t threads : {1u, 3u}) {
            QList<SevenZipFileEntry> files = tree.files;
            // Inserted as the second entry, with readable files on both sides, so the failure
            // happens when packing has already begun and other entries are still waiting.
            files.insert(1, {QStringLiteral("bad"), unreadablePath});
            QString unreadable;
            EXPECT_FALSE(writeSevenZipArchiveFromFiles(SevenZipWriteOptions{80, threads}, path, files, &unreadable));
            // The path on disk is reported, not the entry name "bad", so the user learns which
            // file to look at.
            EXPECT_EQ(unreadable, unreadablePath);
            QFile after(path);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), oldBytes);
        }
    }
    // QDir::System is needed for the listing to show the pipe. Apart from it only the old archive
    // may be there, which shows that no temporary file stayed behind.
    EXPECT_EQ(QDir(tree.dir.path()).entryList(QDir::Files | QDir::System),
              (QStringList{QStringLiteral("package.7z"), QStringLiteral("pipe")}));
}

// Packing files holds neither a file nor its whole stream: the peak grows by
// the encoder's tables and a few pieces, not by the 18 MiB of input.
TEST(SevenZipWriterFiles, MemoryStaysWithTheEncoderNotTheFiles)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("big.bin"));
    writeFile(source, halfCompressible(12 << 20, 9));
    const QString noiseSource = dir.filePath(QStringLiteral("noise.bin"));
    writeFile(noiseSource, noise(6 << 20, 10));
    // Smaller entries first, each with a dictionary of its own size: their
    // tables and streams must be gone, not kept beside the big entry's.
    QList<SevenZipFileEntry> files;
    for (int i = 0; i < 200; ++i) {
        const QString path = dir.filePath(QStringLiteral("small/%1.txt").arg(i));
        writeFile(path, wordText(20000, quint32(i)));
        files.append({QStringLiteral("small/%1.txt").arg(i), path});
    }
    // Two more sizes between the small files and the 12 MiB one, in falling order, so the encoder
    // has to change its dictionary in both directions.
    for (int megabytes : {5, 2}) {
        const QString path = dir.filePath(QStringLiteral("small%1.bin").arg(megabytes));
        writeFile(path, halfCompressible(megabytes << 20, quint32(megabytes)));
        files.append({QFileInfo(path).fileName(), path});
    }
    files.append({QStringLiteral("big.bin"), source});
    files.append({QStringLiteral("noise.bin"), noiseSource});
    LzmaEncoderSettings settings = sevenZipLzmaSettings();
    // The largest entry decides the memory needed, so the allowance is worked out for a dictionary
    // fitted to its 12 MiB.
    settings.dictionarySize = lzmaDictionaryFor(12 << 20, settings.dictionarySize);
    const double encoderMiB = double(lzmaEncoderMemory(settings)) / (1 << 20);
    ASSERT_GT(encoderMiB, 0);

    // Storing needs no encoder tables and gets a flat 8 MiB. Compressing may use the tables of one
    // encoder and 4 MiB more, far less than the largest file's 12 MiB on top of the tables.
    struct Case {
        uint32_t percent;
        double allowedMiB;
    };
    for (const Case& c : {Case{0, 8.0}, Case{80, encoderMiB + 4.0}}) {
        SCOPED_TRACE(c.percent);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
        // On Linux, writing 5 to this file resets the peak resident size to the current one.
        // Without it the peak could stem from an earlier test or from the inputs generated above.
        ASSERT_EQ(clear.write("5"), 1);
        clear.close();
        const double start = residentMiB("VmRSS:");
        // A single thread, because each further one could bring an encoder with tables of its own
        // and the allowance covers just one.
        ASSERT_TRUE(writeSevenZipArchiveFromFiles(SevenZipWriteOptions{c.percent, 1},
                                                  dir.filePath(QStringLiteral("out.7z")), files));
        // The peak since the reset minus the size before the call: memory that was taken and given
        // back during the write still counts.
        EXPECT_LT(residentMiB("VmHWM:") - start, c.allowedMiB);
    }
    // Both cases write to the same path, so this reads the compressed container of the second one
    // and shows that the low memory use did not cost any data of the big entry.
    SevenZipReader reader(dir.filePath(QStringLiteral("out.7z")));
    ASSERT_TRUE(reader.open());
    QByteArray data;
    unsigned big = 0;
    ASSERT_TRUE(reader.findEntry(QStringLiteral("big.bin"), big));
    ASSERT_TRUE(reader.extractEntry(big, data));
    EXPECT_EQ(data.size(), 12 << 20);
}
