// The controller of one list of graph inputs: one input controller per
// input, sorted into the input tweaks (value inputs) and the entries
// (connectable inputs); image inputs that are not connectable get none.
// Re-emits insertions, removals and moves of the list as index signals of
// those two lists, and adds, removes and reorders inputs as undoable steps.
// One live controller per list, shared by its holders through
// fromParamInputs. Main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ParamInput.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

#include <boost/signals2/signal.hpp>

#include <list>
#include <string>

namespace Tev::VGRDataControl {

class InputController;

using ParamInputList = Tev::Data::ContainerList<Tev::VGRData::Content::ParamInput>;

class InputsController {
public:
    explicit InputsController(const Tev::Data::SecuredPtr<ParamInputList>& inputs);
    virtual ~InputsController();
    InputsController(const InputsController&) = delete;
    InputsController& operator=(const InputsController&) = delete;

    // The list's controller while anybody holds it, else a fresh one.
    static QSharedPointer<InputsController> fromParamInputs(const Tev::Data::SecuredPtr<ParamInputList>& inputs);

    int inputCount() const { return m_inputs.size(); }
    int entryCount() const { return m_entries.size(); }
    InputController* inputAt(int index) const { return m_inputs.at(index); }
    InputController* entryAt(int index) const { return m_entries.at(index); }
    InputController* findInputByUid(unsigned int uid) const;
    InputController* findInputByIdentifier(const std::string& identifier) const;
    InputController* findInputByIdentifier(const QString& identifier) const;
    InputController* findEntryByUid(unsigned int uid) const;
    InputController* findEntryByIdentifier(const std::string& identifier) const;
    InputController* findEntryByIdentifier(const QString& identifier) const;

    // "Add Input Tweak": an input of that type with the identifier (the
    // default "input" when empty) made clean and unique. The tweak
    // controller of the new input; null for an image type or a failed step.
    InputController* addInputTweak(int type, const QString& identifier);
    // "Remove Input Tweak"; false when the input is not in the list.
    bool removeInputTweak(InputController* input);
    // Reorders the list by positions of the inputs or entries list.
    bool moveInput(int from, int to);
    bool moveEntry(int from, int to);

    boost::signals2::signal<void(unsigned int)> inputInserted;
    boost::signals2::signal<void(unsigned int)> inputRemoved;
    boost::signals2::signal<void(unsigned int, unsigned int)> inputMoved;
    boost::signals2::signal<void(unsigned int)> entryInserted;
    boost::signals2::signal<void(unsigned int)> entryRemoved;
    boost::signals2::signal<void(unsigned int, unsigned int)> entryMoved;
    boost::signals2::signal<void()> inputsChanged;

private:
    void onListMessage(const Tev::Data::DataMessage& message);
    void synchronise(const std::vector<Tev::Data::ChangeSet::Run>& changes);
    bool moveWithin(const QList<InputController*>& list, int from, int to);

    Tev::Data::ListenerBridge<1, 152> m_bridge;
    Tev::Data::SecuredPtr<ParamInputList> m_list;
    std::list<InputController*> m_controllers;
    QList<InputController*> m_inputs;
    QList<InputController*> m_entries;
};

} // namespace Tev::VGRDataControl
