// The data layer as the graph-file service sets it up: hand-written packages
// read into its packages list get their behaviours (a graph renamed through
// its controller carries the other package's instance paths along, the
// dependency dictionary follows), and the exit hook tears the layer down
// newest first, the description accessor only after the whole table.
#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"
#include "core/urls/UrlAliases.h"
#include "core/urls/XmlValueConverter.h"
#include "data/modifications/DataModifierAsync.h"
#include "image/core/CachedSurfaceMgrComponent.h"
#include "image/font/FontDatabase.h"
#include "sceneload/manager/SceneManager.h"
#include "support/TestSupport.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/behaviours/BehaviorFactory.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/component/Component.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"
#include "vgrdatacontrol/behaviours/DependenciesDictionary.h"
#include "vgrdatacontrol/behaviours/DependencyManager.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/behaviours/PropagateIdentifierToUrl.h"
#include "vgrdatacontrol/component/SettingsComponent.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"
#include "vgrdatacontrol/component/VGRDataComponent.h"
#include "vgrservice/Service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace Content = Tev::VGRData::Content;
using namespace Tev::VGRDataControl;

// Works on the process-wide components table that Service::instance() fills, so each test, or its
// child process, calls that first. This function copies the list under the table's mutex, and the
// shared pointers it returns keep the components alive while the list exists. The first test
// compares positions in that list. The second follows one rename from a library graph through the
// instance paths of another package, the dictionary and undo. The last tears the layer down in a
// child process, records each end and reports through the exit code.
QList<QSharedPointer<QObject>> registered()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<QObject>()->components();
}

// The library of rename_lib.vgr and the package of rename_user.vgr, which
// instances the library's graph "folder/g" twice, read from a fresh folder
// and listed in the service's packages list in one call.
struct RenamePackages {
    // Does not assert. When a step fails, listed stays empty or the pointers stay null, so users
    // check listed.size() before anything else.
    RenamePackages()
    {
        manager = Tev::Core::firstComponent<PackagesListManager>();
        // Both files have to lie in the folder before the dependencies are resolved, since the
        // library is recognised by its path there.
        const QString libraryPath = copy(QStringLiteral("rename_lib.vgr"));
        const QString userPath = copy(QStringLiteral("rename_user.vgr"));
        if (!manager)
            return;
        QList<PackageLoadItem> items{{0, userPath, read(userPath), {}}};
        for (const PackageLoadItem& dependency : manager->resolveDependencies(items.front())) {
            // An item that already has a package needs no reading, and other dependencies are
            // passed over. The resolved uid and owner go along with the package just read.
            if (!dependency.package && dependency.filePath == libraryPath)
                items.append({dependency.uid, dependency.filePath, read(dependency.filePath), dependency.owner});
        }
        // Both packages or none: a single one would leave the references between them without a
        // target.
        if (items.size() == 2 && items[0].package && items[1].package)
            listed = manager->addPackages(items);
        user = manager->packageByFilePath(userPath).get();
        library = manager->packageByFilePath(libraryPath).get();
    }

    QString copy(const QString& name)
    {
        const QString target = QDir(folder.path()).filePath(name);
        QFile::copy(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/") + name), target);
        // QFile::copy takes the permissions of the source along, so the copy of a read-only
        // fixture would be read-only too.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    // Reads a package without listing it. The converter is built for this path, so relative URLs
    // in the file become absolute against the package's own place. The failure code is not looked
    // at here, as callers test the returned box.
    static PackageLoadItem::PackageBox read(const QString& path)
    {
        PackagesListManager::Converters converters{
            std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(path)};
        int failed = 1;
        int flags = PackageReader::NoBackup;
        return PackagesListManager::load(path, &failed, nullptr, {}, &converters, nullptr, nullptr, flags);
    }

    // Null when the library is missing or its first entry is not a group that starts with a graph,
    // so a test can assert on it before use.
    Content::Graph* graphG() const
    {
        auto* group = library ? dynamic_cast<Content::Group*>(library->content.at(0)) : nullptr;
        return group ? dynamic_cast<Content::Graph*>(group->content.at(0)) : nullptr;
    }

    // Needs user to be set and to start with a graph. A node that is no instance gives an empty
    // string, which makes a comparison fail and not crash.
    std::string instancePath(std::size_t node) const
    {
        const Content::CompNode* compNode = dynamic_cast<Content::Graph*>(user->content.at(0))->compNodes.elementAt(node);
        const Content::CompInstance* instance = compNode->compImplementation.compInstance();
        return instance ? instance->path.value() : std::string();
    }

    QString libraryUrl(const char* path) const
    {
        return QStringLiteral("pkg:///%1?dependency=%2").arg(QLatin1String(path)).arg(manager->packageUid(library));
    }

    // Declared first, so the files exist before the constructor body runs and are deleted only
    // after the members below have let go of the packages.
    QTemporaryDir folder;
    QSharedPointer<PackagesListManager> manager;
    QList<PackageLoadItem::PackageBox> listed;
    Content::Package* user = nullptr;
    Content::Package* library = nullptr;
};

// Gives the index of the first object that is a T or derives from it, or -1 if there is none.
template <class T>
int positionOf(const QList<QSharedPointer<QObject>>& objects)
{
    for (int index = 0; index < objects.size(); ++index) {
        if (dynamic_cast<T*>(objects[index].data()))
            return index;
    }
    return -1;
}

TEST(VgrServiceDataLayer, SetUpRegistersTheComponentsObjectsAfterTheServicesAndRootsTheNotifier)
{
    Tev::Vgr::Service::instance();
    const QList<QSharedPointer<QObject>> objects = registered();
    const std::vector<int> positions = {
        positionOf<Tev::Core::UrlAliasesMgr>(objects),
        positionOf<Tev::SceneLoad::SceneManager>(objects),
        positionOf<Tev::Font::FontDatabase>(objects),
        positionOf<Tev::Core::CommandManager>(objects),
        positionOf<Tev::Data::DataModifierAsync>(objects),
        positionOf<Tev::Image::Core::CachedSurfaceMgrComponent>(objects),
        positionOf<DependenciesDictionary>(objects),
        positionOf<DependencyManager>(objects),
        positionOf<UVTileUsageRecorder>(objects),
        positionOf<SettingsComponent>(objects),
        positionOf<PackagesListManager>(objects),
        positionOf<VGRDataComponent>(objects),
        positionOf<DataNotifier>(objects),
        positionOf<Component>(objects),
    };
    // The components have to follow each other without a gap, so one registered in between also
    // fails the test. If the first is at 2, DataNotifier, at index 12 in the list, has to be at
    // 14.
    for (std::size_t index = 0; index < positions.size(); ++index)
        EXPECT_EQ(positions[index], positions[0] + int(index)) << "registration " << index;

    const auto notifier = Tev::Core::firstComponent<DataNotifier>();
    ASSERT_TRUE(notifier);
    // Registering a further functor or atomic factory means changing these counts. The rename test
    // also picks its functor by index.
    EXPECT_EQ(notifier->functorCount(), 17u);
    EXPECT_NE(notifier->containerListener(), nullptr);
    EXPECT_EQ(GraphAtomicMgr::instance().factories().size(), 4);
}

TEST(VgrServiceDataLayer, ReadPackagesGetTheirBehavioursAndARenameCarriesTheirReferences)
{
    Tev::Vgr::Service::instance();
    RenamePackages packages;
    ASSERT_EQ(packages.listed.size(), 2);
    ASSERT_TRUE(packages.user && packages.library && packages.graphG());
    const QString oldUrl = packages.libraryUrl("folder/g");
    // As read, the path already is the absolute URL with the library's uid, which is the form the
    // dictionary is asked for below.
    ASSERT_EQ(packages.instancePath(0), oldUrl.toStdString());

    const auto notifier = Tev::Core::firstComponent<DataNotifier>();
    const auto dictionary = Tev::Core::firstComponent<DependenciesDictionary>();
    ASSERT_TRUE(notifier && dictionary);
    // The cast guards the index: if the order of the functors changes, it gives null and the
    // assertion stops the test.
    const auto* renames = dynamic_cast<const DataDynamicFactory<Behavior::PropagateIdentifierToUrl>*>(
        notifier->functorAt(5));
    ASSERT_TRUE(renames);
    EXPECT_TRUE(renames->behaviorFor(packages.graphG()));
    // One entry for each of the two instances in the user package.
    EXPECT_EQ(dictionary->dependencyObjects(oldUrl).size(), 2);

    // No widget application: every reference is accepted.
    CompGraphController controller{CompGraphController::GraphBox(packages.graphG())};
    // Only the library's graph is touched directly. The changes to the user package and the
    // dictionary have to follow from the behaviours.
    controller.setIdentifier(QStringLiteral("g2"));
    const QString newUrl = packages.libraryUrl("folder/g2");
    EXPECT_EQ(packages.graphG()->m_identifier.value(), "g2");
    EXPECT_EQ(packages.instancePath(0), newUrl.toStdString());
    EXPECT_EQ(packages.instancePath(1), newUrl.toStdString());
    EXPECT_EQ(dictionary->dependencyObjects(newUrl).size(), 2);
    // The entries have to move to the new URL, not be added there while the old ones stay.
    EXPECT_TRUE(dictionary->dependencyObjects(oldUrl).isEmpty());

    // One step: undone together.
    const auto modifier = Tev::Core::firstComponent<Tev::Data::DataModifierAsync>();
    // The controller's change lands in the history of the registered modifier, so the undo is
    // asked for there.
    ASSERT_TRUE(modifier && modifier->history().undo());
    EXPECT_EQ(packages.graphG()->m_identifier.value(), "g");
    EXPECT_EQ(packages.instancePath(1), oldUrl.toStdString());
    EXPECT_EQ(dictionary->dependencyObjects(oldUrl).size(), 2);

    // The packages list outlives this test, so the packages are taken out again. Their dictionary
    // entries have to go with them.
    EXPECT_TRUE(packages.manager->removePackages(packages.listed));
    EXPECT_TRUE(dictionary->dependencyObjects(oldUrl).isEmpty());
}

// Records each object's end and whether the description accessor was still
// there at that moment.
struct Ending {
    std::string name;
    bool accessorAlive;
};

// Notes the end of the first registered T. The connection holds a reference to endings, so the
// vector must outlive the object. If there is no such object, nothing is connected, and the
// missing name makes the final comparison fail.
template <class T>
void watchEnd(std::vector<Ending>& endings, const char* name)
{
    // The temporary list lets go of its shared pointers when the function returns, so watching
    // does not put off the end of a component.
    for (const QSharedPointer<QObject>& object : registered()) {
        if (dynamic_cast<T*>(object.data())) {
            QObject::connect(object.data(), &QObject::destroyed, [&endings, name] {
                endings.push_back({name, DataDescAccessor::instance() != nullptr});
            });
            return;
        }
    }
}

// Runs in a child process: the hook ends the process-wide layer.
void runExitHookAndExit()
{
    Tev::Vgr::Service::instance();
    // Declared outside the block, because the handlers write into it while the hook destroys the
    // components.
    std::vector<Ending> endings;
    {
        // Behaviours exist on the packages when the hook runs.
        RenamePackages packages;
        // Exit code 2 tells a failed setup apart from a wrong teardown, which gives 1.
        if (packages.listed.size() != 2 || !DataDescAccessor::instance())
            std::_Exit(2);
        // This pointer shares ownership. If it were kept, the manager would outlive the hook and
        // its end would come out of order.
        packages.manager.reset();
        // The order of these calls does not matter, since entries are added as the objects end.
        watchEnd<Component>(endings, "Component");
        watchEnd<DataNotifier>(endings, "DataNotifier");
        watchEnd<VGRDataComponent>(endings, "VGRDataComponent");
        watchEnd<PackagesListManager>(endings, "PackagesListManager");
        watchEnd<SettingsComponent>(endings, "SettingsComponent");
        watchEnd<UVTileUsageRecorder>(endings, "UVTileUsageRecorder");
        watchEnd<DependencyManager>(endings, "DependencyManager");
        watchEnd<DependenciesDictionary>(endings, "DependenciesDictionary");
        watchEnd<Tev::Image::Core::CachedSurfaceMgrComponent>(endings, "CachedSurfaceMgrComponent");
        watchEnd<Tev::Data::DataModifierAsync>(endings, "DataModifierAsync");
        watchEnd<Tev::Core::CommandManager>(endings, "CommandManager");
        watchEnd<Tev::Font::FontDatabase>(endings, "FontDatabase");
        watchEnd<Tev::SceneLoad::SceneManager>(endings, "SceneManager");
        watchEnd<Tev::Core::UrlAliasesMgr>(endings, "UrlAliasesMgr");
        // The two packages are still held by listed at this point and are let go at the end of the
        // block.
        Tev::Vgr::releaseGlobalServices();
    }
    // The exact reverse of the registration order checked in the first test.
    const std::vector<std::string> expected = {
        "Component",         "DataNotifier",           "VGRDataComponent",          "PackagesListManager",
        "SettingsComponent", "UVTileUsageRecorder",    "DependencyManager",         "DependenciesDictionary",
        "CachedSurfaceMgrComponent", "DataModifierAsync", "CommandManager",         "FontDatabase",
        "SceneManager",      "UrlAliasesMgr"};
    std::vector<std::string> names;
    bool accessorThroughout = true;
    for (const Ending& ending : endings) {
        names.push_back(ending.name);
        accessorThroughout = accessorThroughout && ending.accessorAlive;
        // An exit code cannot say which component came out of order, so the sequence is printed.
        // gtest shows the child's error output when the death test fails.
        std::fprintf(stderr, "%s%s\n", ending.name.c_str(), ending.accessorAlive ? "" : " (no accessor)");
    }
    // The accessor was there at each recorded end and is gone now, so it went after them. The
    // table has to be empty as well.
    const bool released = DataDescAccessor::instance() == nullptr && registered().isEmpty();
#if defined(__SANITIZE_ADDRESS__)
    // The child ends without the exit-time leak check: run it here, after
    // the layer is gone.
    const bool noLeaks = __lsan_do_recoverable_leak_check() == 0;
#else
    // Without AddressSanitizer there is no leak check to run, so this condition always holds.
    const bool noLeaks = true;
#endif
    // Leaves without running static destructors or exit handlers, so nothing that happens later
    // can change the verdict.
    std::_Exit(names == expected && accessorThroughout && released && noLeaks ? 0 : 1);
}

// The hook would take the layer away from the other tests, so it runs in a child process. The
// DeathTest ending of the suite name makes gtest run it before the ordinary suites.
TEST(VgrServiceDataLayerDeathTest, ExitHookEndsTheLayerNewestFirstThenTheDescriptions)
{
    EXPECT_EXIT(runExitHookAndExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
