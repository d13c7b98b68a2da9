/*
 * Walks the content tree, hands every object met to the functors and puts the shared listener on
 * the containers it passes. A container message leads back into the same walk, which starts at
 * each inserted child, so new subtrees get reported and listened to alike. Functors have to be
 * added before the root is set, since one added later is not told of objects already visited.
 */
#include "vgrdatacontrol/behaviours/DataNotifier.h"

#include "data/listeners/ChangeSet.h"
#include "data/tree/Containers.h"

#include <cstddef>

namespace Tev::VGRDataControl {

DataNotifier::Functor::~Functor() = default;

void DataNotifier::Functor::operator()(Tev::Data::BaseObject*, Tev::Data::ModificationContext*) {}

DataNotifier::DataNotifier() = default;

DataNotifier::~DataNotifier()
{
    m_containerListener.reset();
    for (std::unique_ptr<Functor>& functor : m_functors)
        functor.reset();
    m_functors.clear();
}

void DataNotifier::addFunctor(std::unique_ptr<Functor> functor)
{
    if (functor)
        m_functors.push_back(std::move(functor));
}

void DataNotifier::setRoot(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& root)
{
    // The registrations of the previous listener become dead entries, which
    // their containers drop.
    m_containerListener = std::make_unique<ContainerListener>();
    m_containerListener->signal.connect(
        [this](const Tev::Data::DataMessage& message) { onContainerChanged(message); });
    if (Tev::Data::BaseObject* object = root.get())
        visit(object, nullptr);
}

void DataNotifier::releaseRoot()
{
    m_containerListener.reset();
}

void DataNotifier::visit(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context)
{
    if (!object)
        return;
    // The count is fixed before the first call and the functors are reached by index, so a functor
    // that registers another one does not upset the loop; the newcomer is first called for the
    // next object visited.
    const std::size_t count = m_functors.size();
    for (std::size_t index = 0; index < count; ++index)
        (*m_functors[index])(object, context);
    const bool container = dynamic_cast<Tev::Data::ContainerListBase*>(object) ||
                           dynamic_cast<Tev::Data::ContainerUnionBase*>(object);
    // A subtree brought back by undo still carries the listener: a second
    // registration would report every later insertion twice.
    Tev::Data::ListenerBase* listener = m_containerListener.get();
    if (container && listener && !object->hasListener(listener))
        object->addListener(listener);
    object->forEachChild([this, context](Tev::Data::BaseObject* child) {
        visit(child, context);
        return false;
    });
}

void DataNotifier::onContainerChanged(const Tev::Data::DataMessage& message)
{
    Tev::Data::BaseObject* container = message.object.get();
    if (!container)
        return;
    // The change runs carry only a kind and a length, so the inserted elements are found by laying
    // the runs over the children as they are now.
    std::vector<Tev::Data::BaseObject*> children;
    container->forEachChild([&children](Tev::Data::BaseObject* child) {
        children.push_back(child);
        return false;
    });
    // Secured copies: a functor may change the container while it runs.
    std::vector<Tev::Data::SecuredPtr<Tev::Data::BaseObject>> inserted;
    // For children A, X, Y, B and the runs Kept 1, Inserted 2, Kept 1, the cursor goes to 1,
    // collects X and Y, and ends at 4.
    std::size_t cursor = 0;
    for (const Tev::Data::ChangeSet::Run& run : message.changeSet.runs()) {
        if (run.count <= 0)
            continue;
        switch (run.kind) {
        case Tev::Data::ChangeSet::Kept:
        case Tev::Data::ChangeSet::Changed:
        // A moved-in element is present at the cursor like a kept one.
        case Tev::Data::ChangeSet::MovedTo:
            cursor += std::size_t(run.count);
            break;
        case Tev::Data::ChangeSet::Inserted:
            for (int i = 0; i < run.count && cursor < children.size(); ++i)
                inserted.emplace_back(children[cursor++]);
            break;
        // The remaining kinds do not move the cursor, as they are not counted as elements of the
        // present list.
        default:
            break;
        }
        if (cursor >= children.size())
            break;
    }
    for (const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& child : inserted)
        visit(child.get(), message.context);
}

} // namespace Tev::VGRDataControl
