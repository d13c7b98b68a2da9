/*
 * Mirrors a list of usages with one controller per usage and reports changes of the list and of
 * each usage's three texts as signals. Edits go only to the data, as undoable modifications. The
 * controllers are not touched by them but follow when the list sends its change message, which is
 * replayed onto the controller list. Edits from elsewhere, undo included, thus take the same path.
 */
#include "vgrdatacontrol/controllers/interface/UsagesController.h"

#include "vgrdata/library/ColorSpaces.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <QObject>

#include <iterator>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using StringAttributeBox = Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>;

namespace {

// The entries replace the content of the whole list; a caller who wants to change one usage this
// way must pass the others too.
bool setUsagesCallback(UsageList& usages, Tev::Data::ModificationContext& context, const QList<UsageEntry>& entries)
{
    return replaceUsageList(context, usages, entries);
}

} // namespace

UsageController::UsageController(Content::Usage* usage) : m_usage(usage)
{
    // Each text has its own bridge, so a change of one raises only its own signal. The slots are
    // connected before the bridges are registered as listeners.
    m_componentsBridge.signal.connect([this](const Tev::Data::DataMessage&) { componentsChanged(); });
    m_nameBridge.signal.connect([this](const Tev::Data::DataMessage&) { nameChanged(); });
    m_colorSpaceBridge.signal.connect([this](const Tev::Data::DataMessage&) { colorSpaceChanged(); });
    // A controller without a usage is allowed: it gets no messages, its getters return empty texts
    // and its setters return false.
    if (!usage)
        return;
    usage->components.addListener(&m_componentsBridge);
    usage->name.addListener(&m_nameBridge);
    usage->colorspace.addListener(&m_colorSpaceBridge);
}

UsageController::~UsageController()
{
    // The slots capture this and are cut off before the bridges and signals are destroyed.
    m_componentsBridge.signal.disconnect_all_slots();
    m_nameBridge.signal.disconnect_all_slots();
    m_colorSpaceBridge.signal.disconnect_all_slots();
}

std::string UsageController::components() const
{
    const Content::Usage* usage = m_usage.get();
    return usage ? usage->components.value() : std::string();
}

std::string UsageController::name() const
{
    const Content::Usage* usage = m_usage.get();
    return usage ? usage->name.value() : std::string();
}

std::string UsageController::colorSpace() const
{
    const Content::Usage* usage = m_usage.get();
    return usage ? usage->colorspace.value() : std::string();
}

std::string UsageController::resolvedColorSpace(bool linear) const
{
    // A stored color space wins over the default. Only when it is empty do the usage's name and
    // the linear flag decide, and the default found is not written back.
    const std::string stored = colorSpace();
    if (!stored.empty())
        return stored;
    return Tev::VGRData::Desc::defaultColorSpaceForUsage(QString::fromStdString(name()), linear).toStdString();
}

UsageEntry UsageController::description() const
{
    // Takes the stored color space and not the resolved one, so an unset one stays empty when the
    // entry is passed to setUsages again.
    return UsageEntry{name(), components(), colorSpace()};
}

bool UsageController::setComponents(const std::string& components)
{
    Content::Usage* usage = m_usage.get();
    // The null test comes first because the attribute's address is taken from the usage; without a
    // usage no modification is started.
    return usage && commandSucceeded(executeSetStringAttribute(&assignAttributeCallback,
                                                               StringAttributeBox(&usage->components), components,
                                                               QObject::tr("Set usage components"), QString()));
}

bool UsageController::setName(const std::string& name)
{
    Content::Usage* usage = m_usage.get();
    return usage && commandSucceeded(executeSetStringAttribute(&assignAttributeCallback,
                                                               StringAttributeBox(&usage->name), name,
                                                               QObject::tr("Set usage name"), QString()));
}

bool UsageController::setColorSpace(const std::string& colorSpace)
{
    Content::Usage* usage = m_usage.get();
    return usage && commandSucceeded(executeSetStringAttribute(&assignAttributeCallback,
                                                               StringAttributeBox(&usage->colorspace), colorSpace,
                                                               QObject::tr("Set usage colorspace"), QString()));
}

UsagesController::UsagesController(UsageList* usages) : m_usages(usages)
{
    m_bridge.signal.connect([this](const Tev::Data::DataMessage& message) { onListMessage(message); });
    if (!usages)
        return;
    usages->addListener(&m_bridge);
    // The usages already present get their controllers without usageAdded, as nobody can have
    // connected to the signals during construction.
    for (std::size_t index = 0; index < usages->count(); ++index)
        m_usageControllers.push_back(std::make_unique<UsageController>(usages->elementAt(index)));
}

UsagesController::~UsagesController()
{
    m_bridge.signal.disconnect_all_slots();
    // List messages are cut off first, so none can reach the controller list while it is being
    // emptied.
    m_usageControllers.clear();
}

bool UsagesController::setUsages(const QList<UsageEntry>& usages)
{
    // Only the data is changed here; the controllers are brought in line by onListMessage.
    return commandSucceeded(executeControllerModification<UsageList>(&setUsagesCallback, m_usages, usages,
                                                                     QObject::tr("Set usages"), QString()));
}

UsageController* UsagesController::usageControllerAt(std::size_t index) const
{
    // With two controllers, index 2 already gives null. The returned pointer stays owned by the
    // list and must not be kept after the usage is removed.
    if (index >= m_usageControllers.size())
        return nullptr;
    return std::next(m_usageControllers.begin(), std::ptrdiff_t(index))->get();
}

void UsagesController::onListMessage(const Tev::Data::DataMessage& message)
{
    UsageList* usages = m_usages.get();
    // Without the list there is nothing to read the elements from, so the message is dropped and
    // no signal is raised.
    if (!usages)
        return;
    using Element = std::unique_ptr<UsageController>;
    ReplayHooks<Element, Content::Usage*> hooks;
    // The hooks create controllers for new usages and turn each replayed change into a signal with
    // its position. Receivers get a plain pointer, while ownership stays with m_usageControllers.
    hooks.create = [](Content::Usage* usage, int) { return std::make_unique<UsageController>(usage); };
    hooks.inserted = [this](Content::Usage*, Element& controller, int index) {
        usageAdded(controller.get(), std::size_t(index));
    };
    hooks.remove = [this](Element& controller, int index) { usageRemoved(controller.get(), std::size_t(index)); };
    hooks.moved = [this](Content::Usage*, Element& controller, int from, int to) {
        usageMoved(controller.get(), std::size_t(from), std::size_t(to));
    };
    // The runs are applied to the controller list so that it matches the usage list again, and
    // usages that stay keep their controllers along with the connections made to them.
    replayChangeList<Element, Content::Usage*>(
        message.changeSet.runs(), [usages](int index) { return usages->elementAt(std::size_t(index)); }, 0,
        m_usageControllers, hooks);
    // Raised once per message after the whole replay, so a receiver that reads the controllers
    // here sees the finished list, however many usages changed.
    usagesChanged();
}

} // namespace Tev::VGRDataControl
