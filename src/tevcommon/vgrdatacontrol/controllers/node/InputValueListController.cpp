/*
 * Edits go in one direction and signals come back in the other. The add, move and remove methods
 * hand a lambda to runEdit and emit nothing themselves. The change to the list then reaches
 * onListChanged as a message, which is replayed against m_mirror, the identifiers as last seen,
 * and comes out as signals. The mirror must therefore follow the list from the constructor on, in
 * the same order.
 */
#include "vgrdatacontrol/controllers/node/InputValueListController.h"

#include "data/modifications/DataModifierAsync.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <QCoreApplication>
#include <QObject>

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Data::ModificationContext;

namespace {

// Lets identifier() return a reference even when there is no value; the static lives until the
// program ends, whereas a temporary would dangle.
const std::string& emptyText()
{
    static const std::string empty;
    return empty;
}

// Common path of the three edits. Without a modifier instance the edit is not run and the result
// is false.
bool runEdit(const std::function<bool(ModificationContext&)>& edit, const QString& label)
{
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!modifier)
        return false;
    return commandSucceeded(modifier->executeDataModification(edit, label, QString()));
}

} // namespace

InputValueListController::InputValueListController(const Tev::Data::SecuredPtr<InputValueList>& list) : m_list(list)
{
    using namespace boost::placeholders;
    // Without a list the controller stays unconnected: count() is 0, lookups give null boxes and
    // no signal is emitted.
    InputValueList* values = m_list.get();
    if (!values)
        return;
    values->addListener(&m_bridge);
    m_bridge.signal.connect(boost::bind(&InputValueListController::onListChanged, this, _1));
    // The mirror starts with the present identifiers, so the first message is replayed against the
    // right state and a first rename still finds the old name.
    for (std::size_t index = 0; index < values->count(); ++index)
        m_mirror.push_back(values->elementAt(index)->identifier.value());
}

InputValueListController::~InputValueListController()
{
    // The slot holds a raw this. m_mirror and m_list are declared after m_bridge and so are
    // destroyed before it; cutting the slot first keeps a message from reaching them.
    m_bridge.signal.disconnect_all_slots();
}

std::size_t InputValueListController::count() const
{
    const InputValueList* values = m_list.get();
    return values ? values->count() : 0;
}

InputValueListController::InputValueBox InputValueListController::at(std::size_t index) const
{
    // count() is 0 for a list that is gone, so the range check also guards the access through
    // m_list.
    return index < count() ? InputValueBox(m_list->elementAt(index)) : InputValueBox();
}

InputValueListController::InputValueBox InputValueListController::find(const std::string& identifier) const
{
    // Linear search; the first match wins, and a null box means the identifier is free.
    for (std::size_t index = 0; index < count(); ++index) {
        InputValue* value = m_list->elementAt(index);
        if (value->identifier.value() == identifier)
            return InputValueBox(value);
    }
    return {};
}

const std::string& InputValueListController::identifier(const InputValueBox& value) const
{
    return value && value->isAttachedToRoot() ? value->identifier.value() : emptyText();
}

unsigned int InputValueListController::type(const InputValueBox& value) const
{
    return value && value->isAttachedToRoot() ? value->type.value() : 0u;
}

// With "#blur" and "#blur_1" in the list, a request for "blur" or "#blur" gives "#blur_2". The
// base is never empty, so front() is valid.
std::string InputValueListController::uniqueIdentifier(const QString& requestedName) const
{
    std::string base = requestedName.isEmpty() ? std::string("#input") : requestedName.toStdString();
    if (base.front() != '#')
        base.insert(base.begin(), '#');
    std::string candidate = base;
    // The suffix goes on the base and not on the last candidate, which would give "#blur_1_2".
    for (int counter = 1; find(candidate); ++counter)
        candidate = base + "_" + std::to_string(counter);
    return candidate;
}

bool InputValueListController::addInputValue(unsigned int type, const QString& requestedName)
{
    // The lambda captures copies and not this, so it does not depend on the controller.
    const Tev::Data::SecuredPtr<InputValueList> list = m_list;
    const std::string identifier = uniqueIdentifier(requestedName);
    return runEdit(
        [list, identifier, type](ModificationContext& context) {
            InputValueList* values = list.get();
            // Checked when the edit runs, since the list may have left the document after the
            // handle was copied.
            if (!values || !values->isAttachedToRoot())
                return false;
            auto value = std::make_unique<InputValue>();
            // Both fields are set before the append, because the create hook in onListChanged
            // reads the identifier of an inserted value.
            Content::assignDetached(value->identifier, identifier);
            Content::assignDetached(value->type, type);
            values->append(context, std::move(value));
            return true;
        },
        QCoreApplication::translate("Tev::VGRDataControl::InputValueListController", "Add Input Value"));
}

bool InputValueListController::moveInputValue(std::uint64_t from, std::uint64_t to)
{
    // An empty or missing list has size 0, so each index is refused here.
    const std::size_t size = count();
    if (from == to || from >= size || to >= size)
        return false;
    const Tev::Data::SecuredPtr<InputValueList> list = m_list;
    return runEdit(
        [list, from, to](ModificationContext& context) {
            InputValueList* values = list.get();
            if (!values || !values->isAttachedToRoot())
                return false;
            // The list takes an offset: from 4 to 1 gives -3, from 1 to 3 gives 2. The casts come
            // before the subtraction, which would wrap in unsigned arithmetic.
            values->move(context, from, int(std::int64_t(to) - std::int64_t(from)));
            return true;
        },
        QObject::tr("Move an input value"));
}

bool InputValueListController::removeInputValue(const InputValueBox& value)
{
    if (!value || !value->isAttachedToRoot())
        return false;
    const InputValueBox target = value;
    return runEdit(
        [target](ModificationContext& context) {
            InputValue* removed = target.get();
            // The list is the value's own parent, not m_list; a value with any other parent is
            // refused.
            auto* values = removed ? dynamic_cast<InputValueList*>(removed->parent()) : nullptr;
            if (!values || !removed->isAttachedToRoot())
                return false;
            // The name is copied and the connections are erased while the value is still in the
            // tree, where its node can be found from it.
            const std::string identifier = removed->identifier.value();
            if (auto* node = Tev::Data::findAncestor<Content::CompNode>(removed)) {
                // Runs backwards because an erase shifts the later entries down. For three
                // connections it visits 2, 1, 0; for none the test fails at once.
                for (std::size_t index = node->connections.count(); index-- > 0;) {
                    if (node->connections.elementAt(index)->identifier.value() == identifier)
                        node->connections.erase(context, index, 1);
                }
            }
            for (std::size_t index = 0; index < values->count(); ++index) {
                // Compares addresses, so another value with an equal identifier is not taken for
                // this one.
                if (values->elementAt(index) == removed) {
                    values->erase(context, index, 1);
                    return true;
                }
            }
            return false;
        },
        QCoreApplication::translate("Tev::VGRDataControl::InputValueListController", "Remove Input Value"));
}

void InputValueListController::onListChanged(const Tev::Data::DataMessage& message)
{
    InputValueList* values = m_list.get();
    if (!values)
        return;
    ReplayHooks<std::string, InputValue*> hooks;
    // The signal fires before the identifier is returned for the mirror, so slots should read the
    // list and not expect m_mirror to be up to date.
    hooks.create = [this](InputValue* value, int index) {
        inserted(std::uint64_t(index));
        return value->identifier.value();
    };
    hooks.remove = [this](std::string&, int index) { removed(std::uint64_t(index)); };
    hooks.moved = [this](InputValue*, std::string&, int fromIndex, int toIndex) {
        moved(std::uint64_t(fromIndex), std::uint64_t(toIndex));
    };
    // The mirror entry is the only record of the former name. If "#a" became "#b", connections
    // naming "#a" are set to "#b"; a change that leaves the identifier alone, such as one of the
    // type, ends at the comparison.
    hooks.changed = [&message](InputValue* value, std::string& mirrored, int) {
        const std::string& current = value->identifier.value();
        if (current == mirrored)
            return;
        // The node's connections follow the value inside the same
        // modification, so undo restores both together.
        Content::CompNode* node = Tev::Data::findAncestor<Content::CompNode>(value);
        if (node && message.context) {
            for (std::size_t index = 0; index < node->connections.count(); ++index) {
                Content::Connection* connection = node->connections.elementAt(index);
                if (connection->identifier.value() == mirrored)
                    connection->identifier.setValue(*message.context, current);
            }
        }
        // Comes last, since the loop above still compares with the old name. It also runs without
        // a node or context, so the mirror stays current.
        mirrored = current;
    };
    replayChangeList<std::string, InputValue*>(
        message.changeSet.runs(), [values](int index) { return values->elementAt(std::size_t(index)); }, 0, m_mirror,
        hooks);
    // Emitted once per message, after the index signals, and also when only a field of a value
    // changed.
    changed();
}

} // namespace Tev::VGRDataControl
