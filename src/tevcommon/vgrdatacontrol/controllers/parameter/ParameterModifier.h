// The typed modifier of one parameter of a graph object, as its description
// declares it: follows the stored parameter by name (it may be absent while
// it holds its default), reports every change of its value, inheritance
// method or dynamic state through `changed`, answers the reads its
// controller needs, and changes it only through one undoable modification
// per edit, executed before the edit returns. Owned by its parameter
// controller; main thread only.
#pragma once

#include "data/tree/Containers.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/library/InputInfo.h"
#include "vgrdata/library/Parameter.h"
#include "vgrdatacontrol/controllers/parameter/InheritanceMethod.h"

#include <QString>

#include <boost/any.hpp>
#include <QPointer>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <string>

namespace Tev::VGRDataControl {

class FuncGraphController;

using ParameterList = Tev::Data::ContainerList<Tev::VGRData::Content::Parameter>;

template <class T>
struct ParameterState {
    T value{};
    bool dynamic = false;
    InheritanceMethod inheritanceMethod = InheritanceMethodAbsolute;
};

class BaseParameterModifier : public boost::signals2::trackable {
public:
    BaseParameterModifier() = default;
    BaseParameterModifier(const BaseParameterModifier&) = delete;
    BaseParameterModifier& operator=(const BaseParameterModifier&) = delete;
    virtual ~BaseParameterModifier() = default;

    // The value union of the parameter found afresh by name; empty while
    // there is none or it is not in a loaded document.
    virtual Tev::Data::SecuredPtr<Tev::VGRData::Content::ParamValue> paramValue() const = 0;
    // The parameter the modifier follows.
    virtual Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter> parameter() const = 0;
    virtual const Tev::VGRData::Desc::Parameter* description() const = 0;
    // Back to the default state; true when a modification was pushed and
    // succeeded.
    virtual bool reset() = 0;
    virtual bool isDynamic() const = 0;
    // Empty for a dynamic parameter.
    virtual QString valueText() const = 0;

    // The parameter itself when it holds a function graph whose root node
    // is one node reading a graph input (the shape setDynamicInput builds).
    virtual bool dynamicInputInfo(Tev::VGRData::Desc::InputInfo& input) const = 0;
    virtual InheritanceMethod lookupInheritanceMethod() const = 0;

    boost::signals2::signal<void()> changed;
    // Passed with every modification; equal classes and labels merge.
    QString historyClass;
};

// T is one of the ten value types of parameters (ConstantValueOf).
template <class T>
class ParameterModifier : public BaseParameterModifier {
public:
    ParameterModifier(const Tev::Data::SecuredPtr<ParameterList>& ownerList,
                      const Tev::VGRData::Desc::Parameter* description, bool hasLinkedParametersSet,
                      const QString& historyClass);
    ~ParameterModifier() override;

    Tev::Data::SecuredPtr<Tev::VGRData::Content::ParamValue> paramValue() const override;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter> parameter() const override;
    const Tev::VGRData::Desc::Parameter* description() const override { return m_description; }
    bool reset() override;
    bool isDynamic() const override;
    QString valueText() const override;
    bool dynamicInputInfo(Tev::VGRData::Desc::InputInfo& input) const override;
    InheritanceMethod lookupInheritanceMethod() const override;

    static InheritanceMethod defaultInheritanceMethod(const Tev::VGRData::Desc::Parameter& description,
                                                      bool hasLinkedParametersSet);
    InheritanceMethod defaultInheritanceMethod() const;
    // The stored method of the followed parameter, else the default one.
    InheritanceMethod inheritanceMethod() const;
    T defaultValue(InheritanceMethod method) const;

    // The followed parameter's constant, else the default of its method (a
    // dynamic parameter reads as that default).
    T value() const;
    ParameterState<T> state() const;
    // The constant of the root node of a dynamic parameter's graph when that
    // node is the constant function of T, else the default value.
    T dynamicConstantValue() const;
    bool isDefault(const T& value, InheritanceMethod method) const;

    // Each edit pushes at most one modification and answers whether the
    // request ended as asked: true when nothing had to change, otherwise the
    // outcome of the command (false without a data modifier or when the
    // command found its target gone).
    bool resetToDefault();
    bool setValueAndInheritance(const T& value, InheritanceMethod method);
    bool setConstantValue(const T& value);
    bool setDynamicInheritance(InheritanceMethod method);
    // False, and nothing pushed, for a detached list or the current method.
    bool setInheritanceMethod(InheritanceMethod method);
    bool setValue(const T& value);
    bool setDynamic();
    bool setDynamicConstant(const T& value);
    bool makeDynamic();
    // False, and nothing pushed, when the parameter is not dynamic.
    bool makeConstant();
    bool setDynamicInput(const Tev::VGRData::Desc::InputInfo& input);

private:
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter> findParameter() const;
    Tev::VGRData::Content::Parameter* attachedParameter() const;
    void setParameter(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter>& parameter);
    QString label(const char* pattern) const;

    // Links the function graph of a dynamic parameter, so that changes
    // inside it arrive through its controller; unlinks it otherwise.
    void refreshDynamic();
    void onDynamicGraphChanged() { changed(); }
    void onValueChanged(const Tev::Data::DataMessage& message);
    void onInheritanceChanged(const Tev::Data::DataMessage& message);
    void onParameterDetached(const Tev::Data::DataMessage& message);
    void onParameterInserted(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter>& parameter,
                             const std::string& name);

    Tev::Data::SecuredPtr<ParameterList> m_ownerList;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter> m_cachedParameter;
    const Tev::VGRData::Desc::Parameter* m_description;
    std::string m_identifier;
    bool m_hasLinkedParametersSet;
    Tev::Data::ListenerBridge<7, Tev::Data::DataMessage::ChildChanged | Tev::Data::DataMessage::Inserted |
                                     Tev::Data::DataMessage::Removed>
        m_valueBridge;
    Tev::Data::ListenerBridge<7, Tev::Data::DataMessage::ValueChanged> m_inheritanceBridge;
    Tev::Data::ListenerBridge<7, Tev::Data::DataMessage::Detached> m_detachBridge;
    QPointer<FuncGraphController> m_dynamicGraphController;
    boost::signals2::scoped_connection m_dynamicGraphConnection;
};

} // namespace Tev::VGRDataControl
