/*
 * Sets up the data-control layer entirely within the constructor, and in an order that matters.
 * Service objects go into the components table first: the dependencies dictionary before the
 * manager that takes its pointer, the packages list before the data component built from it, and
 * the notifier before the factories it is given. Behaviour factories follow, the dependency ones
 * with a hook that hands each new behaviour the dictionary. The atomic-node factories come last,
 * and the local strong references are dropped along the way.
 */
#include "vgrdatacontrol/component/Component.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/behaviours/BehaviorCleanupExportOptions.h"
#include "vgrdatacontrol/behaviours/BehaviorCollectUserOutputUsage.h"
#include "vgrdatacontrol/behaviours/BehaviorFactory.h"
#include "vgrdatacontrol/behaviours/BehaviorPropagateInputIdentifier.h"
#include "vgrdatacontrol/behaviours/BehaviorRetrieveDependencies.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncFunctionInstance.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncFunctionType.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncGraphPrimaryInput.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncGraphRootOutput.h"
#include "vgrdatacontrol/behaviours/BehaviorUpdateResourceScene.h"
#include "vgrdatacontrol/catalogue/CompGraphAtomic.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"
#include "vgrdatacontrol/behaviours/DependenciesDictionary.h"
#include "vgrdatacontrol/behaviours/DependencyManager.h"
#include "vgrdatacontrol/catalogue/FuncGraphAtomic.h"
#include "vgrdatacontrol/catalogue/FxMapGraphAtomic.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"
#include "vgrdatacontrol/catalogue/ItemGraphAtomic.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/behaviours/PropagateIdentifierToUrl.h"
#include "vgrdatacontrol/component/SettingsComponent.h"
#include "vgrdatacontrol/controllers/graph/SyncCompInstance.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"
#include "vgrdatacontrol/component/VGRDataComponent.h"

#include <functional>
#include <memory>

namespace Tev::VGRDataControl {

namespace {

using DictionaryHook = std::function<void(DependenciesDictionary::RetrieveDependency*)>;

// One lock per registration, none held across two.
template <class T>
QSharedPointer<T> registerObject(Tev::Core::LockedComponentsTable* record, T* object)
{
    // The lock lasts until the return value is formed, so addObject runs entirely under it and the
    // next registration has to lock again.
    QMutexLocker locker(&record->mutex);
    return record->table.addObject(object);
}

// Ownership moves to the notifier here; the unique_ptr passed in is empty afterwards.
template <class F>
void append(DataNotifier& notifier, std::unique_ptr<F> factory)
{
    notifier.addFunctor(std::move(factory));
}

// For behaviours that need no set-up after creation; those that need the dictionary go through
// appendDependency instead.
template <class B>
void appendDynamic(DataNotifier& notifier)
{
    append(notifier, std::make_unique<DataDynamicFactory<B>>());
}

template <class B>
void appendStatic(DataNotifier& notifier)
{
    append(notifier, std::make_unique<DataStaticFactory<B>>());
}

// Each factory gets its own copy of the hook, and with it its own strong
// reference to the dictionary, which therefore outlives every dependency
// factory and behaviour.
template <class B>
void appendDependency(DataNotifier& notifier, const DictionaryHook& hook)
{
    // B must convert to RetrieveDependency*, as the hook takes that type; a behaviour with another
    // base does not compile here.
    append(notifier, std::make_unique<DataDynamicFactory<B>>([hook](B* behavior) { hook(behavior); }));
}

} // namespace

Component::Component(const QSharedPointer<Tev::Data::DataModifierAsync>& modifier,
                     const QSharedPointer<Tev::SceneLoad::SceneManager>& scenes,
                     const QSharedPointer<Tev::Core::UrlAliasesMgr>& aliases,
                     const QSharedPointer<Tev::Image::Core::CachedSurfaceMgrComponent>& cachedSurfaces,
                     const QSharedPointer<Tev::Font::FontDatabase>& fonts)
    : QObject(nullptr)
{
    // The parameters are read nowhere in the body; these lines only silence the compiler's
    // warnings about that.
    Q_UNUSED(modifier);
    Q_UNUSED(scenes);
    Q_UNUSED(aliases);
    Q_UNUSED(cachedSurfaces);
    Q_UNUSED(fonts);
    namespace Behavior = Tev::VGRDataControl::Behavior;

    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    // This strong reference lives until the constructor returns, so the raw pointer given to the
    // DependencyManager on the next statement stays valid at least through the set-up.
    const QSharedPointer<DependenciesDictionary> ownDictionary =
        registerObject(record, new DependenciesDictionary);
    registerObject(record, new DependencyManager(ownDictionary.data()));
    registerObject(record, new UVTileUsageRecorder);
    registerObject(record, new SettingsComponent);
    QSharedPointer<PackagesListManager> packages = registerObject(record, new PackagesListManager);
    // VGRDataComponent keeps the packages list only weakly, so registering it here does not
    // prolong the life of the list.
    registerObject(record, new VGRDataComponent(packages));
    const QSharedPointer<DataNotifier> notifier = registerObject(record, new DataNotifier);

    appendDynamic<Behavior::SyncCompInstance>(*notifier);
    appendDynamic<Behavior::SyncFunctionInstance>(*notifier);
    appendStatic<Behavior::SyncGraphRootOutput>(*notifier);
    appendDynamic<Behavior::SyncFunctionType>(*notifier);
    appendStatic<Behavior::SyncGraphPrimaryInput>(*notifier);
    appendDynamic<Behavior::PropagateIdentifierToUrl>(*notifier);
    appendDynamic<Behavior::PropagateVariableInputIdentifier>(*notifier);
    appendDynamic<Behavior::PropagateImageInputIdentifier>(*notifier);
    appendDynamic<Behavior::BehaviorCleanupExportOptions>(*notifier);
    appendDynamic<Behavior::BehaviorUpdateResourceScene>(*notifier);
    appendStatic<Behavior::CollectUserOutputUsage>(*notifier);

    // The first live dictionary of the table: this component's own, unless
    // one was registered before it.
    QSharedPointer<DependenciesDictionary> dictionary;
    {
        // The inner block ends the lock right after the strong reference is copied, so no lock is
        // held while the factories below are added. The list cannot be empty here, since this
        // constructor has registered a dictionary of its own above.
        QMutexLocker locker(&record->mutex);
        dictionary = record->table.componentList<DependenciesDictionary>()->first();
    }
    // The capture is by value, so the hook holds a strong reference of its own and the local one
    // can be reset at once.
    DictionaryHook hook = [dictionary](DependenciesDictionary::RetrieveDependency* behavior) {
        behavior->setDictionary(dictionary);
    };
    dictionary.reset();
    // Unlike the behaviours above, these must receive the dictionary through the hook, so they can
    // only be added once it has been looked up.
    appendDependency<Behavior::RetrieveCompFilterDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveCompInputBridgeDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveCompInstanceDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveFunctionInstanceDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveUrlDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveMaterialDependency>(*notifier, hook);
    // Drops the local hook and its reference; from here the copies inside the factories are what
    // keeps the looked-up dictionary alive on behalf of the behaviours.
    hook = nullptr;

    GraphAtomicMgr& atomics = GraphAtomicMgr::instance();
    // The factories are passed as raw pointers and the manager takes them over, so nothing here
    // deletes them.
    atomics.addFactory(new ItemGraphAtomicFactory);
    atomics.addFactory(new CompGraphAtomicFactory);
    atomics.addFactory(new FxMapGraphAtomicFactory);
    atomics.addFactory(new FuncGraphAtomicFactory);
    packages.reset();
}

Component::~Component() = default;

} // namespace Tev::VGRDataControl
