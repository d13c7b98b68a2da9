// The behaviours that find the content objects holding URLs of other
// packages and keep them filed in the dependencies dictionary while they
// are in the package tree: resource parameters of filter and input nodes,
// instance paths, function instance URLs, URL leaves of settings trees and
// material graph URLs. One behaviour per content object, made by its
// factory; they never change the document. Main thread only.
#pragma once

#include "data/tree/Attribute.h"
#include "data/listeners/ChangeSet.h"
#include "data/tree/Containers.h"
#include "data/listeners/DataMessage.h"
#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdatacontrol/behaviours/DependenciesDictionary.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Tev::VGRData::Content {
class Parameter;
class ParamValue;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl::Behavior {

using ParameterList = Tev::Data::ContainerList<Tev::VGRData::Content::Parameter>;

// Watches the string values of the parameters of one list whose names were
// asked for; a parameter's name is compared only when it enters the list.
class RetrieveParameterDependency : public DependenciesDictionary::RetrieveDependency {
public:
    class ParameterListening {
    public:
        ParameterListening(Tev::VGRData::Content::Parameter* parameter, RetrieveParameterDependency* owner);
        virtual ~ParameterListening();

        void watchValue(Tev::VGRData::Content::ParamValue& value);
        void onValueReplaced(const Tev::Data::DataMessage& message);
        void onValueChanged(const Tev::Data::DataMessage& message);

        Tev::Data::SecuredPtr<Tev::VGRData::Content::Parameter> parameter;

    private:
        RetrieveParameterDependency* owner;
        Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Inserted | Tev::Data::DataMessage::Removed>
            valueSlotBridge;
        std::unique_ptr<Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged |
                                                         Tev::Data::DataMessage::Detached>>
            valueBridge;
    };

    RetrieveParameterDependency();
    ~RetrieveParameterDependency() override = 0;

    // Entries parallel to the watched list; null where the name is not asked for.
    const std::list<std::unique_ptr<ParameterListening>>& parameterListenings() const { return listenings; }

protected:
    void watchParameterName(const std::string& name);
    void watchParameters(ParameterList& list);
    void reset();
    void syncListenings(const std::vector<Tev::Data::ChangeSet::Run>& changes, ParameterList& list);
    std::unique_ptr<ParameterListening> createListening(Tev::VGRData::Content::Parameter* parameter);
    void destroyListening(std::unique_ptr<ParameterListening>& listening);
    void onParametersChanged(const Tev::Data::DataMessage& message);

    // Re-files a string object after a message about it: gone when detached.
    void refile(const Tev::Data::DataMessage& message);

private:
    void unhookParameters();

    // Moves too: a modification that only reorders the list would otherwise
    // leave the listenings out of step, and a later removal would drop the
    // registration of a parameter that stays.
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Inserted | Tev::Data::DataMessage::Removed |
                                     Tev::Data::DataMessage::Moved>
        bridge;
    std::list<std::unique_ptr<ParameterListening>> listenings;
    std::list<std::string> parameterNames;
    Tev::Data::SecuredPtr<ParameterList> parameters;
};

// A filter node: the resource parameter its filter type reads.
class RetrieveCompFilterDependency : public RetrieveParameterDependency {
public:
    RetrieveCompFilterDependency();
    ~RetrieveCompFilterDependency() override;

    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    void configure(Tev::Data::BaseObject* node);
    void onFilterChanged(const Tev::Data::DataMessage& message);

private:
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged> filterBridge;
};

// An input node: its bitmap resource parameters.
class RetrieveCompInputBridgeDependency : public RetrieveParameterDependency {
public:
    ~RetrieveCompInputBridgeDependency() override;

    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
};

// One string object watched for its whole life; shared by the behaviours
// below, which differ in what they accept and which object they watch.
class RetrieveAttributeDependency : public DependenciesDictionary::RetrieveDependency {
public:
    RetrieveAttributeDependency();
    ~RetrieveAttributeDependency() override;

    void onAttributeMessage(const Tev::Data::DataMessage& message);
    Tev::Data::Attribute<std::string>* watched() const { return attribute.get(); }

protected:
    void watch(Tev::Data::Attribute<std::string>* watched);

private:
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged | Tev::Data::DataMessage::Detached> bridge;
    Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>> attribute;
};

class RetrieveCompInstanceDependency : public RetrieveAttributeDependency {
public:
    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
};

// The instanced function's URL is read from the first function datum once,
// when the behaviour attaches.
class RetrieveFunctionInstanceDependency : public RetrieveAttributeDependency {
public:
    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
};

class RetrieveUrlDependency : public RetrieveAttributeDependency {
public:
    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
};

class RetrieveMaterialDependency : public RetrieveAttributeDependency {
public:
    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
};

// True for a function node whose function is the "instance" function.
bool isFunctionInstanceNode(const Tev::Data::BaseObject* object);

} // namespace Tev::VGRDataControl::Behavior
