// Test fixture: package P (behaviours_p.vgr) read with package Q
// (behaviours_q.vgr), which P instances and whose resources and function P
// uses, listed in a packages list manager with a data modifier; a
// dependencies dictionary with its manager; behaviours of one class attached
// to every accepted object by a small factory that also deletes them when
// their object is detached.
#pragma once

#include "PackagesHarness.h"
#include "data/BaseObject.h"
#include "data/Listener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/DependenciesDictionary.h"
#include "vgrdatacontrol/DependencyManager.h"
#include "vgrdatacontrol/PkgUrl.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <type_traits>

namespace Tev::Test {

// Offers every object below a root to one behaviour class, parents first.
template <class B>
class AttachingFactory {
public:
    explicit AttachingFactory(QSharedPointer<Tev::VGRDataControl::DependenciesDictionary> dictionary = {})
        : m_dictionary(std::move(dictionary))
    {
        m_detach.signal.connect([this](const Tev::Data::DataMessage& message) { onDetached(message); });
    }

    ~AttachingFactory()
    {
        for (Entry& entry : m_entries) {
            if (entry.object && entry.object->isAttachedToRoot())
                entry.object->removeListener(&m_detach);
        }
    }

    void offerTree(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context = nullptr)
    {
        offer(object, context);
        object->forEachChild([this, context](Tev::Data::BaseObject* child) {
            offerTree(child, context);
            return false;
        });
    }

    void offer(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context)
    {
        if (!B::accepts(object))
            return;
        auto behaviour = std::make_unique<B>();
        if constexpr (std::is_base_of_v<Tev::VGRDataControl::DependenciesDictionary::RetrieveDependency, B>)
            behaviour->setDictionary(m_dictionary);
        behaviour->attach(object, context);
        object->addListener(&m_detach);
        m_entries.push_back({object, std::move(behaviour)});
    }

    B* behaviourOf(const Tev::Data::BaseObject* object) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.object.get() == object)
                return entry.behaviour.get();
        }
        return nullptr;
    }

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        Tev::Data::SecuredPtr<Tev::Data::BaseObject> object;
        std::unique_ptr<B> behaviour;
    };

    void onDetached(const Tev::Data::DataMessage& message)
    {
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
            if (entry->object.get() == message.object.get()) {
                m_entries.erase(entry);
                return;
            }
        }
    }

    QSharedPointer<Tev::VGRDataControl::DependenciesDictionary> m_dictionary;
    Tev::Data::ListenerBridge<3, Tev::Data::DataMessage::Detached> m_detach;
    std::list<Entry> m_entries;
};

class BehaviourPackages {
public:
    using Graph = Tev::VGRData::Content::Graph;
    using Package = Tev::VGRData::Content::Package;

    BehaviourPackages() : harness(true)
    {
        qPath = harness.copyFixture(QStringLiteral("behaviours_q.vgr"));
        pPath = harness.copyFixture(QStringLiteral("behaviours_p.vgr"));
        EXPECT_EQ(harness.loadWithDependencies(pPath).size(), 2);
        p = harness.manager->packageByFilePath(pPath).get();
        q = harness.manager->packageByFilePath(qPath).get();
    }

    Tev::VGRData::Content::PackagesList* list() const { return harness.manager->packagesList(); }

    template <class T>
    T* item(Package* package, const std::string& identifier) const
    {
        for (std::size_t index = 0; index < package->content.count(); ++index) {
            auto* typed = dynamic_cast<T*>(package->content.at(index));
            if (typed && typed->m_identifier.value() == identifier)
                return typed;
        }
        return nullptr;
    }

    Tev::VGRData::Content::CompNode* node(Graph* graph, unsigned int uid) const
    {
        for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
            if (graph->compNodes.elementAt(index)->uid.value() == uid)
                return graph->compNodes.elementAt(index);
        }
        return nullptr;
    }

    unsigned int uidOf(const Package* package) const { return harness.manager->packageUid(package); }

    // The URL of an object of Q, as P's content names it.
    QString qUrl(const char* identifier) const
    {
        return QStringLiteral("pkg:///%1?dependency=%2").arg(QLatin1String(identifier)).arg(uidOf(q));
    }

    bool edit(std::function<bool(Tev::Data::ModificationContext&)> change)
    {
        const int before = harness.modifier->history().undoCount();
        harness.modifier->executeDataModification(std::move(change), QStringLiteral("Edit"), QString());
        return harness.modifier->history().undoCount() == before + 1;
    }

    bool undo() { return harness.modifier->history().undo(); }

    static QByteArray xml(Package* package) { return Tev::VGRData::Content::writePackageDocument(*package); }

    std::vector<unsigned int> dependencyUids(Package* package) const
    {
        std::vector<unsigned int> uids;
        for (std::size_t index = 0; index < package->dependencies.count(); ++index)
            uids.push_back(package->dependencies.elementAt(index)->uid.value());
        return uids;
    }

    PackagesHarness harness;
    QString pPath;
    QString qPath;
    Package* p = nullptr;
    Package* q = nullptr;
};

} // namespace Tev::Test
