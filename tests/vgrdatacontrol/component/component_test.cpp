// The data-control component on the process-wide components table and
// atomic-node manager: what it registers and in which order, the factories
// it hands to the data notifier, and the dictionary the dependency
// behaviours report into. Each test takes back what the component added.
#include "BehaviourPackages.h"

#include "core/components/ComponentsTable.h"
#include "vgrdatacontrol/behaviours/BehaviorCleanupExportOptions.h"
#include "vgrdatacontrol/behaviours/BehaviorUpdateResourceScene.h"
#include "vgrdatacontrol/catalogue/CompGraphAtomic.h"
#include "vgrdatacontrol/component/Component.h"
#include "vgrdatacontrol/catalogue/FuncGraphAtomic.h"
#include "vgrdatacontrol/catalogue/FxMapGraphAtomic.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"
#include "vgrdatacontrol/catalogue/ItemGraphAtomic.h"
#include "vgrdatacontrol/behaviours/PropagateIdentifierToUrl.h"
#include "vgrdatacontrol/component/SettingsComponent.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"
#include "vgrdatacontrol/component/VGRDataComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRDataControl::Behavior;

namespace {

// Builds the data-control component on the process-wide components table and checks what it leaves
// there: seven objects and, on its notifier, seventeen behaviour factories, both in a fixed order,
// plus four atomic-node factories. TableGuard notes the table size when it is made and treats
// later entries as additions of the test, so it must come before anything the test registers. The
// checks read the additions by position, and small type predicates turn the expected orders into
// tables. The second test gives two notifiers a root and follows which dictionary receives their
// reports.
QList<QSharedPointer<QObject>> registered()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<QObject>()->components();
}

// Removes, newest first, whatever was registered after it was made, and
// the atomic-node factories (the atomic tests start over from none).
class TableGuard {
public:
    TableGuard() : m_before(registered().size()) {}
    ~TableGuard()
    {
        // The snapshot is taken before the loop because registered() locks the same mutex. It also
        // holds a reference to the objects being removed, so none loses its last one while the
        // table is locked.
        const QList<QSharedPointer<QObject>> objects = registered();
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        for (int index = objects.size() - 1; index >= m_before; --index) {
            QMutexLocker locker(&record->mutex);
            record->table.removeObject(objects[index]);
        }
        GraphAtomicMgr::instance().clearFactories();
    }
    // What was registered since.
    QList<QSharedPointer<QObject>> added() const { return registered().mid(m_before); }

private:
    int m_before;
};

// The component must cope with null for all five arguments: these tests cover registration alone.
std::unique_ptr<Component> makeComponent()
{
    return std::make_unique<Component>(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The name serves the failure message; the predicate decides by dynamic type whether a functor is
// the expected factory.
struct FactoryCheck {
    const char* name;
    std::function<bool(const DataNotifier::Functor*)> matches;
};

// A dynamic factory of B without any record yet.
template <class B>
FactoryCheck dynamicOf(const char* name)
{
    // The size check is part of the match: a factory of the right type that already holds a record
    // fails, which shows that no behaviour was made before a root was set.
    return {name, [](const DataNotifier::Functor* functor) {
                const auto* factory = dynamic_cast<const DataDynamicFactory<B>*>(functor);
                return factory && factory->size() == 0;
            }};
}

// Checks the type alone, without a count of records.
template <class B>
FactoryCheck staticOf(const char* name)
{
    return {name, [](const DataNotifier::Functor* functor) {
                return dynamic_cast<const DataStaticFactory<B>*>(functor) != nullptr;
            }};
}

// A null pointer counts as no match, so a table of these predicates can run over the objects
// without separate null checks.
template <class T>
bool isA(const QSharedPointer<QObject>& object)
{
    return object && dynamic_cast<T*>(object.data()) != nullptr;
}

} // namespace

TEST(DataControlComponent, RegistersItsObjectsAndFactoriesInOrderAndKeepsThemWhenDestroyed)
{
    // Made before the plain QObject below, so that object counts as added[0] and is removed at the
    // end too.
    TableGuard guard;
    GraphAtomicMgr::instance().clearFactories();
    // Something registered before stays first.
    {
        // The inner block releases the lock before the component is built and before guard.added()
        // takes the same mutex.
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        record->table.addObject(new QObject);
    }
    auto component = makeComponent();

    const QList<QSharedPointer<QObject>> added = guard.added();
    // One plain object plus seven from the component. The ASSERT protects the fixed indexes used
    // from here on.
    ASSERT_EQ(added.size(), 8);
    EXPECT_TRUE(added[0] && !isA<DependenciesDictionary>(added[0]));
    const std::vector<std::function<bool(const QSharedPointer<QObject>&)>> order = {
        isA<DependenciesDictionary>, isA<DependencyManager>, isA<UVTileUsageRecorder>, isA<SettingsComponent>,
        isA<PackagesListManager>,    isA<VGRDataComponent>,  isA<DataNotifier>};
    // The shift by one skips the plain object: order[0], the dictionary, is added[1], and
    // order[6], the notifier, is added[7].
    for (std::size_t index = 0; index < order.size(); ++index)
        EXPECT_TRUE(order[index](added[int(index) + 1])) << "registration " << index + 1;

    // The raw pointer stays valid below because the added list holds a shared reference to the
    // notifier.
    auto* notifier = dynamic_cast<DataNotifier*>(added[7].data());
    ASSERT_TRUE(notifier);
    // No root yet: not a single behaviour, and the recorder counts nothing.
    EXPECT_EQ(notifier->containerListener(), nullptr);
    EXPECT_TRUE(dynamic_cast<UVTileUsageRecorder*>(added[3].data())->usedTiles().empty());
    // Positions matter beyond this test: the next one fetches the factory of
    // RetrieveCompInstanceDependency as functor 13, its zero-based place in this table.
    const std::vector<FactoryCheck> factories = {
        dynamicOf<SyncCompInstance>("SyncCompInstance"),
        dynamicOf<SyncFunctionInstance>("SyncFunctionInstance"),
        staticOf<SyncGraphRootOutput>("SyncGraphRootOutput"),
        dynamicOf<SyncFunctionType>("SyncFunctionType"),
        staticOf<SyncGraphPrimaryInput>("SyncGraphPrimaryInput"),
        dynamicOf<PropagateIdentifierToUrl>("PropagateIdentifierToUrl"),
        dynamicOf<PropagateVariableInputIdentifier>("PropagateVariableInputIdentifier"),
        dynamicOf<PropagateImageInputIdentifier>("PropagateImageInputIdentifier"),
        dynamicOf<BehaviorCleanupExportOptions>("BehaviorCleanupExportOptions"),
        dynamicOf<BehaviorUpdateResourceScene>("BehaviorUpdateResourceScene"),
        staticOf<CollectUserOutputUsage>("CollectUserOutputUsage"),
        dynamicOf<RetrieveCompFilterDependency>("RetrieveCompFilterDependency"),
        dynamicOf<RetrieveCompInputBridgeDependency>("RetrieveCompInputBridgeDependency"),
        dynamicOf<RetrieveCompInstanceDependency>("RetrieveCompInstanceDependency"),
        dynamicOf<RetrieveFunctionInstanceDependency>("RetrieveFunctionInstanceDependency"),
        dynamicOf<RetrieveUrlDependency>("RetrieveUrlDependency"),
        dynamicOf<RetrieveMaterialDependency>("RetrieveMaterialDependency"),
    };
    ASSERT_EQ(notifier->functorCount(), factories.size());
    for (std::size_t index = 0; index < factories.size(); ++index)
        EXPECT_TRUE(factories[index].matches(notifier->functorAt(index))) << "factory " << index + 1 << " "
                                                                          << factories[index].name;

    const QList<GraphAtomicFactory*>& atomics = GraphAtomicMgr::instance().factories();
    ASSERT_EQ(atomics.size(), 4);
    EXPECT_TRUE(dynamic_cast<ItemGraphAtomicFactory*>(atomics[0]));
    EXPECT_TRUE(dynamic_cast<CompGraphAtomicFactory*>(atomics[1]));
    EXPECT_TRUE(dynamic_cast<FxMapGraphAtomicFactory*>(atomics[2]));
    EXPECT_TRUE(dynamic_cast<FuncGraphAtomicFactory*>(atomics[3]));

    // The component undoes nothing when it goes.
    component.reset();
    // The table shares ownership of the objects, so destroying the component leaves the same seven
    // in place, at the same positions.
    EXPECT_EQ(guard.added(), added);
    EXPECT_EQ(notifier->functorCount(), factories.size());
    EXPECT_EQ(GraphAtomicMgr::instance().factories(), atomics);

    // A second one adds a second set and lists every atomic twice.
    const int atomicKinds = GraphAtomicMgr::instance().atomics().size();
    auto second = makeComponent();
    // 8 entries from before plus 7 new ones.
    EXPECT_EQ(guard.added().size(), 15);
    EXPECT_EQ(GraphAtomicMgr::instance().atomics().size(), 2 * atomicKinds);
    // The lookup by type returns the earliest registration, so the second notifier does not
    // replace the first.
    EXPECT_EQ(Tev::Core::firstComponent<DataNotifier>().data(), notifier);
}

TEST(DataControlComponent, DependencyBehavioursReportIntoTheFirstDictionaryOfTheTable)
{
    // Declared before the guard and therefore destroyed after it: the guard takes the notifiers
    // and dictionaries out of the table while the packages they refer to still exist.
    Tev::Test::BehaviourPackages packages;
    TableGuard guard;
    auto first = makeComponent();
    auto second = makeComponent();
    const QList<QSharedPointer<QObject>> added = guard.added();
    // Two sets of seven without a plain object in front: the first spans 0 to 6, the second 7 to
    // 13, with the dictionary first and the notifier last in both.
    ASSERT_EQ(added.size(), 14);
    auto* firstDictionary = dynamic_cast<DependenciesDictionary*>(added[0].data());
    auto* secondDictionary = dynamic_cast<DependenciesDictionary*>(added[7].data());
    auto* firstNotifier = dynamic_cast<DataNotifier*>(added[6].data());
    auto* secondNotifier = dynamic_cast<DataNotifier*>(added[13].data());
    ASSERT_TRUE(firstDictionary && secondDictionary && firstNotifier && secondNotifier);
    const QString stone = packages.qUrl("stone");
    // Nothing is reported before a root is set, so the four entries below stem from setRoot.
    EXPECT_TRUE(firstDictionary->dependencyObjects(stone).isEmpty());

    // The behaviours report while they are attached: the dictionary must be
    // theirs by then. Two instances, the preview tree URL and the material.
    firstNotifier->setRoot(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(packages.list()));
    EXPECT_EQ(firstDictionary->dependencyObjects(stone).size(), 4);
    const auto* instances = dynamic_cast<const DataDynamicFactory<RetrieveCompInstanceDependency>*>(
        firstNotifier->functorAt(13));
    ASSERT_TRUE(instances);
    // The factory has one record per attached instance behaviour, whatever package it points to,
    // hence three here against the two instances counted for stone.
    EXPECT_EQ(instances->size(), 3u);

    // The second set's dependency factories are bound to the first
    // dictionary, which holds each (URL, object) pair once.
    secondNotifier->setRoot(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(packages.list()));
    EXPECT_TRUE(secondDictionary->dependencyObjects(stone).isEmpty());
    // The second notifier reports the same four pairs again, and the count stays at four instead
    // of rising to eight.
    EXPECT_EQ(firstDictionary->dependencyObjects(stone).size(), 4);
}
