/*
 * Feeds usage names into the shared OutputUsage list at three moments: when a usage list is
 * attached, when usages are inserted into it, and when a watched name changes. The inherited
 * bridge listens to the lists, usageBridge to the name of each usage. All three routes end in
 * collect, which only adds, so a name that was renamed away stays listed.
 */
#include "vgrdatacontrol/behaviours/BehaviorCollectUserOutputUsage.h"

#include "data/tree/Containers.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/library/OutputUsage.h"

#include <algorithm>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;
using UsageContainer = Tev::Data::ContainerList<Content::Usage>;
using Tev::Data::ChangeSet;

CollectUserOutputUsage::CollectUserOutputUsage()
{
    signal.connect([this](const Tev::Data::DataMessage& message) { onUsagesInserted(message); });
    usageBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onUsageChanged(message); });
}

CollectUserOutputUsage& CollectUserOutputUsage::instance()
{
    static CollectUserOutputUsage behaviour;
    return behaviour;
}

bool CollectUserOutputUsage::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const UsageContainer*>(object) != nullptr;
}

void CollectUserOutputUsage::attachTo(CollectUserOutputUsage& behaviour, Tev::Data::BaseObject* object)
{
    behaviour.attach(object);
}

void CollectUserOutputUsage::attach(Tev::Data::BaseObject* object)
{
    auto* usages = dynamic_cast<UsageContainer*>(object);
    if (!usages)
        return;
    // Guards against a second registration when the same list is attached again.
    if (!usages->hasListener(this))
        usages->addListener(this);
    for (std::size_t index = 0; index < usages->count(); ++index)
        watchUsage(*usages->elementAt(index));
}

void CollectUserOutputUsage::watchUsage(Content::Usage& usage)
{
    // A usage only hears of its name as a changed descendant, which an
    // attribute-change bridge never receives: the bridge listens to the name
    // itself. A usage brought back by undo still carries the entry it had.
    if (!usage.name.hasListener(&usageBridge))
        usage.name.addListener(&usageBridge);
    collect(usage);
}

void CollectUserOutputUsage::onUsagesInserted(const Tev::Data::DataMessage& message)
{
    auto* usages = dynamic_cast<UsageContainer*>(message.object.get());
    if (!usages)
        return;
    // Position is an index into the list after the change. With Kept 2 followed by Inserted 2 it
    // reaches 2, and the elements at 2 and 3 are watched; run kinds that fall to the default case
    // do not advance it.
    std::size_t position = 0;
    for (const ChangeSet::Run& run : message.changeSet.runs()) {
        switch (run.kind) {
        case ChangeSet::Kept:
        case ChangeSet::Changed:
            position += std::size_t(std::max(run.count, 0));
            break;
        case ChangeSet::MovedTo:
            position += 1;
            break;
        case ChangeSet::Inserted:
            // The count check keeps elementAt in range even if the runs promise more elements than
            // the list holds.
            for (int i = 0; i < run.count && position < usages->count(); ++i, ++position)
                watchUsage(*usages->elementAt(position));
            break;
        default:
            break;
        }
    }
}

void CollectUserOutputUsage::onUsageChanged(const Tev::Data::DataMessage& message)
{
    // The bridge sits on the name attribute, so the usage is the parent of the message's object.
    Tev::Data::BaseObject* name = message.object.get();
    if (auto* usage = name ? dynamic_cast<Content::Usage*>(name->parent()) : nullptr)
        collect(*usage);
}

void CollectUserOutputUsage::collect(const Content::Usage& usage)
{
    Tev::VGRData::Desc::OutputUsage* usages = Tev::VGRData::Desc::OutputUsage::instance();
    if (!usages)
        return;
    const QString name = QString::fromStdString(usage.name.value());
    // Names come by repeatedly, through each attach and reinsertion, and must be entered once.
    if (!usages->contains(name))
        usages->addEntry(name);
}

} // namespace Tev::VGRDataControl::Behavior
