// The controller of one declared graph input: re-emits changes of the
// input's identifier, texts, type and default value as signals, reads them
// as Qt types and changes the texts as undoable steps. The base of the
// tweak and entry input controllers; created and owned by the inputs
// controller. Main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ParamInput.h"

#include <QString>

#include <boost/signals2/signal.hpp>

#include <string>

namespace Tev::VGRDataControl {

class InputController {
public:
    explicit InputController(Tev::VGRData::Content::ParamInput* input);
    virtual ~InputController();
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    // Each subclass runs its own undoable type change; whether it succeeded.
    virtual bool setType(unsigned int type) = 0;

    // The getters but group need the input to exist.
    unsigned int uid() const;
    unsigned int type() const;
    QString identifier() const;
    const std::string& identifier8() const;
    QString label() const;
    QString description() const;
    QString userTags() const;
    QString visibleIf() const;
    // Empty once the input is gone.
    QString group() const;

    Tev::VGRData::Content::ParamInput* input() const { return m_input.get(); }

    // Each one undoable step; whether it succeeded.
    bool setDescription(const QString& description);
    bool setGroup(const QString& group);
    // Made unique among the list's inputs and in the package first; false,
    // and no step, when nothing is left of it.
    bool setIdentifier(const QString& identifier);
    bool setLabel(const QString& label);
    bool setUserTags(const QString& userTags);
    bool setVisibleIf(const QString& visibleIf);

    boost::signals2::signal<void(const QString&)> identifierChanged;
    boost::signals2::signal<void(const QString&)> labelChanged;
    boost::signals2::signal<void(const QString&)> descriptionChanged;
    boost::signals2::signal<void(const QString&)> visibleIfChanged;
    boost::signals2::signal<void()> typeChanged;
    boost::signals2::signal<void()> defaultValueChanged;
    boost::signals2::signal<void()> inputChanged;

protected:
    bool setText(Tev::Data::Attribute<std::string>& attribute, const QString& value, const QString& label);

private:
    Tev::Data::SecuredPtr<Tev::VGRData::Content::ParamInput> m_input;
    Tev::Data::ListenerBridge<2, 2> m_identifierBridge;
    Tev::Data::ListenerBridge<7, 2> m_labelBridge;
    Tev::Data::ListenerBridge<7, 2> m_descriptionBridge;
    Tev::Data::ListenerBridge<7, 2> m_visibleIfBridge;
    Tev::Data::ListenerBridge<7, 2> m_typeBridge;
    Tev::Data::ListenerBridge<7, 25> m_defaultValueBridge;
    Tev::Data::ListenerBridge<7, 1> m_inputBridge;
};

} // namespace Tev::VGRDataControl
