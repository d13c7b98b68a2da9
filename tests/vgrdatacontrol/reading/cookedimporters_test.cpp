// Importing cooked content: an archive written by our 7z writer and a single
// assembly with its description file, through the registered importers.
#include "archive/SevenZipWriter.h"
#include "support/TestSupport.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/CookedImporters.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <new>
#include <random>

#include <gtest/gtest.h>

using namespace Tev::VGRDataControl;
namespace Content = Tev::VGRData::Content;

namespace {

// A bare header with the magic and the uid at offset 12, low byte first, and zeros elsewhere. It
// holds no graph definition, so these tests depend on the importers taking the graphs from the
// description and only the uid from the assembly.
QByteArray assemblyBytes(uint32_t uid)
{
    QByteArray bytes(28, '\0');
    memcpy(bytes.data(), "VGAM", 4);
    for (int i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<char>((uid >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray description(const char* asmUid)
{
    // The argument fills the single %1 marker, and the uid must be the decimal text of the
    // assembly's uid for an import to succeed. Further text with a percent sign and a digit would
    // be taken for a marker too.
    return QStringLiteral(R"(<?xml version="1.0"?>
<vgrdescription asmuid="%1" fileUid="{11111111-2222-3333-4444-555555555555}">
 <graphs>
  <graph pkgurl="pkg:///materials/wood" label="Wood">
   <inputs>
    <input identifier="roughness" uid="5" type="0" default="0.25"><inputgui label="Roughness"><guislider min="0" max="1"/></inputgui></input>
    <input identifier="mask" uid="6" type="5"><inputgui><guiimage colortype="color"><channels><channel names="mask"/></channels></guiimage></inputgui></input>
   </inputs>
   <outputs><output identifier="basecolor" uid="9"><outputgui><channels><channel names="baseColor"/></channels></outputgui></output></outputs>
   <vgrpresets><vgrpreset label="Dark"><presetinput uid="5" identifier="roughness" value="0.75" type="0"/></vgrpreset></vgrpresets>
  </graph>
 </graphs>
</vgrdescription>)")
        .arg(QLatin1String(asmUid))
        .toUtf8();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure. The file is closed when the function returns, so an
    // importer can open it right after.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void expectWoodGraph(const Content::Package& package)
{
    // The expectations mirror the text in description, so the two must be changed together. A
    // failed ASSERT leaves only this helper, and the calling test carries on.
    EXPECT_EQ(package.fileUID.value(), "{11111111-2222-3333-4444-555555555555}");
    ASSERT_EQ(package.content.count(), 1u);
    auto* group = dynamic_cast<Content::Group*>(package.content.elementAt(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->identifier().value(), "materials");
    ASSERT_EQ(group->content.count(), 1u);
    auto* graph = dynamic_cast<Content::Graph*>(group->content.elementAt(0));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->identifier().value(), "wood");
    ASSERT_EQ(graph->paraminputs.count(), 2u);
    const Content::ParamInput* roughness = graph->paraminputs.elementAt(0);
    // The description says type 0, which the importer translates to 256 in the content model.
    EXPECT_EQ(roughness->type.value(), 256u);
    auto* value = dynamic_cast<const Content::ConstantValueFloat1*>(roughness->defaultValue.held());
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(value->value()[0], 0.25F);
    EXPECT_EQ(roughness->defaultWidget.name.value(), "slider");
    // The slider element names only min and max, so one of the three options does not come from
    // its attributes.
    EXPECT_EQ(roughness->defaultWidget.options.count(), 3u);
    const Content::ParamInput* mask = graph->paraminputs.elementAt(1);
    ASSERT_EQ(mask->usages.count(), 1u);
    EXPECT_EQ(mask->usages.elementAt(0)->name.value(), "mask");
    ASSERT_EQ(graph->graphOutputs.count(), 1u);
    EXPECT_EQ(graph->graphOutputs.elementAt(0)->usages.elementAt(0)->name.value(), "baseColor");
    ASSERT_EQ(graph->root.rootOutputs.count(), 1u);
    // The root output refers to the graph output by its uid, the 9 from the description.
    EXPECT_EQ(graph->root.rootOutputs.elementAt(0)->output.value(), 9u);
    ASSERT_EQ(graph->vgrpresets.count(), 1u);
    EXPECT_EQ(graph->vgrpresets.elementAt(0)->presetinputs.count(), 1u);
}

QByteArray cookedArchive(const QByteArray& assembly, const QByteArray& xml)
{
    // Both entries share folder and base name and differ only in the ending, which pairs an
    // assembly with its description.
    const QString folder = QStringLiteral("assemblies/content/0000/");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A failed write is recorded but does not stop the helper, so the caller may go on with an
    // incomplete archive.
    EXPECT_TRUE(Tev::Archive::writeSevenZipArchive(Tev::Archive::SevenZipWriteOptions{}, &buffer,
                                                   {{folder + "material.vgrasm", assembly},
                                                    {folder + "material.xml", xml}}));
    return buffer.data();
}

} // namespace

TEST(CookedImporters, ArchiveImportsAsPackageAndOpensInSevenZip)
{
    QTemporaryDir dir;
    // The additional dot is deliberate input: for an archive only the last ending is removed,
    // which gives "my.material".
    const QString path = dir.filePath(QStringLiteral("my.material.vgrar"));
    ASSERT_TRUE(writeFile(path, cookedArchive(assemblyBytes(4242), description("4242"))));

    VGRARImporter importer;
    ASSERT_TRUE(importer.canImport(QUrl::fromLocalFile(path)));
    // The caller owns the device that the importer creates, and likewise the object returned by
    // import.
    std::unique_ptr<QIODevice> device(importer.createDevice(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(device && device->open(QIODevice::ReadOnly));
    auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    std::unique_ptr<Tev::Data::BaseObject> root(importer.import(device.get(), report, nullptr));
    auto* package = dynamic_cast<Content::Package*>(root.get());
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->identifier.value(), "my.material");
    expectWoodGraph(*package);
    // A successful import must leave the report without entries, warnings included.
    EXPECT_TRUE(report->children().isEmpty());

    QProcess sevenZip;
    // Has an independent program test the archive, so that a mistake shared by our writer and
    // reader cannot pass unnoticed. It needs 7zz on the path; if it cannot be started,
    // waitForFinished returns false and the test fails.
    sevenZip.start(QStringLiteral("7zz"), {QStringLiteral("t"), path});
    ASSERT_TRUE(sevenZip.waitForFinished(30000));
    EXPECT_EQ(sevenZip.exitCode(), 0) << sevenZip.readAllStandardOutput().toStdString();
}

TEST(CookedImporters, ArchiveFailuresAreReported)
{
    VGRARImporter importer;
    QBuffer garbage;
    garbage.setData("not an archive");
    garbage.open(QIODevice::ReadOnly);
    auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    EXPECT_EQ(importer.import(&garbage, report, nullptr), nullptr);
    ASSERT_EQ(report->children().size(), 1);
    EXPECT_EQ(report->children().front()->text(), "Unable to open file");

    // A description that cannot be read fails the whole import.
    QBuffer broken;
    // The archive is sound and the uid matches, so the import gets as far as the graph list, and
    // its absence is the only thing left to report.
    broken.setData(cookedArchive(assemblyBytes(7), "<vgrdescription asmuid=\"7\"/>"));
    broken.open(QIODevice::ReadOnly);
    auto secondReport = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    EXPECT_EQ(importer.import(&broken, secondReport, nullptr), nullptr);
    ASSERT_EQ(secondReport->children().size(), 1);
    EXPECT_EQ(secondReport->children().front()->text(), "ERROR_NO_GRAPH_ARRAY_ELEMENT_FOUND");
}

TEST(CookedImporters, CorruptArchivesNeverCrash)
{
    const QByteArray good = cookedArchive(assemblyBytes(4242), description("4242"));
    std::mt19937 random(1234);
    VGRARImporter importer;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = good;
        if (round % 3 == 0) {
            // Cuts to between 0 and size - 1 bytes, so the empty file is covered and the complete
            // one never is.
            bytes.truncate(static_cast<int>(random() % static_cast<unsigned>(good.size())));
        } else {
            // One to five bytes are overwritten, depending on the round.
            for (int k = 0; k < 1 + round % 5; ++k)
                bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        }
        // The buffer works on the array itself without a copy, so the array has to outlive it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
        std::unique_ptr<Tev::Data::BaseObject> root(importer.import(&buffer, report, nullptr));
        // Damage can miss anything that matters, so a successful import is allowed. A failed one
        // must give exactly one entry, neither silence nor a chain of follow-up errors.
        if (!root) {
            EXPECT_EQ(report->children().size(), 1);
        }
    }
}

TEST(CookedImporters, AssemblyImportsWithItsDescription)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("my.material.vgrasm"));
    ASSERT_TRUE(writeFile(path, assemblyBytes(99)));
    // The description is looked up beside the assembly, with only the last ending exchanged:
    // my.material.vgrasm leads to my.material.xml.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("my.material.xml")), description("99")));

    VGRASMImporter importer;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    std::unique_ptr<Tev::Data::BaseObject> root(importer.import(&file, report, nullptr));
    auto* package = dynamic_cast<Content::Package*>(root.get());
    ASSERT_NE(package, nullptr);
    // Unlike an archive, a single assembly is named by the text before the first dot, so
    // "my.material" gives "my".
    EXPECT_EQ(package->identifier.value(), "my");
    expectWoodGraph(*package);
}

TEST(CookedImporters, AssemblyFailuresReportTheirKey)
{
    QTemporaryDir dir;
    const QString assembly = dir.filePath(QStringLiteral("a.vgrasm"));
    const QString xml = dir.filePath(QStringLiteral("a.xml"));
    ASSERT_TRUE(writeFile(assembly, assemblyBytes(5)));
    const struct {
        const char* name;
        QByteArray xml; // empty: no description file
        QString message;
    } cases[] = {
        {"missing description", QByteArray(), QStringLiteral("ERROR_XML_FILE_NOT_FOUND_") + xml},
        {"malformed description", "<a>\n<b>\n<c  x=>\n</a>",
         QStringLiteral("ERROR_XML_DOCUMENT_ERROR_%1_3_7").arg(xml)},
        {"uid mismatch", description("6"), QStringLiteral("ERROR_INVALID_VGRASM")},
        {"hexadecimal uid", description("0x5"), QStringLiteral("ERROR_INVALID_VGRASM")},
    };
    VGRASMImporter importer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the description of the previous case, so that a case without one cannot find a
        // leftover file.
        QFile::remove(xml);
        if (!c.xml.isEmpty()) {
            ASSERT_TRUE(writeFile(xml, c.xml));
        }
        QFile file(assembly);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
        EXPECT_EQ(importer.import(&file, report, nullptr), nullptr);
        ASSERT_EQ(report->children().size(), 1);
        EXPECT_EQ(report->children().front()->text(), c.message);
    }

    // A buffer has no path from which the neighbouring description could be found, so the importer
    // must refuse the device by its type.
    QBuffer buffer;
    buffer.open(QIODevice::ReadOnly);
    auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    EXPECT_EQ(importer.import(&buffer, report, nullptr), nullptr);
    ASSERT_EQ(report->children().size(), 1);
    EXPECT_EQ(report->children().front()->text(), "ERROR_WRONG_DEVICE_TYPE");
}

namespace {

// A description with the given document type declaration and a graph label
// that references its entities.
QByteArray descriptionWithEntities(bool nested)
{
    const Tev::Test::HostileEntities entities = Tev::Test::hostileEntities(nested);
    QByteArray bytes = description("5");
    // The opening tag occurs once, since the closing tag has a slash after the bracket, so exactly
    // one declaration is inserted, in front of the root element.
    bytes.replace("<vgrdescription", "<!DOCTYPE vgrdescription [" + entities.declarations + "]><vgrdescription");
    // Without this reference the entities would be declared but never used, and a parser would
    // have nothing to expand.
    bytes.replace("label=\"Wood\"", "label=\"" + entities.reference + "\"");
    return bytes;
}

QByteArray descriptionNested(int depth)
{
    QByteArray bytes = description("5");
    // The extra elements are opened and closed again before the graph, so the document stays well
    // formed and depth is the only thing unusual about it. The root and the graphs element add two
    // levels.
    bytes.replace("<graphs>", "<graphs>" + QByteArray("<x>").repeated(depth) + QByteArray("</x>").repeated(depth));
    return bytes;
}

// Nesting that a parser ending the instruction at its first '>' would find.
QByteArray descriptionNestedInAnInstruction(int depth)
{
    QByteArray bytes = description("5");
    // Inserted right behind the XML declaration. By the XML rules an instruction runs to the first
    // "?>", so all the tags belong to it; a scan that stops at the bracket after "pi" would see
    // them as open elements.
    bytes.insert(bytes.indexOf("?>") + 2, "<?pi > " + QByteArray("<x>").repeated(depth) + " ?>");
    return bytes;
}

} // namespace

// Descriptions come from outside: a document type declaration is refused
// before any entity is expanded, and nesting beyond what any description
// holds is refused before a tree is built from it, as is a processing
// instruction, which parsers end at different places.
TEST(CookedImporters, EntityLadenAndDeepDescriptionsAreRefused)
{
    QTemporaryDir dir;
    const QString assembly = dir.filePath(QStringLiteral("a.vgrasm"));
    const QString xml = dir.filePath(QStringLiteral("a.xml"));
    ASSERT_TRUE(writeFile(assembly, assemblyBytes(5)));
    const struct {
        const char* name;
        QByteArray xml;
        bool refused;
    } cases[] = {
        {"250 levels", descriptionNested(250), false},
        {"nested entities", descriptionWithEntities(true), true},
        {"one entity 200000 times", descriptionWithEntities(false), true},
        {"20000 levels", descriptionNested(20000), true},
        {"300000 levels behind an instruction", descriptionNestedInAnInstruction(300000), true},
    };
    VGRASMImporter importer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening for writing truncates the file, so nothing of a longer earlier description
        // remains.
        ASSERT_TRUE(writeFile(xml, c.xml));
        QFile file(assembly);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
        std::unique_ptr<Tev::Data::BaseObject> root(importer.import(&file, report, nullptr));
        if (!c.refused) {
            EXPECT_NE(root, nullptr);
            continue;
        }
        EXPECT_EQ(root, nullptr);
        ASSERT_EQ(report->children().size(), 1);
        // Only the start of the message is compared, as the line and column that follow differ
        // between the cases.
        EXPECT_TRUE(report->children().front()->text().startsWith(QStringLiteral("ERROR_XML_DOCUMENT_ERROR_") + xml))
            << report->children().front()->text().toStdString();
    }
}

// An assembly larger than the memory left is reported as a failed import; no
// allocation failure escapes to the caller.
TEST(CookedImporters, RunningOutOfMemoryIsAReportedFailure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit leaves";
#endif
    QTemporaryDir dir;
    const QString assembly = dir.filePath(QStringLiteral("a.vgrasm"));
    {
        QByteArray bytes = assemblyBytes(5);
        // The file is a little over 64 MiB, twice the 32 MiB limit set below, so its content
        // cannot be held in memory. The enclosing scope releases this copy before the limit is
        // set.
        bytes.append(QByteArray(64 << 20, '\0'));
        ASSERT_TRUE(writeFile(assembly, bytes));
    }
    // The uid matches, so the import cannot fail for a reason other than memory.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("a.xml")), description("5")));
    // The statement runs in a child process, because the address space limit would otherwise stay
    // in force for the tests that follow. The exit code carries the outcome: 0 for a reported
    // failure, 1 for a wrong result, 2 for an escaped std::bad_alloc and 3 for another exception.
    EXPECT_EXIT(
        {
            Tev::Test::limitAddressSpace(std::uint64_t(32) << 20);
            VGRASMImporter importer;
            QFile file(assembly);
            int code = 3;
            try {
                file.open(QIODevice::ReadOnly);
                auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
                const bool imported = importer.import(&file, report, nullptr) != nullptr;
                // A null result is not enough; the report must also have reached level 4.
                code = !imported && report->worstLevel() == 4 ? 0 : 1;
            } catch (const std::bad_alloc&) {
                code = 2;
            } catch (...) {
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CookedImporters, UrlsAndFormatVersions)
{
    VGRARImporter archive;
    VGRASMImporter assembly;
    // The ending is compared without regard to case, while a query behind the path is enough to
    // have the URL refused.
    EXPECT_TRUE(archive.canImport(QUrl::fromLocalFile("/x/a.VGRAR")));
    EXPECT_FALSE(archive.canImport(QUrl("file:///x/a.vgrar?q=1")));
    EXPECT_TRUE(assembly.canImport(QUrl::fromLocalFile("/x/a.vgrasm")));
    EXPECT_FALSE(assembly.canImport(QUrl::fromLocalFile("/x/a.vgrar")));
    // A matching ending does not suffice: for a URL that is not a local file no device is created.
    EXPECT_EQ(archive.createDevice(QUrl("http://x/a.vgrar")), nullptr);

    VGRARDataFormatVersionReader archiveReader;
    VGRASMDataFormatVersionReader assemblyReader;
    // Each reader accepts only the importer of its own format, which keeps the two from answering
    // for each other.
    EXPECT_TRUE(archiveReader.accepts(&archive));
    EXPECT_FALSE(archiveReader.accepts(&assembly));
    EXPECT_TRUE(assemblyReader.accepts(&assembly));
    QBuffer empty;
    // Starts with non-zero parts so that the zeros below show the reader really wrote them. The
    // buffer is empty and not even open, so the version cannot come from its content.
    Version version{1, 2, 3, 4};
    EXPECT_TRUE(assemblyReader.readVersion(&empty, version));
    EXPECT_TRUE(version == (Version{0, 0, 0, 0}));
}
