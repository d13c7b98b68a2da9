// Test fixture: package P (behaviours_p.vgr) read with package Q
// (behaviours_q.vgr), which P instances and whose resources and function P
// uses, listed in a packages list manager with a data modifier; and the
// data notifier with the behaviour factories on the packages list. On
// demand a third package R (behaviours_r.vgr) joins them: it instances Q's
// stone graph too and holds function instance nodes read without a usable
// path datum.
#pragma once

#include "PackagesHarness.h"
#include "data/tree/BaseObject.h"
#include "data/listeners/Listener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/behaviours/BehaviorCollectUserOutputUsage.h"
#include "vgrdatacontrol/behaviours/BehaviorFactory.h"
#include "vgrdatacontrol/behaviours/BehaviorPropagateInputIdentifier.h"
#include "vgrdatacontrol/behaviours/BehaviorRetrieveDependencies.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncFunctionInstance.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncFunctionType.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncGraphPrimaryInput.h"
#include "vgrdatacontrol/behaviours/BehaviorSyncGraphRootOutput.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"
#include "vgrdatacontrol/behaviours/DependenciesDictionary.h"
#include "vgrdatacontrol/behaviours/DependencyManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/graph/SyncCompInstance.h"

#include <functional>
#include <utility>
#include <memory>
#include <string>

namespace Tev::Test {

// The data notifier on the packages list with the factories of the
// behaviours, in the order of the component's table: the dependency
// behaviours report into `dictionary`, whose manager keeps the packages'
// dependency entries.
class WatchedPackages {
public:
    // Shorthands for the two kinds of factory. Pointers are kept below just for factories of the
    // dynamic kind, so that a test can get at them; the static ones are added and left to the
    // notifier.
    template <class B>
    using Dynamic = Tev::VGRDataControl::DataDynamicFactory<B>;
    template <class B>
    using Static = Tev::VGRDataControl::DataStaticFactory<B>;

    // Builds the dictionary first, then the manager on top of it, then registers the factories,
    // and hands over the list last. The caller keeps the list alive.
    explicit WatchedPackages(Tev::VGRData::Content::PackagesList* list)
        : dictionary(QSharedPointer<Tev::VGRDataControl::DependenciesDictionary>::create()),
          manager(dictionary.data())
    {
        using namespace Tev::VGRDataControl::Behavior;
        // The calls run in the order of the component's table; moving one changes the order in
        // which the notifier receives its factories.
        compInstances = add<Dynamic<SyncCompInstance>>();
        functionInstances = add<Dynamic<SyncFunctionInstance>>();
        add<Static<SyncGraphRootOutput>>();
        functionTypes = add<Dynamic<SyncFunctionType>>();
        add<Static<SyncGraphPrimaryInput>>();
        variableInputs = add<Dynamic<PropagateVariableInputIdentifier>>();
        imageInputs = add<Dynamic<PropagateImageInputIdentifier>>();
        add<Static<CollectUserOutputUsage>>();
        // From here on the factories need the dictionary, which addRetrieve() passes to the
        // behaviours they set up.
        filters = addRetrieve<RetrieveCompFilterDependency>();
        inputBridges = addRetrieve<RetrieveCompInputBridgeDependency>();
        instancePaths = addRetrieve<RetrieveCompInstanceDependency>();
        functionUrls = addRetrieve<RetrieveFunctionInstanceDependency>();
        urls = addRetrieve<RetrieveUrlDependency>();
        materials = addRetrieve<RetrieveMaterialDependency>();
        // The root is set once the factories are in place, so none of them is added to a notifier
        // that is already watching the list.
        notifier.setRoot(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(list));
    }

    // Members are constructed in the order of declaration and destroyed in reverse. The manager
    // receives a plain pointer to the dictionary, so the dictionary has to stay above it; the
    // notifier with its behaviours goes first on destruction.
    QSharedPointer<Tev::VGRDataControl::DependenciesDictionary> dictionary;
    Tev::VGRDataControl::DependencyManager manager;
    Tev::VGRDataControl::DataNotifier notifier;
    // These pointers do not own the factories. The notifier does, so they are usable as long as
    // this object exists.
    Dynamic<Tev::VGRDataControl::Behavior::SyncCompInstance>* compInstances = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::SyncFunctionInstance>* functionInstances = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::SyncFunctionType>* functionTypes = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::PropagateVariableInputIdentifier>* variableInputs = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::PropagateImageInputIdentifier>* imageInputs = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::RetrieveCompFilterDependency>* filters = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::RetrieveCompInputBridgeDependency>* inputBridges = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::RetrieveCompInstanceDependency>* instancePaths = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::RetrieveFunctionInstanceDependency>* functionUrls = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::RetrieveUrlDependency>* urls = nullptr;
    Dynamic<Tev::VGRDataControl::Behavior::RetrieveMaterialDependency>* materials = nullptr;

private:
    template <class F, class... Args>
    F* add(Args&&... args)
    {
        auto factory = std::make_unique<F>(std::forward<Args>(args)...);
        // The address has to be taken before the move, which leaves `factory` null. It stays
        // correct afterwards because moving a unique_ptr does not move the object it owns.
        F* raw = factory.get();
        notifier.addFunctor(std::move(factory));
        return raw;
    }

    // Adds the factory of a behaviour that reports dependencies. The function given to the factory
    // receives a behaviour and connects it to the dictionary, so B must offer setDictionary().
    template <class B>
    Dynamic<B>* addRetrieve()
    {
        // A lambda cannot copy a member by name; it would capture `this` instead. The local copy
        // gives the lambda a share of its own in the dictionary.
        QSharedPointer<Tev::VGRDataControl::DependenciesDictionary> shared = dictionary;
        return add<Dynamic<B>>([shared](B* behaviour) { behaviour->setDictionary(shared); });
    }
};

class BehaviourPackages {
public:
    using Graph = Tev::VGRData::Content::Graph;
    using Package = Tev::VGRData::Content::Package;

    // Copies both fixtures, loads P and fetches Q as well, since loading P brings its dependency
    // along. Q is copied first so that its file is there when P's references are followed.
    BehaviourPackages() : harness(true)
    {
        qPath = harness.copyFixture(QStringLiteral("behaviours_q.vgr"));
        pPath = harness.copyFixture(QStringLiteral("behaviours_p.vgr"));
        // Two packages are expected, P and Q. The check is the non-fatal kind because the fatal
        // one contains a return statement that a constructor does not allow; a failed load
        // therefore still reaches the two lookups below.
        EXPECT_EQ(harness.loadWithDependencies(pPath).size(), 2);
        p = harness.manager->packageByFilePath(pPath).get();
        q = harness.manager->packageByFilePath(qPath).get();
    }

    // Reads R into the list; null when it could not be read.
    Package* readR()
    {
        // R goes into the same list as P and Q, so a notifier already set on that list is
        // confronted with a package that arrives later. Tests that do not call this run with two
        // packages.
        rPath = harness.copyFixture(QStringLiteral("behaviours_r.vgr"));
        harness.loadWithDependencies(rPath);
        return harness.manager->packageByFilePath(rPath).get();
    }

    // The list belongs to the harness, so whatever watches it must not be used beyond this
    // fixture's lifetime.
    Tev::VGRData::Content::PackagesList* list() const { return harness.manager->packagesList(); }

    // Finds an object directly in the package's content by type and identifier; the contents of
    // nested groups are not searched. The first match wins, and null means that there is none of
    // that type with that name.
    template <class T>
    T* item(Package* package, const std::string& identifier) const
    {
        for (std::size_t index = 0; index < package->content.count(); ++index) {
            // The cast filters by type, so an object of another type that has the same identifier
            // is passed over.
            auto* typed = dynamic_cast<T*>(package->content.at(index));
            if (typed && typed->m_identifier.value() == identifier)
                return typed;
        }
        return nullptr;
    }

    // Finds a node by its uid among the graph's own nodes, null if there is none. The uid is the
    // stored value and not the position in the list.
    Tev::VGRData::Content::CompNode* node(Graph* graph, unsigned int uid) const
    {
        for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
            if (graph->compNodes.elementAt(index)->uid.value() == uid)
                return graph->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // The manager is asked on each call instead of keeping the number, so the fixture holds no
    // copy that could go out of step.
    unsigned int uidOf(const Package* package) const { return harness.manager->packageUid(package); }

    // The URL of an object of Q, as P's content names it.
    QString qUrl(const char* identifier) const
    {
        return QStringLiteral("pkg:///%1?dependency=%2").arg(QLatin1String(identifier)).arg(uidOf(q));
    }

    // Runs a change through the modifier and answers whether it added exactly one undo step. False
    // means that no step was recorded, or more than one: follow-up changes filed as steps of their
    // own during the call would raise the count by two. A single undo() then takes back the edit
    // with what joined it.
    bool edit(std::function<bool(Tev::Data::ModificationContext&)> change)
    {
        // The count is read before the change runs, so edits made earlier in the test do not
        // matter.
        const int before = harness.modifier->history().undoCount();
        harness.modifier->executeDataModification(std::move(change), QStringLiteral("Edit"), QString());
        return harness.modifier->history().undoCount() == before + 1;
    }

    bool undo() { return harness.modifier->history().undo(); }

    // Gives the whole package as the bytes of its document, so that a state before an edit can be
    // compared with the one after undo().
    static QByteArray xml(Package* package) { return Tev::VGRData::Content::writePackageDocument(*package); }

    // The uids come in the order of the package's dependency entries, with repeats kept, so a test
    // can notice a duplicated or reordered entry.
    std::vector<unsigned int> dependencyUids(Package* package) const
    {
        std::vector<unsigned int> uids;
        for (std::size_t index = 0; index < package->dependencies.count(); ++index)
            uids.push_back(package->dependencies.elementAt(index)->uid.value());
        return uids;
    }

    // Declared first and so destroyed last: the pointers p and q below refer to packages held by
    // its manager.
    PackagesHarness harness;
    QString pPath;
    QString qPath;
    // Stays empty until readR() is called.
    QString rPath;
    // Set once in the constructor and not owned. Both are valid while the manager keeps the
    // packages; they are not updated if a package is closed or loaded again.
    Package* p = nullptr;
    Package* q = nullptr;
};

} // namespace Tev::Test
