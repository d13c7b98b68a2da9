// The packages list manager over three hand-written packages (an assembly
// depending on bricks and mortar; bricks depending on itself by name and
// twice on mortar): loading as the cooker does, uid clashes, listing with
// and without undo, dependencies between packages and the URLs that name
// other packages.
#include "PackagesHarness.h"

#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/packages/PackageEntryTable.h"


using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;
using Tev::Test::PackagesHarness;
using PackageBox = PackagesListManager::PackageBox;

namespace {

// Compares by file name alone, because the fixtures are copied into a temporary folder whose path
// differs on each run. A name such as "?himself" has no folder part and comes through unchanged.
QStringList dependencyNames(const Package* package)
{
    QStringList names;
    for (std::size_t index = 0; index < package->dependencies.count(); ++index)
        names << QFileInfo(QString::fromStdString(package->dependencies.elementAt(index)->filename.value())).fileName();
    return names;
}

// Returns the uid of the first dependency with that file name, or 0 when there is none. A listed
// package has a uid other than 0, so a missing dependency cannot pass for a match.
unsigned int dependencyUid(const Package* package, const QString& fileName)
{
    for (std::size_t index = 0; index < package->dependencies.count(); ++index) {
        const Dependency* dependency = package->dependencies.elementAt(index);
        if (QFileInfo(QString::fromStdString(dependency->filename.value())).fileName() == fileName)
            return dependency->uid.value();
    }
    return 0;
}

// Null when the content at that index is something other than a graph; callers pass packages whose
// content there is known to be one.
Graph* graphOf(const Package* package, std::size_t index = 0)
{
    return dynamic_cast<Graph*>(package->content.at(index));
}

// Reads the URL by which a node of the package's first graph names another graph. A node that
// holds no instance gives an empty string, which matches none of the expected URLs.
QString instancePath(const Package* package, std::size_t node)
{
    CompInstance* instance = graphOf(package)->compNodes.elementAt(node)->compImplementation.compInstance();
    return instance ? QString::fromStdString(instance->path.value()) : QString();
}

// Makes a package that the test owns and that is in no list. Once such a package is listed, the
// owner must release it, or it would be deleted twice.
std::unique_ptr<Package> otherPackage(const QString& identifier)
{
    return std::unique_ptr<Package>(PackagesListManager::createPackage(identifier).get());
}

// Runs each test twice: the flag decides whether the harness records undo steps. Without them its
// recorder and modifier are null, which is why the tests ask for these before using the history.
// The fixture files are copied for each test, so changes do not reach the next one.
class PackagesListTest : public ::testing::TestWithParam<bool> {
protected:
    PackagesListTest() : harness(GetParam())
    {
        // From here on a, b and c are the paths of the copies: the assembly, the bricks and the
        // mortar.
        a = harness.copyFixture(QStringLiteral("deps_a.vgr"));
        b = harness.copyFixture(QStringLiteral("deps_b.vgr"));
        c = harness.copyFixture(QStringLiteral("deps_c.vgr"));
    }

    // A package of an earlier session that holds uid 500 under another file.
    void listClashingPackage()
    {
        std::unique_ptr<Package> clash = otherPackage(QStringLiteral("Clash"));
        // Each item carries a uid, a file path, the package and the owner it was read for, here
        // none. The package stays with the unique pointer until the list has accepted it, so a
        // failed assertion below still deletes it.
        const QList<PackageBox> listed = harness.manager->addPackages(
            {PackageLoadItem{500, QDir(harness.dir.path()).filePath(QStringLiteral("clash.vgr")), clash.get(), {}}});
        ASSERT_EQ(listed.size(), 1);
        clash.release(); // listed
    }

    // Finds the package by its file, as uids may have changed on loading. Null when no listed
    // package has that path.
    Package* listed(const QString& path) const { return harness.manager->packageByFilePath(path).get(); }

    // Declared before the harness, so the capture is already running while the harness is built
    // and still runs while it is taken down.
    Tev::Test::ControlLogCapture log;
    PackagesHarness harness;
    QString a, b, c;
};

} // namespace

TEST_P(PackagesListTest, LoadsDependenciesAsTheCookerDoes)
{
    // Has to come before the load: uid 500 must already be taken when the mortar arrives, or the
    // mortar would keep it and no clash would be tested.
    listClashingPackage();
    const QList<PackageBox> packages = harness.loadWithDependencies(a);
    // Three and not four: the mortar is named by the assembly and by the bricks, but it is read
    // and listed once. The clashing package was there before and is not part of the result.
    ASSERT_EQ(packages.size(), 3);
    Package* assembly = listed(a);
    Package* bricks = listed(b);
    Package* mortar = listed(c);
    ASSERT_TRUE(assembly && bricks && mortar);
    // The requested package leads the result, before the dependencies that were read for it.
    EXPECT_EQ(packages[0].get(), assembly);

    // Broken dependencies of the bricks left with their warnings.
    EXPECT_EQ(dependencyNames(bricks), (QStringList{QStringLiteral("?himself"), QStringLiteral("deps_c.vgr")}));
    EXPECT_TRUE(log.messages.contains(QStringLiteral("Removed bad himself dependency '") + b + QStringLiteral("'\n")))
        << log.messages.join('|').toStdString();
    EXPECT_TRUE(log.messages.contains(QStringLiteral("Removed multi dependency '") + c + QStringLiteral("'\n")));

    // Uids: the fresh assembly got a new one, the bricks kept theirs and the
    // mortar, whose uid was taken, got a new one that its owner follows.
    const unsigned int mortarUid = harness.manager->packageUid(mortar);
    // Nothing else held 600, so the uid by which the bricks are named in the file remains valid.
    EXPECT_EQ(harness.manager->packageUid(bricks), 600u);
    EXPECT_NE(mortarUid, 500u);
    EXPECT_NE(mortarUid, 0u);
    EXPECT_NE(harness.manager->packageUid(assembly), 0u);
    // The uid is stored in two places, the dependency entry and the "dependency" part of instance
    // URLs. Both must change together: an entry with the new uid beside a URL still saying 500
    // would lead to the clashing package.
    EXPECT_EQ(dependencyUid(assembly, QStringLiteral("deps_c.vgr")), mortarUid);
    EXPECT_EQ(dependencyUid(assembly, QStringLiteral("deps_b.vgr")), 600u);
    EXPECT_EQ(instancePath(assembly, 0), QStringLiteral("pkg:///bricks?dependency=600"));
    EXPECT_EQ(instancePath(assembly, 1), QStringLiteral("pkg:///mortar?dependency=%1").arg(mortarUid));
    // A URL without a "dependency" part names a graph of its own package, so renumbering other
    // packages leaves it alone.
    EXPECT_EQ(instancePath(assembly, 3), QStringLiteral("pkg:///helper"));
    // The mortar was read for the bricks, its first owner; both owners follow.
    EXPECT_EQ(dependencyUid(bricks, QStringLiteral("deps_c.vgr")), mortarUid);
    EXPECT_EQ(instancePath(bricks, 0), QStringLiteral("pkg:///mortar?dependency=%1").arg(mortarUid));
    EXPECT_EQ(harness.manager->packageByUid(mortarUid).get(), mortar);
    // 0 means "no uid" and must not find a package.
    EXPECT_FALSE(harness.manager->packageByUid(0));
    // The clashing package was listed first and sits at index 0, so the assembly follows at 1.
    // With four packages listed, index 4 is just past the end and gives an empty box.
    EXPECT_EQ(harness.manager->packageAt(1).get(), assembly);
    EXPECT_FALSE(harness.manager->packageAt(4));

    // Listing the same file again under its uid changes nothing.
    std::unique_ptr<Package> again = otherPackage(QStringLiteral("Again"));
    // The file is already listed, so the new object is turned down. It stays unattached and the
    // unique pointer remains its owner.
    EXPECT_TRUE(harness.manager->addPackages({PackageLoadItem{600, b, again.get(), {}}}).isEmpty());
    EXPECT_FALSE(again->isAttachedToRoot());

    // Dependencies come before their owners, each package once.
    QList<PackageBox> order;
    // The walk finishes what a package depends on before it adds the package itself: the assembly
    // leads to the bricks, the bricks to the mortar, so the mortar comes out first. The second way
    // to the mortar, straight from the assembly, adds nothing.
    harness.manager->collectDependencies(order, assembly);
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[0].get(), mortar);
    EXPECT_EQ(order[1].get(), bricks);
    EXPECT_EQ(order[2].get(), assembly);
}

TEST_P(PackagesListTest, KnownFilesKeepTheirUidAndNewPackagesGetFreshOnes)
{
    ASSERT_EQ(harness.loadWithDependencies(a).size(), 3);
    // A new owner names the bricks file under a uid of another session.
    PackageBox owner = PackagesListManager::createPackage(QStringLiteral("Owner"));
    // Names the bricks by their real path but under uid 777, while the list knows that file as
    // 600.
    owner->dependencies.appendWithoutHistory(nullptr, Dependency::create(b.toStdString(), 777, "package", 0, 0));
    auto graph = Graph::create(QStringLiteral("g"), QString());
    auto node = std::make_unique<CompNode>();
    auto instance = std::make_unique<CompInstance>();
    assignDetached(instance->path, std::string("pkg:///bricks?dependency=777"));
    // Kept because the instance is moved into its node on the next line; the object itself stays
    // where it is, so the pointer remains good for the check below.
    CompInstance* held = instance.get();
    node->compImplementation.assignAlternative(std::move(instance));
    graph->compNodes.appendWithoutHistory(nullptr, std::move(node));
    owner->content.appendWithoutHistory(nullptr, std::move(graph));
    std::unique_ptr<Package> copy = otherPackage(QStringLiteral("BricksAgain"));
    PackageBox second = PackagesListManager::createPackage(QString());

    // Uid 0 asks for a fresh uid. The second item names the owner in its last field, which tells
    // the list whose references to correct when the bricks turn out to be listed already.
    const QList<PackageBox> listed = harness.manager->addPackages(
        {PackageLoadItem{0, QString(), owner, {}}, PackageLoadItem{777, b, copy.get(), owner},
         PackageLoadItem{0, QString(), second, {}}});
    // The owner and the second package are listed; the copy of the bricks is left out, as its file
    // is known.
    ASSERT_EQ(listed.size(), 2);
    EXPECT_FALSE(copy->isAttachedToRoot());
    // The list's uid wins over the one that came with the item: 777 becomes 600 in the dependency
    // entry and in the instance URL, so both still lead to the bricks.
    EXPECT_EQ(owner->dependencies.elementAt(0)->uid.value(), 600u);
    EXPECT_EQ(held->path.value(), "pkg:///bricks?dependency=600");
    // Made in the same second, still apart.
    const unsigned int ownerUid = harness.manager->packageUid(owner.get());
    EXPECT_NE(ownerUid, 0u);
    EXPECT_NE(harness.manager->packageUid(second.get()), 0u);
    EXPECT_NE(harness.manager->packageUid(second.get()), ownerUid);
}

TEST_P(PackagesListTest, SelfReferencesFollowOnlyTheirOwnPackage)
{
    // Two packages saved in different sessions under the same uid, each
    // naming itself by that uid.
    const auto make = [](const QString& identifier, CompInstance*& held) {
        // Builds a package whose dependency on itself and whose only instance both use uid 500,
        // and hands the instance back through the reference parameter so that its URL can be read
        // after listing.
        PackageBox package = PackagesListManager::createPackage(identifier);
        package->dependencies.appendWithoutHistory(nullptr, Dependency::create("?himself", 500, "package", 0, 0));
        auto graph = Graph::create(QStringLiteral("g"), QString());
        auto node = std::make_unique<CompNode>();
        auto instance = std::make_unique<CompInstance>();
        assignDetached(instance->path, std::string("pkg:///g?dependency=500"));
        held = instance.get();
        node->compImplementation.assignAlternative(std::move(instance));
        graph->compNodes.appendWithoutHistory(nullptr, std::move(node));
        package->content.appendWithoutHistory(nullptr, std::move(graph));
        return package;
    };
    CompInstance* firstPath = nullptr;
    CompInstance* secondPath = nullptr;
    PackageBox first = make(QStringLiteral("First"), firstPath);
    PackageBox second = make(QStringLiteral("Second"), secondPath);
    const QString folder = harness.dir.path();
    // Listed in a single call, so the clash arises within the batch. The first item keeps 500 and
    // the second has to be renumbered.
    ASSERT_EQ(harness.manager
                  ->addPackages({PackageLoadItem{500, folder + QStringLiteral("/first.vgr"), first, {}},
                                 PackageLoadItem{500, folder + QStringLiteral("/second.vgr"), second, {}}})
                  .size(),
              2);
    const unsigned int secondUid = harness.manager->packageUid(second.get());
    // Neither file exists yet; each path still finds its own package.
    EXPECT_EQ(harness.manager->packageByFilePath(folder + QStringLiteral("/second.vgr")).get(), second.get());
    // The detour through "." still finds the package, so paths are compared by the place they name
    // and not letter by letter.
    EXPECT_EQ(harness.manager->packageByFilePath(folder + QStringLiteral("/./first.vgr")).get(), first.get());
    EXPECT_FALSE(harness.manager->packageByFilePath(folder + QStringLiteral("/third.vgr")));
    EXPECT_EQ(harness.manager->packageUid(first.get()), 500u);
    EXPECT_NE(secondUid, 500u);
    // The first package must stay as it was. Replacing 500 by the new uid in each listed package
    // would have turned its self reference into a link to the second one.
    EXPECT_EQ(first->dependencies.elementAt(0)->uid.value(), 500u);
    EXPECT_EQ(firstPath->path.value(), "pkg:///g?dependency=500");
    // Here the entry and the URL both moved to the new uid, so the package still names itself.
    EXPECT_EQ(second->dependencies.elementAt(0)->uid.value(), secondUid);
    EXPECT_EQ(QString::fromStdString(secondPath->path.value()), QStringLiteral("pkg:///g?dependency=%1").arg(secondUid));
}

TEST_P(PackagesListTest, DependencyCyclesAreWalkedOnce)
{
    const QList<PackageBox> packages = harness.loadWithDependencies(a);
    ASSERT_EQ(packages.size(), 3);
    Package* mortar = listed(c);
    Package* assembly = listed(a);
    // The number of undo steps before the changes, compared at the end; without a recorder it
    // stays 0 and is not used.
    const int steps = harness.recorder ? harness.recorder->size() : 0;
    // The mortar now depends back on the assembly.
    ASSERT_TRUE(harness.manager->referencePackage(assembly, mortar));
    // The second call succeeds as well but adds no second entry, as the single name below shows.
    ASSERT_TRUE(harness.manager->referencePackage(assembly, mortar));
    EXPECT_EQ(dependencyNames(mortar), QStringList{QStringLiteral("deps_a.vgr")});
    QList<PackageBox> order;
    // The way now leads from the assembly over the bricks and the mortar back to the assembly. A
    // walk that did not remember where it had been would not end. The starting package still comes
    // last.
    harness.manager->collectDependencies(order, assembly);
    EXPECT_EQ(order.size(), 3);
    EXPECT_EQ(order.last().get(), assembly);

    // A package listed without an entry cannot be referenced.
    std::unique_ptr<Package> loose = otherPackage(QStringLiteral("Loose"));
    // Without an entry the package has no uid that a dependency could store, so the call refuses
    // and leaves the mortar as it was. An empty box is refused in the same way.
    EXPECT_FALSE(harness.manager->referencePackage(loose.get(), mortar));
    EXPECT_FALSE(harness.manager->referencePackage(PackageBox(), mortar));

    // No dependency carries uid 0, so this removes nothing; the call after it, with the real uid,
    // does.
    harness.manager->removeDependencies(mortar, 0);
    EXPECT_EQ(mortar->dependencies.count(), 1u);
    harness.manager->removeDependencies(mortar, harness.manager->packageUid(assembly));
    EXPECT_EQ(mortar->dependencies.count(), 0u);
    // Dependencies follow the user's steps and are never offered for undo.
    if (harness.recorder) {
        EXPECT_EQ(harness.recorder->size(), steps);
    }
}

TEST_P(PackagesListTest, ListingFollowsUndoAndRedo)
{
    ASSERT_EQ(harness.loadWithDependencies(a).size(), 3);
    QList<unsigned int> added;
    int removed = 0;
    QObject receiver; // the connections end with the test's locals
    // Connected only after the fixtures are loaded, so just the package added below is recorded. A
    // null entry would show up as 0 and fail the comparison.
    QObject::connect(harness.manager.data(), &PackagesListManager::packageAdded, &receiver,
                     [&added](const PackageEntry* entry) { added << (entry ? entry->uid() : 0u); });
    QObject::connect(harness.manager.data(), &PackagesListManager::packageRemoved, &receiver,
                     [&removed](const PackageEntry*) { ++removed; });

    // An empty identifier is replaced by a default name. Until the package is listed it has no
    // entry, hence no file path.
    PackageBox fresh = PackagesListManager::createPackage(QString());
    EXPECT_EQ(fresh->identifier.value(), "Unsaved Package");
    EXPECT_EQ(harness.manager->packageFilePath(fresh.get()), QString());
    const QString freshPath = QDir(harness.dir.path()).filePath(QStringLiteral("fresh.vgr"));
    ASSERT_EQ(harness.manager->addPackages({PackageLoadItem{0, freshPath, fresh, {}}}).size(), 1);
    const unsigned int uid = harness.manager->packageUid(fresh.get());
    ASSERT_NE(uid, 0u);
    EXPECT_EQ(added, QList<unsigned int>{uid});

    // A moved file is announced with its package.
    QString announced;
    // The lambda holds references to locals declared before the connection, so the connection is
    // cut before they go away.
    boost::signals2::scoped_connection moved = harness.manager->packageFilePathChanged.connect(
        [&announced, &fresh](const PackageBox& package, const QString& path) {
            // The signal is shared by the whole list; only news about the new package counts here.
            if (package.get() == fresh.get())
                announced = path;
        });
    const QString movedPath = QDir(harness.dir.path()).filePath(QStringLiteral("moved.vgr"));
    EXPECT_TRUE(harness.manager->setPackageFilePath(fresh.get(), movedPath));
    EXPECT_EQ(announced, movedPath);
    // Moved back, because the undo and redo checks further down expect the entry to return with
    // this first path.
    EXPECT_TRUE(harness.manager->setPackageFilePath(fresh.get(), freshPath));
    std::unique_ptr<Package> unlisted = otherPackage(QStringLiteral("Unlisted"));
    EXPECT_FALSE(harness.manager->setPackageFilePath(unlisted.get(), movedPath));
    // Still the last accepted path: the refused call for the unlisted package announced nothing.
    EXPECT_EQ(announced, freshPath);

    if (!harness.recorder) {
        EXPECT_TRUE(harness.manager->removePackages({fresh}));
        // The box follows the life of the package and turns empty when it is deleted. That is why
        // the branch returns here: the rest goes on using the package.
        EXPECT_FALSE(fresh) << "removed without history, the package is gone";
        EXPECT_EQ(removed, 1);
        return;
    }
    // Adding a package left two steps: first the entry, under a name, then the listing itself
    // without one. The undo calls below take them back in the opposite order.
    EXPECT_EQ(harness.recorder->names().mid(harness.recorder->size() - 2),
              (QStringList{QStringLiteral("Reference package"), QString()}));
    // Undo takes the package out of the list, then its entry.
    ASSERT_TRUE(harness.recorder->undo());
    EXPECT_FALSE(fresh->isAttachedToRoot());
    // After one undo the package is out of the list, but its entry still holds the uid. Only the
    // second undo drops the entry, and then the uid reads as 0.
    EXPECT_EQ(harness.manager->packageUid(fresh.get()), uid);
    ASSERT_TRUE(harness.recorder->undo());
    EXPECT_EQ(harness.manager->packageUid(fresh.get()), 0u);
    EXPECT_FALSE(harness.manager->packageByUid(uid));
    ASSERT_TRUE(harness.recorder->redo());
    ASSERT_TRUE(harness.recorder->redo());
    EXPECT_TRUE(fresh->isAttachedToRoot());
    // The redone entry carries the same uid as before. A newly drawn one would break the URLs that
    // already name the package.
    EXPECT_EQ(harness.manager->packageUid(fresh.get()), uid);
    EXPECT_EQ(harness.manager->packageFilePath(fresh.get()), freshPath);

    // Removal mirrors it: the entry comes back with its old uid and path.
    EXPECT_TRUE(harness.manager->removePackages({fresh, PackageBox()}));
    EXPECT_FALSE(fresh->isAttachedToRoot());
    EXPECT_EQ(harness.manager->packageUid(fresh.get()), 0u);
    ASSERT_TRUE(harness.recorder->undo());
    ASSERT_TRUE(harness.recorder->undo());
    EXPECT_TRUE(fresh->isAttachedToRoot());
    EXPECT_EQ(harness.manager->packageUid(fresh.get()), uid);
    EXPECT_EQ(harness.manager->packageFilePath(fresh.get()), freshPath);
    ASSERT_TRUE(harness.recorder->redo());
    ASSERT_TRUE(harness.recorder->redo());
    EXPECT_EQ(harness.manager->packageUid(fresh.get()), 0u);
    EXPECT_FALSE(fresh->isAttachedToRoot());
}

TEST_P(PackagesListTest, ReferencesToAGraphAreRenamedInOneStep)
{
    ASSERT_EQ(harness.loadWithDependencies(a).size(), 3);
    Package* assembly = listed(a);
    Package* bricks = listed(b);
    const unsigned int assemblyUid = harness.manager->packageUid(assembly);
    const QString bricksUrl = QStringLiteral("pkg:///bricks?dependency=600");
    // One result for each instance and not for each distinct URL: nodes 0 and 2 of the assembly
    // both name the bricks, so the same URL appears twice.
    EXPECT_EQ(harness.manager->referencingUrls(bricksUrl), (QStringList{bricksUrl, bricksUrl}));
    // A relative URL is reported in its absolute form.
    const QString helperUrl = QStringLiteral("pkg:///helper?dependency=%1").arg(assemblyUid);
    EXPECT_EQ(harness.manager->referencingUrls(helperUrl), QStringList{helperUrl});
    EXPECT_TRUE(harness.manager->referencingUrls(QStringLiteral("pkg:///nowhere?dependency=600")).isEmpty());

    const QString renamedUrl = QStringLiteral("pkg:///walls?dependency=600");
    {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // An empty list of URLs, or a new prefix equal to the old one, leaves nothing to replace,
        // and the result false says so. The new prefix comes before the old one in the arguments.
        EXPECT_FALSE(harness.manager->replaceUrlPrefix(context, harness.manager->packagesList(), {}, renamedUrl,
                                                       bricksUrl));
        EXPECT_FALSE(harness.manager->replaceUrlPrefix(context, harness.manager->packagesList(), {bricksUrl},
                                                       bricksUrl, bricksUrl));
    }
    // Collected before the graph gets its new name, while the old URL still describes it.
    const QStringList urls = harness.manager->referencingUrls(bricksUrl);
    const auto rename = [&](Tev::Data::ModificationContext& context) {
        // The graph and the URLs that name it change in the same context, so they form one step.
        // In two steps, a single undo would leave URLs that point at a graph of another name.
        graphOf(bricks)->identifier().setValue(context, "walls");
        return harness.manager->replaceUrlPrefix(context, harness.manager->packagesList(), urls, renamedUrl,
                                                 bricksUrl);
    };
    // Without undo a throwaway context is enough. With undo the modifier runs the same lambda and
    // records what it changes under the given name.
    if (!harness.modifier) {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        EXPECT_TRUE(rename(context));
    } else {
        harness.modifier->executeDataModification(rename, QStringLiteral("Rename"), QString());
    }
    EXPECT_EQ(instancePath(assembly, 0), renamedUrl);
    EXPECT_EQ(instancePath(assembly, 2), renamedUrl);
    EXPECT_EQ(harness.manager->referencingUrls(renamedUrl).size(), 2);
    if (!harness.modifier)
        return;
    ASSERT_TRUE(harness.modifier->history().undo());
    // One undo brings back both URLs and the name of the graph, which shows that no second step
    // was made.
    EXPECT_EQ(instancePath(assembly, 0), bricksUrl);
    EXPECT_EQ(instancePath(assembly, 2), bricksUrl);
    EXPECT_EQ(graphOf(bricks)->identifier().value(), "bricks");
    ASSERT_TRUE(harness.modifier->history().redo());
    EXPECT_EQ(instancePath(assembly, 2), renamedUrl);
}

TEST_P(PackagesListTest, UndoStepsOutliveTheManager)
{
    ASSERT_EQ(harness.loadWithDependencies(a).size(), 3);
    const int steps = harness.recorder ? harness.recorder->size() : 0;
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        // The components table holds a reference of its own. It must be dropped first, or the
        // reset below would not destroy the manager. The mutex guards the table during the change
        // and is released at the end of the block.
        record->table.removeObject(harness.manager.staticCast<QObject>());
    }
    harness.manager.reset();
    if (!harness.recorder)
        return;
    // Tearing the list down is no user step; the steps kept from before
    // find their list and manager gone and do nothing.
    EXPECT_EQ(harness.recorder->size(), steps);
    int undone = 0;
    // Each old step still counts as undone, although there is nothing left for it to act on. A
    // step that failed or reported false would end the loop early and leave the count short.
    while (harness.recorder->undo())
        ++undone;
    EXPECT_EQ(undone, steps);
}

// Bool() yields false and true, and the lambda turns them into the last part of the test name, so
// a failure under "WithUndo" points at the history and not at the list itself.
INSTANTIATE_TEST_SUITE_P(History, PackagesListTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithUndo") : std::string("Direct");
                         });
