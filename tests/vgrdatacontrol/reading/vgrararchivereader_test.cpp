// The cooked archive listing: folders of a 7z container written by our writer,
// the assemblies each folder yields, and the assembly-to-description check.
#include "archive/SevenZipWriter.h"
#include "vgrdatacontrol/reading/VGRARArchiveReader.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <random>

#include <gtest/gtest.h>

using namespace Tev::VGRDataControl;
using Documents = QList<QPair<QString, std::shared_ptr<VGRASMDocument>>>;

namespace {

// Builds the smallest assembly these tests need: the magic at offset 0 and the uid at offsets 12
// to 15, lowest byte first. For 4242, which is 0x1092, these bytes are 92 10 00 00 in hexadecimal.
// Shifting instead of copying the integer makes them the same on any host.
QByteArray assemblyBytes(uint32_t uid, const char* magic = "VGAM")
{
    QByteArray bytes(28, '\0');
    memcpy(bytes.data(), magic, 4);
    for (int i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<char>((uid >> (8 * i)) & 0xFF);
    return bytes;
}

// The uid comes as text so that a test can also write forms that are no plain decimal number, such
// as 0x1a.
QByteArray description(const QString& asmUid)
{
    return QStringLiteral("<?xml version=\"1.0\"?><vgrdescription asmuid=\"%1\"><graphs/></vgrdescription>")
        .arg(asmUid)
        .toUtf8();
}

// A function that returns a value cannot use the ASSERT macros, so a failed write is recorded and
// the test goes on with whatever the buffer holds.
QByteArray archive(const QList<Tev::Archive::SevenZipNamedContent>& entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions{}, &buffer, entries));
    return buffer.data();
}

// Keeps the order of the listing, which the tests compare as well.
QStringList names(const Documents& documents)
{
    QStringList result;
    for (const auto& document : documents)
        result << document.first;
    return result;
}

} // namespace

TEST(VGRARArchiveReader, ListsFoldersAndYieldsTheirAssemblies)
{
    const QString a = QStringLiteral("assemblies/content/");
    // Three folders come out of these entries: 0000, 0003 and 07. The loose file has no folder of
    // its own, ab is not a number and the capital in Assemblies does not match. The names 07 and 7
    // are the same number, so they make one folder under the spelling met first.
    const QList<Tev::Archive::SevenZipNamedContent> entries = {
        {a + "0000/material.vgrasm", assemblyBytes(4242)},
        {a + "0000/material.xml", description("4242")},
        {a + "0000/SHOUT.VGRASM", assemblyBytes(4242)}, // wrong letter case: no assembly
        {a + "0000/SHOUT.xml", description("4242")},
        {a + "readme.txt", "loose file"},
        {"authoring/content/0003/notes.txt", "only authored"},
        {a + "07/x.txt", "first spelling"},
        {a + "7/y.txt", "same folder, second spelling"},
        {a + "ab/z.txt", "not a number"},
        {"Assemblies/content/0009/m.vgrasm", assemblyBytes(1)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cooked.vgrar");
    ASSERT_TRUE(Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions{}, path, entries));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    VGRARArchiveReader reader(&file);
    EXPECT_EQ(reader.fileInfo().absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    ASSERT_TRUE(reader.open());
    ASSERT_EQ(reader.assemblyFolderCount(), 3);
    EXPECT_EQ(reader.assemblyFolder(0).uid(), "0000");
    EXPECT_EQ(reader.assemblyFolder(1).uid(), "0003");
    EXPECT_EQ(reader.assemblyFolder(2).uid(), "07");

    Documents documents;
    ASSERT_TRUE(reader.assemblyFolder(0).documents(documents));
    // SHOUT is passed over without failing the folder. The assertion also guards the access to
    // element 0 below.
    ASSERT_EQ(names(documents), QStringList{a + "0000/material.vgrasm"});
    EXPECT_EQ(documents[0].second->data, assemblyBytes(4242));
    EXPECT_EQ(documents[0].second->description.documentElement().attribute("asmuid"), "4242");

    Documents authoredOnly;
    // A folder known only from the authoring side has no assemblies, which counts as success with
    // an empty list.
    EXPECT_TRUE(reader.assemblyFolder(1).documents(authoredOnly));
    EXPECT_TRUE(authoredOnly.isEmpty());
    reader.close();
    // Closing drops the folders, so they have to be read before it.
    EXPECT_EQ(reader.assemblyFolderCount(), 0);
    EXPECT_EQ(documents[0].second->data, assemblyBytes(4242)); // documents outlive the reader's folders

    const QString sevenZip = QStandardPaths::findExecutable("7zz");
    ASSERT_FALSE(sevenZip.isEmpty()) << "7zz of the 7zip package is needed to check the container independently";
    QProcess process;
    // The command t makes the tool test the archive's integrity, so the writer is not judged by
    // our own reader alone.
    process.start(sevenZip, {"t", path});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
}

TEST(VGRARArchiveReader, AssemblyWithoutDescriptionStopsTheFolder)
{
    const QString f = QStringLiteral("assemblies/content/0001/");
    const Tev::Archive::SevenZipNamedContent aAsm{f + "a.vgrasm", assemblyBytes(5)};
    const Tev::Archive::SevenZipNamedContent aXml{f + "a.xml", description("5")};
    const Tev::Archive::SevenZipNamedContent bAsm{f + "b.vgrasm", assemblyBytes(5)};
    const Tev::Archive::SevenZipNamedContent cAsm{f + "c.vgrasm", assemblyBytes(5)};
    const Tev::Archive::SevenZipNamedContent cXml{f + "c.xml", description("5")};
    // b has no description, and the folder ends there with false, keeping what came before it. In
    // the first case c is therefore never reached although it is complete. The second case lists c
    // before a, showing that the archive's order counts and not the alphabet.
    const struct {
        const char* name;
        QList<Tev::Archive::SevenZipNamedContent> entries;
        QStringList expected;
    } cases[] = {
        {"a b c", {aAsm, aXml, bAsm, cAsm, cXml}, {f + "a.vgrasm"}},
        {"c a b", {cAsm, cXml, aAsm, aXml, bAsm}, {f + "c.vgrasm", f + "a.vgrasm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buffer;
        buffer.setData(archive(c.entries));
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        VGRARArchiveReader reader(&buffer);
        // A buffer has no path, unlike the file of the first test.
        EXPECT_TRUE(reader.fileInfo().filePath().isEmpty());
        ASSERT_TRUE(reader.open());
        ASSERT_EQ(reader.assemblyFolderCount(), 1);
        Documents documents;
        EXPECT_FALSE(reader.assemblyFolder(0).documents(documents));
        EXPECT_EQ(names(documents), c.expected);
    }
}

TEST(VGRARArchiveReader, MismatchedOrDamagedAssembliesAreSkipped)
{
    const QString f = QStringLiteral("assemblies/content/2/");
    // Here each assembly has a description, but only one pair agrees. Pairs that fail stand before
    // and after it, so the reader has to go on past each of them. The entity would expand to 9 and
    // match its assembly, so comparing uids alone would not keep that pair out.
    const QList<Tev::Archive::SevenZipNamedContent> entries = {
        {f + "magic.vgrasm", assemblyBytes(9, "MAGV")}, {f + "magic.xml", description("9")},
        {f + "uid.vgrasm", assemblyBytes(9)},           {f + "uid.xml", description("10")},
        {f + "xml.vgrasm", assemblyBytes(9)},           {f + "xml.xml", "<vgrdescription asmuid=\"9\">"},
        {f + "good.vgrasm", assemblyBytes(9)},          {f + "good.xml", description("9")},
        // Descriptions that declare entities or nest beyond any real one are
        // refused before a tree is built from them.
        {f + "entity.vgrasm", assemblyBytes(9)},
        {f + "entity.xml",
         "<!DOCTYPE vgrdescription [<!ENTITY n \"9\">]><vgrdescription asmuid=\"&n;\"><graphs/></vgrdescription>"},
        {f + "deep.vgrasm", assemblyBytes(9)},
        {f + "deep.xml", "<vgrdescription asmuid=\"9\"><graphs/>" + QByteArray("<x>").repeated(20000) +
                             QByteArray("</x>").repeated(20000) + "</vgrdescription>"},
    };
    QBuffer buffer;
    buffer.setData(archive(entries));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    VGRARArchiveReader reader(&buffer);
    ASSERT_TRUE(reader.open());
    Documents documents;
    // Skipped pairs leave the result true, whereas an assembly without a description makes it
    // false.
    EXPECT_TRUE(reader.assemblyFolder(0).documents(documents));
    EXPECT_EQ(names(documents), QStringList{f + "good.vgrasm"});
}

TEST(VGRARArchiveReader, DamagedContainersFailToOpenCleanly)
{
    QBuffer notArchive;
    notArchive.setData("this is not a container at all");
    ASSERT_TRUE(notArchive.open(QIODevice::ReadOnly));
    VGRARArchiveReader refused(&notArchive);
    EXPECT_FALSE(refused.open());
    EXPECT_EQ(refused.assemblyFolderCount(), 0);

    const QByteArray good = archive({{"assemblies/content/0000/m.vgrasm", assemblyBytes(3)},
                                     {"assemblies/content/0000/m.xml", description("3")}});
    // The generator's sequence is fixed by the C++ standard, so this seed gives the same damage
    // everywhere.
    std::mt19937 random(99);
    for (int i = 0; i < 300; ++i) {
        // Every fourth round cuts the container to a shorter length, possibly to nothing. The
        // others overwrite three bytes at positions that may coincide.
        QByteArray bytes = good;
        if (i % 4 == 0)
            bytes.truncate(static_cast<int>(random() % good.size()));
        else
            for (int f = 0; f < 3; ++f)
                bytes[static_cast<int>(random() % bytes.size())] = static_cast<char>(random());
        QBuffer buffer;
        buffer.setData(bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        VGRARArchiveReader reader(&buffer);
        // Refusing the container is an accepted outcome. What matters is that those which do open
        // yield no invalid document.
        if (!reader.open())
            continue;
        for (int k = 0; k < reader.assemblyFolderCount(); ++k) {
            Documents documents;
            // The result is ignored because damage may end a folder early, yet the documents
            // listed up to that point must still be valid.
            reader.assemblyFolder(k).documents(documents);
            for (const auto& document : documents)
                EXPECT_TRUE(isValidVGRASMDocument(*document.second));
        }
    }
}

TEST(VGRASMDocument, AssemblyAndDescriptionMustAgree)
{
    // The extra byte moves the magic to offset 1, so a check that searched for it anywhere in the
    // data would wrongly accept this.
    QByteArray shifted = "x" + assemblyBytes(7);
    // Each refused asmuid form would match under a looser reading: 0x1a is 26 and +7 is 7. The
    // large uid lies above 2147483647 and so needs an unsigned reading. Fifteen bytes cut off the
    // last byte of the uid.
    const struct {
        const char* name;
        QByteArray data;
        QByteArray description;
        bool valid;
    } cases[] = {
        {"matching", assemblyBytes(7), description("7"), true},
        {"large uid", assemblyBytes(4000000000u), description("4000000000"), true},
        {"shorter than 16 bytes", assemblyBytes(7).left(15), description("7"), false},
        {"magic at offset 1", shifted, description("7"), false},
        {"hexadecimal asmuid", assemblyBytes(26), description("0x1a"), false},
        {"signed asmuid", assemblyBytes(7), description("+7"), false},
        {"uid differs", assemblyBytes(7), description("8"), false},
        {"no asmuid", assemblyBytes(7), "<vgrdescription/>", false},
        {"other root", assemblyBytes(7), "<package asmuid=\"7\"/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VGRASMDocument document;
        document.data = c.data;
        // All descriptions here are well-formed, so a refusal comes from the check itself and not
        // from parsing.
        ASSERT_TRUE(document.description.setContent(c.description));
        EXPECT_EQ(isValidVGRASMDocument(document), c.valid);
    }
}
