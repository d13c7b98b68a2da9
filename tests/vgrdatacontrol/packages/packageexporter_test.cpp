// Exporting a hand-written tree of three packages: the folder layout (clash
// folders, "[udim]", ".resources", kept aliases, a cycle, lost files listed
// in "log.txt"), the rewritten paths of the written packages read back, the
// dated 7z archive as Debian's 7-Zip lists it, and each result code.
#include "PackagesHarness.h"
#include "support/ArchiveListing.h"

#include "archive/ArchiveManager.h"
#include "core/progress/ProgressTask.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PackageExporter.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "vgrdatacontrol/resources/ResourceContext.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Tev::VGRDataControl;
namespace Content = Tev::VGRData::Content;
using Tev::Test::PackagesHarness;

// Creates the parent folders, then replaces any earlier content of the file. A failed open ends
// this helper but not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file. The tests compare with
// non-empty bytes, so a missing file still fails them.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text goes into the XML unescaped, so fileName must not hold quotes, ampersands or angle
// brackets. The same holds for the two builders below.
QByteArray dependencyXml(const char* fileName, int uid)
{
    return QByteArray("<dependency><filename v=\"") + fileName + "\"/><uid v=\"" + QByteArray::number(uid) +
           "\"/><type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/></dependency>";
}

QByteArray resourceXml(const char* identifier, int uid, const char* path)
{
    return QByteArray("<resource><identifier v=\"") + identifier + "\"/><uid v=\"" + QByteArray::number(uid) +
           "\"/><type v=\"bitmap\"/><format v=\"png\"/><filepath v=\"" + path + "\"/></resource>";
}

// Takes ready-made dependency and resource elements and inserts them verbatim. An empty array
// gives an empty section, as for a package that uses nothing.
QByteArray packageXml(const char* identifier, const QByteArray& dependencies, const QByteArray& resources)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"") + identifier +
           "\"/><formatVersion v=\"1.1.0.201904\"/><updaterVersion v=\"1.1.0.201904\"/><fileUID v=\"0\"/>"
           "<versionUID v=\"1\"/><dependencies>" +
           dependencies + "</dependencies><content>" + resources + "</content></package>";
}

// Stored file-path texts of a written package file, in document order.
QStringList storedPaths(const QString& path)
{
    QStringList stored;
    QDomDocument document;
    EXPECT_TRUE(document.setContent(fileBytes(path))) << path.toStdString();
    // One pass per tag: the dependency "filename" values come first, then the resource "filepath"
    // values, each group in document order. The expected lists below follow this grouping.
    for (const char* tag : {"filename", "filepath"}) {
        const QDomNodeList elements = document.elementsByTagName(QString::fromLatin1(tag));
        for (int i = 0; i < elements.count(); ++i)
            stored << elements.at(i).toElement().attribute(QStringLiteral("v"));
    }
    return stored;
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to be comparable. Only files are
    // listed, which means an empty folder would go unnoticed.
    files.sort();
    return files;
}

// Answers for "<file>.pack/inner.png" below any file named "*.pack".
class PackArchive : public Tev::Archive::IArchive {
public:
    explicit PackArchive(Tev::Archive::IArchiveSPtr parent) : m_parent(std::move(parent)) {}
    const char* typeName() const override { return "PackArchive"; }
    Tev::Archive::IArchiveSPtr parent() const override { return m_parent; }
    // Hands out no device, so entry contents cannot be read through this archive. The test using
    // it needs only to know that the entry exists.
    Tev::Archive::QIODeviceSPtr open(const QString&) override { return {}; }
    QStringList entryList(const QString&) override { return {QStringLiteral("inner.png")}; }
    Tev::Archive::EntryInfoSPtr entryInfo(const QString& path) override
    {
        // Paths are seen from the archive's own root: "/" and an empty path are the folder,
        // "/inner.png" is the one file, and something like "/other.png" gives a null pointer,
        // meaning no such entry.
        auto entry = Tev::Archive::EntryInfoSPtr::create();
        entry->isDir = path == QLatin1String("/") || path.isEmpty();
        entry->isFile = path == QLatin1String("/inner.png");
        if (!entry->isDir && !entry->isFile)
            return {};
        return entry;
    }
    void setListener(Tev::Archive::IArchiveListener*) override {}

private:
    Tev::Archive::IArchiveSPtr m_parent;
};

class PackArchiveFactory : public Tev::Archive::IArchiveFactory {
public:
    bool canHandle(Tev::Archive::IArchiveSPtr, const QString& url) override
    {
        // The name ending alone decides, so the file's bytes need not form a real archive.
        return url.endsWith(QLatin1String(".pack"));
    }
    Tev::Archive::IArchiveSPtr create(Tev::Archive::IArchiveSPtr parent, const QString&, const QString&, bool) override
    {
        return Tev::Archive::IArchiveSPtr(new PackArchive(parent));
    }
};

// main.vgr uses lib/b.vgr (which uses main.vgr back, lib/c.vgr and a package
// that is not there), three "wood.png" of three folders, two UDIM sets of
// the same file name, a file of its ".resources" folder, a file of the kept
// alias folder and a file that is not there.
class PackageExporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        src = dir.filePath(QStringLiteral("src"));
        dest = dir.filePath(QStringLiteral("dest"));
        // The kept folder lies beside src, not below it, so its file is reached through the alias
        // and not by a path relative to main.vgr.
        keptFolder = dir.filePath(QStringLiteral("kept"));
        QDir().mkpath(dest);
        writeFile(src + QStringLiteral("/tex/wood.png"), "wood main");
        writeFile(src + QStringLiteral("/lib/other/wood.png"), "wood b");
        writeFile(src + QStringLiteral("/lib/third/wood.png"), "wood c");
        writeFile(src + QStringLiteral("/tiles/t.1001.png"), "tile 1001");
        writeFile(src + QStringLiteral("/tiles/t.1002.png"), "tile 1002");
        // Shares its name with main's first tile but has other bytes, and this set has one tile
        // where main's has two. That lets the tests tell the two sets apart after the export.
        writeFile(src + QStringLiteral("/lib/tiles2/t.1001.png"), "c tile 1001");
        writeFile(src + QStringLiteral("/main.resources/emb.png"), "in resources");
        writeFile(keptFolder + QStringLiteral("/k.png"), "kept");
        // Covers one case per resource: a clashing name, a UDIM set, a file in the package's own
        // resources folder, an aliased file, a lost file and a "pkg:" link. The "?himself"
        // dependency and the "pkg:" link name no file on disk and must come through the export
        // unchanged.
        writeFile(src + QStringLiteral("/main.vgr"),
                  packageXml("main",
                             dependencyXml("?himself", 1) + dependencyXml("lib/b.vgr", 2),
                             resourceXml("wood", 10, "tex/wood.png") + resourceXml("tiles", 11, "tiles/t.$(udim).png") +
                                 resourceXml("emb", 12, "main.resources/emb.png") +
                                 resourceXml("kept", 13, "kept://k.png") + resourceXml("gone", 14, "gone/missing.png") +
                                 resourceXml("url", 15, "pkg:///wood?dependency=1")));
        // Paths are relative to the folder of the package that stores them, so "../main.vgr" in
        // lib leads back to the root package and closes the cycle. An exporter that followed
        // dependencies without remembering visited packages would not end.
        writeFile(src + QStringLiteral("/lib/b.vgr"),
                  packageXml("b",
                             dependencyXml("../main.vgr", 3) + dependencyXml("c.vgr", 4) +
                                 dependencyXml("nothere.vgr", 5),
                             resourceXml("wood", 20, "other/wood.png")));
        writeFile(src + QStringLiteral("/lib/c.vgr"),
                  packageXml("c", QByteArray(),
                             resourceXml("wood", 30, "third/wood.png") + resourceXml("tiles", 31, "tiles2/t.$(udim).png")));
        // The alias has to be set before main is loaded, because load passes the alias table to
        // the reader.
        aliases.setAlias(QStringLiteral("kept"), keptFolder);
        main = load(src + QStringLiteral("/main.vgr"));
        ASSERT_TRUE(main);
    }

    // Reads the package and enters it in the manager under its path. The second step matters: the
    // exporter looks packages up there and refuses one that is not listed. On a read error the
    // returned box is empty, so callers assert on it.
    PackagesHarness::PackageBox load(const QString& path)
    {
        QSharedPointer<Tev::Core::Report> report;
        PackagesHarness::PackageBox package = Tev::Test::readPackageFile(path, aliases, report);
        EXPECT_TRUE(package) << report->toText(2).toStdString();
        if (package)
            harness.manager->addPackages({PackageLoadItem{0, path, package, {}}});
        return package;
    }

    // Every file path of the package file read from there exists on disk
    // (for a UDIM pattern: some tile), except the texts listed as lost.
    void expectPathsResolve(const QString& path, const QStringList& lost)
    {
        QSharedPointer<Tev::Core::Report> report;
        PackagesHarness::PackageBox read = Tev::Test::readPackageFile(path, aliases, report);
        ASSERT_TRUE(read) << path.toStdString() << report->toText(2).toStdString();
        // This copy is not given to the manager, so the unique_ptr takes it over and destroys it
        // when the function ends. Packages from load are listed in the manager and must not be
        // deleted this way.
        std::unique_ptr<Content::Package> owned(read.get());
        std::vector<Tev::Data::Attribute<std::string>*> attributes;
        collectFilePathAttributes(owned.get(), attributes);
        for (const auto* attribute : attributes) {
            const QString text = QString::fromStdString(attribute->value());
            // Skips texts that name no file on disk. Lost files are matched by their last path
            // part, so "dependencies/missing.png" is covered by "missing.png".
            if (text == QLatin1String("?himself") || text.startsWith(QLatin1String("pkg:")) ||
                lost.contains(QFileInfo(text).fileName()))
                continue;
            // udimTiles serves for plain paths as well as for patterns: the result has to be
            // non-empty in both cases. For "t.$(udim).png" a single existing tile is enough.
            EXPECT_FALSE(udimTiles(text).isEmpty()) << path.toStdString() << ": " << text.toStdString();
        }
    }

    PackagesHarness harness{false};
    QTemporaryDir dir;
    QString src;
    QString dest;
    QString keptFolder;
    Tev::Core::UrlAliases aliases;
    PackagesHarness::PackageBox main;
};

TEST_F(PackageExporterTest, ExportsTheTreeIntoOneFolderWithEveryPathRewritten)
{
    Tev::Test::ControlLogCapture log;
    PackageExporter exporter(aliases, harness.manager, {}, nullptr);
    PackageExportResult result;
    // The flag in the target asks for a plain folder instead of an archive, the list names the
    // aliases to leave alone, and 0 means success.
    ASSERT_EQ(exporter.exportPackage(main, {dest, false}, {QStringLiteral("kept")}, &result), 0);
    const QString folder = dest + QStringLiteral("/main");
    EXPECT_TRUE(result.exported);
    EXPECT_EQ(result.exportedFolder, folder);
    EXPECT_TRUE(result.archivePath.isEmpty());

    // Neither k.png nor missing.png appears: the first stays behind its kept alias, the second
    // does not exist. The tile directly in dependencies is c's, placed first, so main's set of the
    // same name has to move into "t.[udim]" as a whole.
    EXPECT_EQ(filesBelow(folder), QStringList({
                                      "dependencies/b.vgr",
                                      "dependencies/c.vgr",
                                      "dependencies/t.1001.png",
                                      "dependencies/t.[udim]/t.1001.png",
                                      "dependencies/t.[udim]/t.1002.png",
                                      "dependencies/wood.png",
                                      "dependencies/wood/wood.png",
                                      "dependencies/wood_1/wood.png",
                                      "log.txt",
                                      "main.resources/emb.png",
                                      "main.vgr",
                                  }));
    // The first placed of the three is the deepest package's.
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/dependencies/wood.png")), QByteArray("wood c"));
    // On a clash the file goes into a folder named after its base name, and a number is added if
    // that folder is taken too. Here c gets "wood.png", b gets "wood/wood.png" and main gets
    // "wood_1/wood.png".
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/dependencies/wood/wood.png")), QByteArray("wood b"));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/dependencies/wood_1/wood.png")), QByteArray("wood main"));
    // Tile 1002 exists in main's set alone, so these bytes show that the clash folder holds main's
    // tiles and not c's.
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/dependencies/t.[udim]/t.1002.png")), QByteArray("tile 1002"));

    // The folder name uses "[udim]" while the file name keeps the "$(udim)" pattern, so the whole
    // set stays addressable. The lost file is still rewritten to the place it would have had, and
    // the kept alias and the "pkg:" link stay as they were.
    EXPECT_EQ(storedPaths(folder + QStringLiteral("/main.vgr")),
              QStringList({"?himself", "dependencies/b.vgr", "dependencies/wood_1/wood.png",
                           "dependencies/t.[udim]/t.$(udim).png", "main.resources/emb.png", "kept://k.png",
                           "dependencies/missing.png", "pkg:///wood?dependency=1"}));
    // Package b moved from lib to dependencies, which is also one level below main.vgr, so
    // "../main.vgr" still fits. Only its resource path needs the clash folder.
    EXPECT_EQ(storedPaths(folder + QStringLiteral("/dependencies/b.vgr")),
              QStringList({"../main.vgr", "c.vgr", "nothere.vgr", "wood/wood.png"}));
    EXPECT_EQ(storedPaths(folder + QStringLiteral("/dependencies/c.vgr")),
              QStringList({"wood.png", "t.$(udim).png"}));

    const QString missing = src + QStringLiteral("/lib/nothere.vgr");
    // The same message is expected twice for the one missing package. The lost texture missing.png
    // adds no line.
    const QStringList lost{QStringLiteral("Fail to create package ") + missing,
                           QStringLiteral("Fail to create package ") + missing};
    // The log file joins the messages with line breaks and has none at the end. It must hold the
    // same messages, in the same order, as the captured log.
    EXPECT_EQ(QString::fromUtf8(fileBytes(folder + QStringLiteral("/log.txt"))), lost.join(QLatin1Char('\n')));
    EXPECT_EQ(log.messages, lost);

    // Reads the three written packages back, which checks that their paths lead to real files and
    // not merely that the texts look right.
    for (const QString& written : {QStringLiteral("/main.vgr"), QStringLiteral("/dependencies/b.vgr"),
                                   QStringLiteral("/dependencies/c.vgr")})
        expectPathsResolve(folder + written, {QStringLiteral("missing.png"), QStringLiteral("nothere.vgr")});
}

TEST_F(PackageExporterTest, WithoutKeptAliasTheAliasedFileIsCopied)
{
    PackageExporter exporter(aliases, harness.manager, {}, nullptr);
    // The kept list is empty here, so the alias is resolved and its file treated like other
    // dependencies. The null result pointer shows that callers may leave the result out.
    ASSERT_EQ(exporter.exportPackage(main, {dest, false}, {}, nullptr), 0);
    EXPECT_EQ(fileBytes(dest + QStringLiteral("/main/dependencies/k.png")), QByteArray("kept"));
    EXPECT_TRUE(storedPaths(dest + QStringLiteral("/main/main.vgr")).contains(QStringLiteral("dependencies/k.png")));
}

// A path into a registered archive makes the archive file the dependency.
TEST_F(PackageExporterTest, AnEntryOfARegisteredArchiveCopiesTheWholeArchive)
{
    // The archive manager is shared by the whole process, so the static initializer keeps a
    // repeated run of this test from registering the factory twice. The factory stays registered
    // for later tests, which use no ".pack" files.
    static const bool registered = [] {
        Tev::Archive::ArchiveManager::instance()->registerFactory(QSharedPointer<PackArchiveFactory>::create());
        return true;
    }();
    ASSERT_TRUE(registered);
    writeFile(dir.filePath(QStringLiteral("arch/textures.pack")), "packed bytes");
    // The resource path runs through the archive file: "textures.pack" exists on disk, while
    // "/inner.png" is known only to PackArchive.
    writeFile(dir.filePath(QStringLiteral("arch/arch.vgr")),
              packageXml("arch", QByteArray(), resourceXml("inner", 40, "textures.pack/inner.png")));
    PackagesHarness::PackageBox arch = load(dir.filePath(QStringLiteral("arch/arch.vgr")));
    PackageExporter exporter(aliases, harness.manager, {}, nullptr);
    ASSERT_EQ(exporter.exportPackage(arch, {dest, false}, {}, nullptr), 0);
    EXPECT_EQ(filesBelow(dest + QStringLiteral("/arch")),
              QStringList({"arch.vgr", "dependencies/textures.pack"}));
    EXPECT_EQ(fileBytes(dest + QStringLiteral("/arch/dependencies/textures.pack")), QByteArray("packed bytes"));
    // The archive part of the path is rewritten, and the entry part "/inner.png" is attached to it
    // again. Storing just the archive path would lose which entry the resource uses.
    EXPECT_EQ(storedPaths(dest + QStringLiteral("/arch/arch.vgr")),
              QStringList{QStringLiteral("dependencies/textures.pack/inner.png")});
}

TEST_F(PackageExporterTest, ArchiveHoldsTheExportedFolderAndReplacesIt)
{
    Tev::Core::ProgressTask task(0, 0);
    // A known starting text makes sure that the message checked at the end was set by the export.
    task.setMessage(QStringLiteral("idle"));
    PackageExporter exporter(aliases, harness.manager, {}, &task);
    PackageExportResult result;
    ASSERT_EQ(exporter.exportPackage(main, {dest, true}, {QStringLiteral("kept")}, &result), 0);
    ASSERT_FALSE(result.archivePath.isEmpty());
    // The name is the package name, a date of four, two and two digits joined by underscores, then
    // a time of three two-digit groups joined by hyphens.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^main_\\d{4}_\\d\\d_\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.7z$"))
                    .match(QFileInfo(result.archivePath).fileName())
                    .hasMatch())
        << result.archivePath.toStdString();
    // The archive must be the sole item in the destination, so neither the exported folder nor a
    // temporary file may remain there.
    EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(result.archivePath).fileName()});
    // The work folder went with the export.
    EXPECT_FALSE(QFileInfo::exists(result.exportedFolder));
    EXPECT_TRUE(task.message().startsWith(QStringLiteral("Build Archive 'main_")));

    QStringList paths;
    ASSERT_TRUE(Tev::Test::listedBy7zz(result.archivePath, paths));
    // Same files as in the plain folder export, each below "main/", so unpacking gives one package
    // folder instead of loose files.
    EXPECT_EQ(paths, QStringList({
                         "main/dependencies/b.vgr",
                         "main/dependencies/c.vgr",
                         "main/dependencies/t.1001.png",
                         "main/dependencies/t.[udim]/t.1001.png",
                         "main/dependencies/t.[udim]/t.1002.png",
                         "main/dependencies/wood.png",
                         "main/dependencies/wood/wood.png",
                         "main/dependencies/wood_1/wood.png",
                         "main/log.txt",
                         "main/main.resources/emb.png",
                         "main/main.vgr",
                     }));
}

TEST_F(PackageExporterTest, SeveralPackagesGoIntoOnePackagesArchive)
{
    writeFile(dir.filePath(QStringLiteral("solo/solo.vgr")), packageXml("solo", QByteArray(), QByteArray()));
    PackagesHarness::PackageBox solo = load(dir.filePath(QStringLiteral("solo/solo.vgr")));
    PackageExporter exporter(aliases, harness.manager, {}, nullptr);
    QList<PackageExportResult> results;
    // The third package is an empty box. It does not fail the call: the code is still 0, and the
    // results keep one item per input in input order, with exported false for the empty one.
    ASSERT_EQ(exporter.exportPackages({main, solo, PackagesHarness::PackageBox()}, {dest, true}, {}, &results), 0);
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results.at(0).exported);
    EXPECT_TRUE(results.at(1).exported);
    EXPECT_FALSE(results.at(2).exported);
    // With several packages the archive is named "packages_" instead of after one of them. The
    // path is the same in the first and third result, although the third package was not exported.
    EXPECT_TRUE(QFileInfo(results.at(0).archivePath).fileName().startsWith(QStringLiteral("packages_")));
    EXPECT_EQ(results.at(2).archivePath, results.at(0).archivePath);
    EXPECT_TRUE(QFileInfo::exists(results.at(0).archivePath));
}

TEST_F(PackageExporterTest, ResultCodesOfFailures)
{
    Tev::Test::ControlLogCapture log;
    PackageExportResult result;
    // Set to true beforehand so that an untouched result can be told from a reset one. A missing
    // manager returns 1 before the result is written, while the refusal with code 2 below does set
    // exported to false.
    result.exported = true;
    EXPECT_EQ(PackageExporter(aliases, {}, {}, nullptr).exportPackage(main, {dest, false}, {}, &result), 1);
    EXPECT_TRUE(result.exported); // untouched

    PackageExporter exporter(aliases, harness.manager, {}, nullptr);
    // A package that is not listed has no file.
    std::unique_ptr<Content::Package> unlisted(PackagesListManager::createPackage(QStringLiteral("x")).get());
    // The package was created but not added to the manager, so no source path can be found for it.
    // The unique_ptr above owns it, as no list does.
    EXPECT_EQ(exporter.exportPackage(PackagesHarness::PackageBox(unlisted.get()), {dest, false}, {}, &result), 2);
    EXPECT_FALSE(result.exported);

    // The package folder in the destination holds the source itself.
    EXPECT_EQ(exporter.exportPackage(main, {dest, false}, {}, &result), 0);
    // The marker file shows later whether the folder was cleared. Loading the exported main.vgr
    // then makes a package whose source lies in the very folder that its own export would replace.
    writeFile(dest + QStringLiteral("/main/stale.txt"), "stale");
    PackagesHarness::PackageBox inside = load(dest + QStringLiteral("/main/main.vgr"));
    ASSERT_TRUE(inside);
    // The exports and loads before this point may have logged messages, and the next check
    // compares the whole list.
    log.messages.clear();
    EXPECT_EQ(exporter.exportPackage(inside, {dest, false}, {}, &result), 2);
    // Both %1 places are filled by the single arg call, because QString::arg replaces every
    // occurrence of the lowest-numbered marker.
    EXPECT_EQ(log.messages, QStringList(QStringLiteral("Source package has to be outside the destination directory.\n"
                                                       "  - Source:%1/main/main.vgr\n  - Destination:%1/main")
                                            .arg(dest)));
    // The refusal has to come before the old folder is removed, or the export would delete its own
    // source.
    EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/main/stale.txt")));

    // An existing package folder of another source is replaced.
    writeFile(dir.filePath(QStringLiteral("again/main/stale.txt")), "stale");
    EXPECT_EQ(exporter.exportPackage(main, {dir.filePath(QStringLiteral("again")), false}, {}, &result), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("again/main/stale.txt"))));

    // A destination below a file: every folder of the export fails, each
    // logged; as a lost file, this does not fail the export.
    writeFile(dir.filePath(QStringLiteral("blocker")), "file");
    log.messages.clear();
    // "blocker" is a regular file, so neither "out" nor anything below it can be created.
    const QString blocked = dir.filePath(QStringLiteral("blocker/out/main"));
    EXPECT_EQ(exporter.exportPackage(main, {dir.filePath(QStringLiteral("blocker/out")), false}, {}, &result), 0);
    // The package folder and its dependencies folder are each reported, so the export goes on
    // after the first failure. The log is therefore the sign of trouble here, since the code is 0.
    EXPECT_TRUE(log.messages.contains(QStringLiteral("Fail to create directory ") + blocked));
    EXPECT_TRUE(log.messages.contains(QStringLiteral("Fail to create directory ") + blocked +
                                      QStringLiteral("/dependencies")));
    EXPECT_FALSE(QFileInfo::exists(blocked));

    // The archive cannot be placed in a destination that does not exist.
    EXPECT_EQ(exporter.exportPackage(main, {dir.filePath(QStringLiteral("absent")), true}, {}, &result), 3);
    EXPECT_TRUE(result.exported);
    EXPECT_TRUE(result.archivePath.isEmpty());
}

} // namespace
