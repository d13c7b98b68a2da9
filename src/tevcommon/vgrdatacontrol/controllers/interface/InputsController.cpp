/*
 * Mirrors a list of graph inputs as controllers and sends edits the other way as modifications.
 * m_controllers has one slot per list element, null where the element gets no controller; the same
 * pointers are sorted into m_inputs and m_entries, whose indexes the public interface uses. The
 * constructor fills all three by replaying an initial change list, and later list messages take
 * the same path through synchronise. Adding, removing and moving do not touch these lists
 * directly: they run a command on the data list, and its message brings the controllers up to
 * date.
 */
#include "vgrdatacontrol/controllers/interface/InputsController.h"

#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/controllers/ListenerHeldController.h"
#include "vgrdatacontrol/controllers/interface/TweakInputController.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <QCoreApplication>

#include <iterator>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

constexpr const char* kContext = "Tev::VGRDataControl::InputsController";
// Every value type: the inputs that get a tweak controller.
constexpr unsigned int kValueTypes = 0x4FF4;

using InputsControllerAccessor = ListenerHeldController<ParamInputList, InputsController>;

// Goes into the command with identifier and type, and comes back with the uid filled in by the
// callback.
struct AddTweakInputInfo {
    QString identifier;
    int type = 0;
    unsigned int uid = 0;
};

bool addTweakCallback(ParamInputList& list, Tev::Data::ModificationContext& context, AddTweakInputInfo& info)
{
    // Function inputs have their own controller; only graph lists take new
    // tweaks here.
    auto* inputs = dynamic_cast<Content::GraphInputsList*>(&list);
    if (!inputs)
        return false;
    const QString identifier = info.identifier.isEmpty()
                                   ? QCoreApplication::translate("Tev::VGRData::Desc::Filters", "input")
                                   : info.identifier;
    Content::ParamInput* input =
        createParamInput(context, *inputs, unsigned(info.type), false, identifier, 0, int(inputs->count()));
    info.uid = input->uid.value();
    return true;
}

bool removeTweakCallback(ParamInputList& list, Tev::Data::ModificationContext& context,
                         const Tev::Data::SecuredPtr<Content::ParamInput>& input)
{
    // Finds the input by address, whether tweak or entry, and returns right after the erase, as
    // the indexes behind it have shifted.
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (list.elementAt(index) == input.get()) {
            list.erase(context, index, 1);
            return true;
        }
    }
    return false;
}

// The kind is read from the controller's class, which is fixed at creation. A null controller
// would count as a tweak, so callers test for null first.
bool isEntry(const InputController* controller)
{
    return dynamic_cast<const EntryInputController*>(controller) != nullptr;
}

InputController* findIn(const QList<InputController*>& list, const std::function<bool(const InputController&)>& test)
{
    for (InputController* controller : list) {
        if (test(*controller))
            return controller;
    }
    return nullptr;
}

} // namespace

InputsController::InputsController(const Tev::Data::SecuredPtr<ParamInputList>& inputs) : m_list(inputs)
{
    m_bridge.signal.connect([this](const Tev::Data::DataMessage& message) { onListMessage(message); });
    if (ParamInputList* list = m_list.get()) {
        list->addListener(&m_bridge);
        // The elements already present are described as changes, so they go through the same hooks
        // as later insertions.
        synchronise(initialChangeList(int(list->count())));
    }
    inputsChanged();
}

InputsController::~InputsController()
{
    // Disconnected first so that no list message reaches a half-cleared mirror. The two kind lists
    // between them hold each non-null controller once, so deleting through them frees all;
    // m_controllers repeats the pointers and is only cleared.
    m_bridge.signal.disconnect_all_slots();
    for (InputController* controller : m_inputs)
        delete controller;
    for (InputController* controller : m_entries)
        delete controller;
    m_inputs.clear();
    m_entries.clear();
    m_controllers.clear();
}

QSharedPointer<InputsController> InputsController::fromParamInputs(const Tev::Data::SecuredPtr<ParamInputList>& inputs)
{
    ParamInputList* list = inputs.get();
    if (!list)
        return {};
    return InputsControllerAccessor::getOrCreate(*list)->controller();
}

InputController* InputsController::findInputByUid(unsigned int uid) const
{
    return findIn(m_inputs, [uid](const InputController& input) { return input.uid() == uid; });
}

InputController* InputsController::findInputByIdentifier(const std::string& identifier) const
{
    return findIn(m_inputs, [&identifier](const InputController& input) { return input.identifier8() == identifier; });
}

InputController* InputsController::findInputByIdentifier(const QString& identifier) const
{
    return findInputByIdentifier(identifier.toStdString());
}

InputController* InputsController::findEntryByUid(unsigned int uid) const
{
    return findIn(m_entries, [uid](const InputController& input) { return input.uid() == uid; });
}

InputController* InputsController::findEntryByIdentifier(const std::string& identifier) const
{
    return findIn(m_entries, [&identifier](const InputController& input) { return input.identifier8() == identifier; });
}

InputController* InputsController::findEntryByIdentifier(const QString& identifier) const
{
    return findEntryByIdentifier(identifier.toStdString());
}

InputController* InputsController::addInputTweak(int type, const QString& identifier)
{
    const auto command = executeControllerModification<ParamInputList>(
        &addTweakCallback, m_list, AddTweakInputInfo{identifier, type, 0},
        QCoreApplication::translate(kContext, "Add Input Tweak"), QString());
    AddTweakInputInfo info;
    // The callback writes the uid into the command's argument, so it is read back from there into
    // a fresh struct.
    if (!commandSucceeded(command) ||
        !Tev::Data::DataModifierAsync::readBackArgument<ParamInputList, decltype(&addTweakCallback)>(command, info))
        return nullptr;
    // Relies on the list's message having been handled by now, as that is what creates the
    // controller. A type outside kValueTypes gives null here although the input was added.
    return findInputByUid(info.uid);
}

bool InputsController::removeInputTweak(InputController* input)
{
    if (!input)
        return false;
    // On success the remove hook deletes this controller when the list's message is handled, so
    // callers must not use `input` afterwards.
    const auto command = executeControllerModification<ParamInputList>(
        &removeTweakCallback, m_list, Tev::Data::SecuredPtr<Content::ParamInput>(input->input()),
        QCoreApplication::translate(kContext, "Remove Input Tweak"), QString());
    return commandSucceeded(command);
}

bool InputsController::moveInput(int from, int to)
{
    return moveWithin(m_inputs, from, to);
}

bool InputsController::moveEntry(int from, int to)
{
    return moveWithin(m_entries, from, to);
}

bool InputsController::moveWithin(const QList<InputController*>& list, int from, int to)
{
    if (from < 0 || to < 0 || from >= list.size() || to >= list.size())
        return false;
    const auto slotOf = [this](InputController* controller) {
        return unsigned(std::distance(m_controllers.begin(),
                                      std::find(m_controllers.begin(), m_controllers.end(), controller)));
    };
    // Positions within one kind are translated to list positions through the mirror. With slots
    // [tweak A, null, entry E, tweak B], moveInput(0, 1) becomes the pair (0, 3).
    const IndexPair positions(slotOf(list.at(from)), slotOf(list.at(to)));
    using Move = bool (*)(ParamInputList&, Tev::Data::ModificationContext&, const IndexPair&);
    return commandSucceeded(executeControllerModification<ParamInputList>(static_cast<Move>(&moveItemCallback),
                                                                          m_list, positions, QString(), QString()));
}

void InputsController::onListMessage(const Tev::Data::DataMessage& message)
{
    // The index signals fire during the replay; inputsChanged follows once per message, however
    // many runs it had.
    synchronise(message.changeSet.runs());
    inputsChanged();
}

void InputsController::synchronise(const std::vector<Tev::Data::ChangeSet::Run>& changes)
{
    ParamInputList* list = m_list.get();
    if (!list)
        return;
    // The position in the kind's list right after the nearest controller of
    // the same kind before that slot of the mirror, or 0.
    const auto placeAfterPredecessor = [this](int slot, bool entry, bool& found) -> int {
        found = false;
        // Walks back from just before `slot`, skipping empty slots and the other kind. It returns
        // the predecessor's own index, or -1 with `found` false when there is none; callers derive
        // the place from that.
        auto it = std::next(m_controllers.begin(), slot);
        while (it != m_controllers.begin()) {
            --it;
            if (*it && isEntry(*it) == entry) {
                found = true;
                return (entry ? m_entries : m_inputs).indexOf(*it);
            }
        }
        return -1;
    };

    ReplayHooks<InputController*, Content::ParamInput*> hooks;
    hooks.create = [](Content::ParamInput* input, int) -> InputController* {
        // Connectable is tested before the type, so a connectable value input becomes an entry.
        // The null result for the rest still takes a slot, which keeps mirror positions equal to
        // list positions.
        if (input->isConnectable.value())
            return new EntryInputController(input);
        if (input->type.value() & kValueTypes)
            return new TweakInputController(input);
        return nullptr;
    };
    hooks.inserted = [this, &placeAfterPredecessor](Content::ParamInput*, InputController*& controller, int slot) {
        if (!controller)
            return;
        const bool entry = isEntry(controller);
        bool found = false;
        const int predecessor = placeAfterPredecessor(slot, entry, found);
        // With slots [tweak A, null, entry E, tweak B], a tweak inserted at slot 3 finds A at
        // index 0 and lands at index 1, before B. It is in the list before the signal fires, so a
        // handler can already fetch it by that index.
        const int index = found ? predecessor + 1 : 0;
        (entry ? m_entries : m_inputs).insert(index, controller);
        (entry ? entryInserted : inputInserted)(unsigned(index));
    };
    hooks.moved = [this, &placeAfterPredecessor](Content::ParamInput*, InputController*& controller, int fromSlot,
                                                 int toSlot) {
        if (!controller)
            return;
        const bool entry = isEntry(controller);
        QList<InputController*>& kind = entry ? m_entries : m_inputs;
        const int from = kind.indexOf(controller);
        bool found = false;
        const int predecessor = placeAfterPredecessor(toSlot, entry, found);
        int to = 0;
        if (found)
            to = fromSlot >= toSlot ? predecessor + 1 : predecessor;
        kind.move(from, to);
        (entry ? entryMoved : inputMoved)(unsigned(from), unsigned(to));
    };
    hooks.remove = [this](InputController*& controller, int) {
        if (!controller)
            return;
        const bool entry = isEntry(controller);
        QList<InputController*>& kind = entry ? m_entries : m_inputs;
        const int index = kind.indexOf(controller);
        // Taken out of the list before the signal and deleted after it, so handlers see the
        // shortened list while the controller is still alive. The reference is then nulled so that
        // the mirror keeps no dangling pointer.
        kind.removeAt(index);
        (entry ? entryRemoved : inputRemoved)(unsigned(index));
        delete controller;
        controller = nullptr;
    };
    replayChangeList<InputController*, Content::ParamInput*>(
        changes, [list](int index) { return list->elementAt(std::size_t(index)); }, 0, m_controllers, hooks);
}

} // namespace Tev::VGRDataControl
