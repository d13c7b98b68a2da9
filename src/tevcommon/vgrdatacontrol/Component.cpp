/*
 * Registers the shared services for package content in the components table and wires up the
 * behaviours that react to content changes. Constructor arguments link the services, so the
 * dictionary is created before the dependency manager and the packages manager before the data
 * component. The data notifier then receives the synchronising and propagating factories, followed
 * by the dependency factories, which reach a shared dictionary through a hook. Last, the graph
 * atomic factories go to their own manager, which is a singleton outside the components table.
 */
#include "vgrdatacontrol/Component.h"

#include "core/ComponentsTable.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/BehaviorCleanupExportOptions.h"
#include "vgrdatacontrol/BehaviorCollectUserOutputUsage.h"
#include "vgrdatacontrol/BehaviorFactory.h"
#include "vgrdatacontrol/BehaviorPropagateInputIdentifier.h"
#include "vgrdatacontrol/BehaviorRetrieveDependencies.h"
#include "vgrdatacontrol/BehaviorSyncFunctionInstance.h"
#include "vgrdatacontrol/BehaviorSyncFunctionType.h"
#include "vgrdatacontrol/BehaviorSyncGraphPrimaryInput.h"
#include "vgrdatacontrol/BehaviorSyncGraphRootOutput.h"
#include "vgrdatacontrol/BehaviorUpdateResourceScene.h"
#include "vgrdatacontrol/CompGraphAtomic.h"
#include "vgrdatacontrol/DataNotifier.h"
#include "vgrdatacontrol/DependenciesDictionary.h"
#include "vgrdatacontrol/DependencyManager.h"
#include "vgrdatacontrol/FuncGraphAtomic.h"
#include "vgrdatacontrol/FxMapGraphAtomic.h"
#include "vgrdatacontrol/GraphAtomic.h"
#include "vgrdatacontrol/ItemGraphAtomic.h"
#include "vgrdatacontrol/PackagesListManager.h"
#include "vgrdatacontrol/PropagateIdentifierToUrl.h"
#include "vgrdatacontrol/SettingsComponent.h"
#include "vgrdatacontrol/SyncCompInstance.h"
#include "vgrdatacontrol/UVTileUsageRecorder.h"
#include "vgrdatacontrol/VGRDataComponent.h"

#include <functional>
#include <memory>

namespace Tev::VGRDataControl {

namespace {

using DictionaryHook = std::function<void(DependenciesDictionary::RetrieveDependency*)>;

// One lock per registration, none held across two.
template <class T>
QSharedPointer<T> registerObject(Tev::Core::LockedComponentsTable* record, T* object)
{
    // The lock spans just the insertion. The object is already built when this function is
    // entered, so a constructor that looks at the table itself does not run under this lock.
    QMutexLocker locker(&record->mutex);
    return record->table.addObject(object);
}

template <class F>
void append(DataNotifier& notifier, std::unique_ptr<F> factory)
{
    // Ownership passes to the notifier here, so a caller keeps no handle on the factory
    // afterwards.
    notifier.addFunctor(std::move(factory));
}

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
    // The call hook(behavior) compiles only if B converts to RetrieveDependency, which keeps
    // unrelated behaviours out of this helper. The lambda captures the hook by value because the
    // factory lives on after the caller's hook is cleared.
    append(notifier, std::make_unique<DataDynamicFactory<B>>([hook](B* behavior) { hook(behavior); }));
}

} // namespace

// Does all its work through the table, the notifier and the atomic manager. The five services
// passed in are not stored or read here; the order of the statements below is what matters.
Component::Component(const QSharedPointer<Tev::Data::DataModifierAsync>& modifier,
                     const QSharedPointer<Tev::SceneLoad::SceneManager>& scenes,
                     const QSharedPointer<Tev::Core::UrlAliasesMgr>& aliases,
                     const QSharedPointer<Tev::Image::Core::CachedSurfaceMgrComponent>& cachedSurfaces,
                     const QSharedPointer<Tev::Font::FontDatabase>& fonts)
    : QObject(nullptr)
{
    Q_UNUSED(modifier);
    Q_UNUSED(scenes);
    Q_UNUSED(aliases);
    Q_UNUSED(cachedSurfaces);
    Q_UNUSED(fonts);
    namespace Behavior = Tev::VGRDataControl::Behavior;

    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    // Held until the constructor ends, since the dependency manager is given only a raw pointer to
    // the dictionary and the lookup further down expects a registered dictionary to exist.
    const QSharedPointer<DependenciesDictionary> ownDictionary =
        registerObject(record, new DependenciesDictionary);
    registerObject(record, new DependencyManager(ownDictionary.data()));
    registerObject(record, new UVTileUsageRecorder);
    registerObject(record, new SettingsComponent);
    // Kept in a local because the data component registered next takes this same manager as its
    // argument.
    QSharedPointer<PackagesListManager> packages = registerObject(record, new PackagesListManager);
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
        // The extra scope releases the mutex before the factories are appended. Calling first()
        // needs a non-empty list, which the dictionary registered at the top provides.
        QMutexLocker locker(&record->mutex);
        dictionary = record->table.componentList<DependenciesDictionary>()->first();
    }
    // Captures the strong pointer by value, so each copy of the hook is a further owner of the
    // dictionary, whichever instance the lookup returned.
    DictionaryHook hook = [dictionary](DependenciesDictionary::RetrieveDependency* behavior) {
        behavior->setDictionary(dictionary);
    };
    // The hook already has its own copy, so dropping this one does not end the dictionary's life.
    // From here the hook passes the reference on to the factories.
    dictionary.reset();
    appendDependency<Behavior::RetrieveCompFilterDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveCompInputBridgeDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveCompInstanceDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveFunctionInstanceDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveUrlDependency>(*notifier, hook);
    appendDependency<Behavior::RetrieveMaterialDependency>(*notifier, hook);
    // Clears the local copy alone. The copies captured by the six factories above keep working and
    // keep their references.
    hook = nullptr;

    // These factories are handed over as raw pointers and are not deleted here.
    GraphAtomicMgr& atomics = GraphAtomicMgr::instance();
    atomics.addFactory(new ItemGraphAtomicFactory);
    atomics.addFactory(new CompGraphAtomicFactory);
    atomics.addFactory(new FxMapGraphAtomicFactory);
    atomics.addFactory(new FuncGraphAtomicFactory);
    packages.reset();
}

Component::~Component() = default;

} // namespace Tev::VGRDataControl
