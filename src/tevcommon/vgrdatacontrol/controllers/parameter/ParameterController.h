// The editing front of one parameter of a graph object (a compositing
// filter, instance or input node, an FX-map data block, or a graph's own
// parameters): built for one parameter description, it owns the typed
// modifier that the description's value type calls for and gives callers a
// type-erased face over it. Created and owned by a ParameterControllerList;
// main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/library/InputInfo.h"
#include "vgrdata/library/Parameter.h"
#include "vgrdatacontrol/controllers/parameter/InheritanceMethod.h"

#include <QString>

#include <boost/any.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>
#include <memory>

namespace Tev::VGRDataControl {

class BaseParameterModifier;

class ParameterController : public boost::signals2::trackable {
public:
    using OwnerBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;
    using ParameterList = Tev::Data::ContainerList<Tev::VGRData::Content::Parameter>;

    // `owner` is the object whose parameter list holds, or will hold, the
    // parameter (graph, node body or FX-map data); it may be null. The
    // description must outlive the controller.
    ParameterController(const Tev::VGRData::Desc::Parameter* description, bool hasLinkedParametersSet,
                        int32_t parametersSetKind, const OwnerBox& owner);
    ParameterController(const ParameterController&) = delete;
    ParameterController& operator=(const ParameterController&) = delete;
    virtual ~ParameterController();

    // The controller that edits this parameter, through the controller list
    // of the parameter's owner; null when there is none.
    static ParameterController* fromParameter(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter>& parameter);
    // The parameter list of an owner of parameters; null for another kind.
    static Tev::Data::SecuredPtr<ParameterList> parameterListOf(Tev::Data::BaseObject* owner);

    const Tev::VGRData::Desc::Parameter* description() const { return m_description; }
    int32_t parametersSetKind() const { return m_parametersSetKind; }
    uint32_t valueType() const { return m_description->type; }
    // Whether a typed modifier serves the description's value type.
    bool hasModifier() const { return m_modifier != nullptr; }

    // Empty while the list holds no parameter of the description's name.
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter> parameter() const;
    bool isDynamic() const;
    bool isConstant() const;
    // The constant, or the default of the parameter's inheritance method
    // (also for a dynamic one), boxed in the parameter's value type.
    boost::any constantValue() const;
    // For a dynamic parameter: the value of the graph input that the root
    // node's text names, empty when the root reads an input or names none.
    boost::any value() const;
    bool dynamicInputInfo(Tev::VGRData::Desc::InputInfo& input) const;
    InheritanceMethod lookupInheritanceMethod() const;
    QString valueText() const;

    // False when the value is not exactly of the parameter's value type or
    // when a pushed modification failed; true when nothing had to change.
    bool setValue(const boost::any& value);
    // False when nothing was pushed (detached list, current method) or the
    // modification failed.
    bool setInheritanceMethod(InheritanceMethod method);
    bool reset();
    bool makeDynamic();
    bool makeConstant();
    bool setDynamic();
    bool setDynamicInput(const Tev::VGRData::Desc::InputInfo& input);
    void setHistoryClass(const QString& historyClass);

    boost::signals2::signal<void()> changed;

private:
    void onModifierChanged();

    std::unique_ptr<BaseParameterModifier> m_modifier;
    int32_t m_parametersSetKind;
    const Tev::VGRData::Desc::Parameter* m_description;
};

} // namespace Tev::VGRDataControl
