// Building a package through its controller as the graph-file service does:
// every kind of creation with undo and redo, the queries over a package and
// its folders, the save of what was built read back equal, and the lookups
// of a package's controller and of a folder by its path.
#include "PackagesHarness.h"

#include "vgrdata/content/Function.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/packages/FunctionController.h"
#include "vgrdatacontrol/packages/GroupController.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PackageController.h"
#include "vgrdatacontrol/packages/PackageListener.h"
#include "vgrdatacontrol/packages/PackageSave.h"
#include "vgrdatacontrol/resources/ResourceFiles.h"
#include "vgrdatacontrol/resources/ResourceListener.h"

#include <QBuffer>
#include <QDomDocument>
#include <QImage>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace Tev::VGRDataControl;
namespace Content = Tev::VGRData::Content;
using Tev::Test::PackagesHarness;

// Used as an insertion index: it lies past the end of any list, so the new item is appended.
constexpr quint64 kEnd = std::numeric_limits<quint64>::max();

// Each colour gives different bytes, so files made with different colours cannot be mistaken for
// one another.
QByteArray pngBytes(const QColor& color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lists the direct items only. What lies in a folder does not appear, so the folder's own resource
// has to be checked through the group.
QStringList identifiers(const Content::Content& content)
{
    QStringList names;
    for (std::size_t i = 0; i < content.count(); ++i)
        names << QString::fromStdString(content.elementAt(i)->identifier().value());
    return names;
}

// Counts by the dynamic type of each entry, since other kinds of listeners may hang on the same
// package.
int listenerCount(Content::Package& package)
{
    int count = 0;
    for (const auto& entry : package.listenerEntries())
        count += dynamic_cast<PackageListener*>(entry.listener.get()) ? 1 : 0;
    return count;
}

// A new package listed under a path in a temporary folder, referencing
// itself, in a packages list with history.
class PackageControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = harness.dir.path();
        packagePath = root + QStringLiteral("/project/built.vgr");
        package = PackagesListManager::createPackage(QStringLiteral("built"));
        // The package has to be in the list before anything is created in it: creation in an
        // unlisted package yields nothing, as ADetachedParentGetsNothing shows.
        ASSERT_EQ(harness.manager->addPackages({PackageLoadItem{0, packagePath, package, {}}}).size(), 1);
        // The package depends on itself, which the saved file and the dependency query show as
        // "?himself".
        ASSERT_TRUE(harness.manager->referencePackage(package, package));
        parent = package.get();
        // Listing and referencing may already have left steps in the history, so the tests count
        // from here and not from zero.
        setupSteps = harness.recorder->size();
    }

    // Declared first and therefore destroyed last, after the boxes below that point into its
    // package.
    PackagesHarness harness{true};
    QString root;
    QString packagePath;
    PackagesHarness::PackageBox package;
    PackageController::ParentBox parent;
    int setupSteps = 0;
};

TEST_F(PackageControllerTest, BuildsUndoesRedoesSavesAndReadsBackEqual)
{
    // The four places lead to different saved paths: below the package's folder, beside it, under
    // one alias, and under an alias nested in another.
    const QString inside = root + QStringLiteral("/project/img/inside.png");
    const QString outside = root + QStringLiteral("/other/outside.png");
    const QString shallow = root + QStringLiteral("/lib/shallow.png");
    const QString deeper = root + QStringLiteral("/lib/deep/deeper.png");
    writeFile(inside, pngBytes(Qt::red));
    writeFile(outside, pngBytes(Qt::green));
    writeFile(shallow, pngBytes(Qt::blue));
    writeFile(deeper, pngBytes(Qt::white));
    const QByteArray embedded = pngBytes(Qt::black);

    CompGraphController* graph = PackageController::newGraph(parent, QString(), kEnd);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->identifier(), QStringLiteral("Untitled_Graph"));
    // The first graph already took the default name, so the second gets the suffix _1.
    EXPECT_EQ(PackageController::newGraph(parent, QString(), kEnd)->identifier(), QStringLiteral("Untitled_Graph_1"));
    // Index 0 puts the function ahead of the two graphs made before it, which the expected order
    // below relies on.
    const QSharedPointer<FunctionController> function = PackageController::newFunction(parent, QString(), 0);
    ASSERT_TRUE(function);
    EXPECT_EQ(function->identifier(), QStringLiteral("Untitled_Function"));
    const QSharedPointer<GroupController> folder = PackageController::newFolder(parent, QString(), kEnd);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->identifier(), QStringLiteral("Untitled_Folder"));
    // The group itself now serves as the parent, so the next resource goes into the folder and not
    // into the package.
    const PackageController::ParentBox group = folder->group().get();
    ResourceListener* inFolder =
        PackageController::addEmbeddedResource(group, "bitmap", QString(), embedded, QStringLiteral("png"), inside, kEnd);
    ASSERT_TRUE(inFolder);
    EXPECT_EQ(inFolder->identifier(), QStringLiteral("Untitled_Resource"));
    ASSERT_TRUE(PackageController::addLinkedResource(parent, "bitmap", QStringLiteral("png"), QStringLiteral("inside"),
                                                     inside, kEnd));
    ASSERT_TRUE(PackageController::addLinkedResource(parent, "bitmap", QStringLiteral("png"), QStringLiteral("outside"),
                                                     outside, kEnd));
    ASSERT_TRUE(PackageController::addLinkedResource(parent, "bitmap", QStringLiteral("png"), QStringLiteral("shallow"),
                                                     shallow, kEnd));
    ASSERT_TRUE(PackageController::addLinkedResource(parent, "bitmap", QStringLiteral("png"), QStringLiteral("deeper"),
                                                     deeper, kEnd));
    // The file is copied into a folder named after the package, so built.vgr gets built.resources
    // beside it, and the resource then points to the copy.
    ResourceListener* copy =
        PackageController::addLinkedResourceCopy(parent, "bitmap", QStringLiteral("png"), QString(), outside, kEnd);
    ASSERT_TRUE(copy);
    const QString copyPath = root + QStringLiteral("/project/built.resources/outside.png");
    EXPECT_EQ(copy->filePath(), copyPath);
    EXPECT_TRUE(QFileInfo::exists(copyPath));

    // Names are free within their own container: the folder's resource does
    // not number the package's.
    const QStringList built{"Untitled_Function", "Untitled_Graph", "Untitled_Graph_1", "Untitled_Folder",
                            "inside",            "outside",        "shallow",          "deeper",
                            "Untitled_Resource"};
    EXPECT_EQ(identifiers(package->content), built);
    // Ten creations make ten steps. The two graphs, the function and the folder have unnamed
    // steps, and the copied resource uses the same step name as a linked one.
    EXPECT_EQ(harness.recorder->names().mid(setupSteps),
              QStringList({"", "", "", "", "Add Embedded Resource", "Add Linked Resource", "Add Linked Resource",
                           "Add Linked Resource", "Add Linked Resource", "Add Linked Resource"}));

    // Each creation is one step: undone newest first, the embedded resource
    // leaves its folder, then everything comes back.
    const QByteArray document = Content::writePackageDocument(*package);
    // The folder stays in the package until its own creation is undone, so this pointer can be
    // read while the resources are taken out, and it is not used after that.
    auto* groupObject = dynamic_cast<Content::Group*>(group.get());
    ASSERT_TRUE(groupObject);
    for (int step = 0; step < 5; ++step)
        ASSERT_TRUE(harness.recorder->undo());
    // The five linked resources, the copy among them, are gone. The function, two graphs and the
    // folder are left, and the folder still holds its embedded resource.
    EXPECT_EQ(identifiers(package->content).size(), 4);
    EXPECT_EQ(groupObject->content.count(), 1u);
    // The sixth undo reaches into the folder and empties it. The remaining four take out the
    // folder, the function and both graphs, which makes ten in all.
    ASSERT_TRUE(harness.recorder->undo());
    EXPECT_EQ(groupObject->content.count(), 0u);
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE(harness.recorder->undo());
    EXPECT_EQ(package->content.count(), 0u);
    EXPECT_EQ(harness.recorder->size(), setupSteps);
    // Redo returns false once nothing is left to redo, and that ends the loop.
    while (harness.recorder->redo()) {
    }
    EXPECT_EQ(Content::writePackageDocument(*package), document);
    EXPECT_TRUE(QFileInfo::exists(copyPath)); // the copy is not undone

    Tev::Core::UrlAliases aliases;
    aliases.setAlias(QStringLiteral("lib"), root + QStringLiteral("/lib"));
    aliases.setAlias(QStringLiteral("deep"), root + QStringLiteral("/lib/deep"));
    ASSERT_TRUE(savePackage(*package, packagePath, aliases));
    QDomDocument saved;
    QFile file(packagePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(saved.setContent(&file));
    QStringList stored;
    // All filename elements are collected before the filepath elements. That is why the copy's own
    // file comes second in the list, although its resource is the last in the document.
    for (const char* tag : {"filename", "filepath"}) {
        const QDomNodeList elements = saved.elementsByTagName(QString::fromLatin1(tag));
        for (int i = 0; i < elements.count(); ++i)
            stored << elements.at(i).toElement().attribute(QStringLiteral("v"));
    }
    // The last six values are the source paths of the six resources in document order, the
    // folder's embedded one first. The copy keeps the path of its original as its source.
    EXPECT_EQ(stored, QStringList({"?himself", "built.resources/outside.png", "img/inside.png", "img/inside.png",
                                   "../other/outside.png", "lib://shallow.png", "deep://deeper.png",
                                   "../other/outside.png"}));

    QSharedPointer<Tev::Core::Report> report;
    PackagesHarness::PackageBox read = Tev::Test::readPackageFile(packagePath, aliases, report);
    // The report is filled by the read and says why it failed, so it is printed with the
    // assertion.
    ASSERT_TRUE(read) << report->toText(2).toStdString();
    // The box does not delete what it points to and this package is in no list, so the test takes
    // ownership.
    std::unique_ptr<Content::Package> owned(read.get());
    // The document was written before the save, so equality also shows that relative and aliased
    // paths turn back into those the package holds in memory.
    EXPECT_EQ(Content::writePackageDocument(*owned), document);
}

TEST_F(PackageControllerTest, QueriesOverPackageAndFolder)
{
    const QString plainPath = root + QStringLiteral("/p.png");
    writeFile(plainPath, pngBytes(Qt::red));
    // The order is built step by step: last alone, then first in front of it, then the linked
    // resource at index 1 between them. The other two resources are appended and numbered on from
    // the default name.
    PackageController::newGraph(parent, QStringLiteral("last"), kEnd);
    PackageController::newGraph(parent, QStringLiteral("first"), 0);
    ResourceListener* linked =
        PackageController::addLinkedResource(parent, "bitmap", QStringLiteral("png"), QString(), plainPath, 1);
    // No bytes are given, though the path names a real file. The checks further down make sure
    // that the file is not read in their place.
    PackageController::addEmbeddedResource(parent, "bitmap", QString(), QByteArray(), QStringLiteral("png"), plainPath,
                                           kEnd);
    PackageController::addLinkedResourceCopy(parent, "bitmap", QStringLiteral("png"), QString(), plainPath, kEnd);
    EXPECT_EQ(identifiers(package->content),
              QStringList({"first", "Untitled_Resource", "last", "Untitled_Resource_1", "Untitled_Resource_2"}));

    EXPECT_EQ(PackageController::itemCount(parent), 5);
    EXPECT_EQ(PackageController::indexOfItem(parent, QStringLiteral("last")), 2);
    EXPECT_EQ(PackageController::itemAt(parent, 2).get(), package->content.at(2));
    // There are five items, so 0 to 4 are valid, and the positions just outside on either side
    // give an empty box.
    EXPECT_FALSE(PackageController::itemAt(parent, -1));
    EXPECT_FALSE(PackageController::itemAt(parent, 5));
    // Identifiers are matched with regard to case, and so is the format in the resource search
    // below.
    EXPECT_EQ(PackageController::indexOfItem(parent, QStringLiteral("LAST")), -1);
    // The embedded resource comes from the same file with the same type and format, yet the search
    // has to return the linked one.
    EXPECT_EQ(PackageController::findLinkedResource(parent, "bitmap", QStringLiteral("png"), plainPath), linked);
    EXPECT_FALSE(PackageController::findLinkedResource(parent, "bitmap", QStringLiteral("PNG"), plainPath));
    // The item at index 2 is the graph last, which holds no resources, so the search ends empty.
    EXPECT_FALSE(PackageController::findLinkedResource(PackageController::ParentBox(package->content.at(2)), "bitmap",
                                                       QStringLiteral("png"), plainPath));

    // An empty block stays empty.
    auto* empty = dynamic_cast<Content::Resource*>(package->content.at(3));
    ASSERT_TRUE(empty);
    auto* block = dynamic_cast<Content::BinEmbedded*>(empty->source.held());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->strdata.value(), "");
    EXPECT_EQ(block->datalength.value(), 0u);
    // The source path is kept even when there is no data.
    EXPECT_EQ(empty->filepath.value(), plainPath.toStdString());

    const QSharedPointer<PackageController> controller = PackageController::fromPackage(package);
    EXPECT_EQ(controller->filePath(), packagePath);
    EXPECT_EQ(controller->fileName(), QStringLiteral("built.vgr"));
    const unsigned int self = harness.manager->packageUid(package.get());
    // The package's own uid resolves because SetUp made it a dependency of itself. The next number
    // is no dependency and gives an empty name.
    EXPECT_EQ(controller->dependencyFileName(self), QStringLiteral("?himself"));
    EXPECT_EQ(controller->dependencyFileName(self + 1), QString());
}

TEST_F(PackageControllerTest, EmbeddedFormatRule)
{
    // A missing format is filled in only for the exact type svg, and then as SVG in capitals. The
    // type SVG in capitals gets nothing, a given format such as svgz is kept as it is, and a
    // bitmap without a format stays without one.
    const struct {
        std::string type;
        const char* format;
        const char* stored;
    } cases[] = {{"svg", "", "SVG"}, {"SVG", "", ""}, {"svg", "svgz", "svgz"}, {"bitmap", "", ""}};
    for (const auto& c : cases) {
        ResourceListener* listener = PackageController::addEmbeddedResource(
            parent, c.type, QString(), QByteArray("<svg/>"), QString::fromLatin1(c.format), QString(), kEnd);
        ASSERT_TRUE(listener);
        EXPECT_EQ(listener->format(), QString::fromLatin1(c.stored)) << c.type << "/" << c.format;
    }
}

TEST_F(PackageControllerTest, ADetachedParentGetsNothing)
{
    // No list holds this package, so the test owns it and has to delete it.
    std::unique_ptr<Content::Package> unlisted(PackagesListManager::createPackage(QStringLiteral("loose")).get());
    const PackageController::ParentBox loose(unlisted.get());
    const int steps = harness.recorder->size();
    // Each creation must return empty and leave no trace: the package stays without items and the
    // history keeps its length. An empty parent is treated the same way.
    EXPECT_FALSE(PackageController::newGraph(loose, QString(), kEnd));
    EXPECT_FALSE(PackageController::newFunction(loose, QString(), kEnd));
    EXPECT_FALSE(PackageController::newFolder(loose, QString(), kEnd));
    EXPECT_FALSE(PackageController::addLinkedResource(loose, "bitmap", QString(), QString(), QString(), kEnd));
    EXPECT_FALSE(PackageController::newGraph(PackageController::ParentBox(), QString(), kEnd));
    EXPECT_EQ(unlisted->content.count(), 0u);
    EXPECT_EQ(harness.recorder->size(), steps);

    // Items of a package outside the list are not counted as live.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    // The item goes in directly, since the creation functions refuse an unlisted package.
    unlisted->content.appendWithoutHistory(nullptr, Content::Graph::create(QStringLiteral("g"), QString()));
    // The count reads the content as it stands, while the lookup by name does not find the same
    // item.
    EXPECT_EQ(PackageController::itemCount(loose), 1);
    EXPECT_EQ(PackageController::indexOfItem(loose, QStringLiteral("g")), -1);
    // A package outside the list still gets a controller, only without a path.
    EXPECT_EQ(PackageController::fromPackage(unlisted.get())->filePath(), QString());
}

TEST_F(PackageControllerTest, ControllerLookups)
{
    CompGraphController* graph = PackageController::newGraph(parent, QStringLiteral("g"), kEnd);
    ASSERT_TRUE(graph);
    // Held to the end of the test, so the lookups from a child and from the package itself can be
    // compared with it.
    const QSharedPointer<PackageController> first = PackageController::fromPackage(package);
    ASSERT_TRUE(first);
    EXPECT_EQ(PackageController::fromObject(PackageController::ParentBox(package->content.at(0))), first);
    EXPECT_EQ(PackageController::fromObject(parent), first);
    // Several lookups from different starting objects must share one listener on the package.
    EXPECT_EQ(listenerCount(*package), 1);

    Content::Graph loose;
    EXPECT_FALSE(PackageController::fromObject(PackageController::ParentBox(&loose)));
    // A failed lookup must not leave a listener behind on the object it was asked about.
    EXPECT_TRUE(loose.listenerEntries().empty());
}

TEST_F(PackageControllerTest, FolderLookupByPath)
{
    const QSharedPointer<GroupController> folder = PackageController::newFolder(parent, QStringLiteral("maps"), kEnd);
    ASSERT_TRUE(folder);
    PackageController::newGraph(parent, QStringLiteral("g"), kEnd);
    const int steps = harness.recorder->size();

    // A folder with this path exists, so it is returned as it is and no history step is made.
    EXPECT_EQ(PackageController::folder(package, QStringLiteral("maps")), folder);
    EXPECT_EQ(harness.recorder->size(), steps);

    // An item named g exists, but it is a graph, so it does not count as the folder and a new one
    // is made. As g is taken in the package, the folder becomes g_1 and is appended at index 2,
    // after maps and g.
    const QSharedPointer<GroupController> made = PackageController::folder(package, QStringLiteral("g"));
    ASSERT_TRUE(made);
    EXPECT_NE(made, folder);
    EXPECT_EQ(harness.recorder->size(), steps + 1);
    ASSERT_EQ(package->content.count(), 3u);
    EXPECT_EQ(package->content.at(2), made->group().get());
    EXPECT_EQ(made->identifier(), QStringLiteral("g_1"));

    // The free name has to be worked out before the call, because afterwards the new folder itself
    // would occupy it.
    const QString free = uniqueIdentifier(parent, QStringLiteral("none/deeper"));
    const QSharedPointer<GroupController> nested = PackageController::folder(package, QStringLiteral("none/deeper"));
    ASSERT_TRUE(nested);
    // The slash does not lead to a chain of folders: the package gains one item, from three to
    // four, named from the whole text.
    EXPECT_EQ(package->content.count(), 4u);
    EXPECT_EQ(nested->identifier(), free);
}

} // namespace
