/*
 * Files string objects that hold resource or package URLs through addDependency and takes them out
 * through removeDependency as messages report changes. A static accepts tests a content object and
 * attach then starts the watch. Filter and input nodes go through RetrieveParameterDependency,
 * which keeps a list of listenings parallel to the node's parameter list and replays each change
 * of that list onto it. The other behaviours hand a single string object to
 * RetrieveAttributeDependency::watch. In both branches a message about a string first removes its
 * entry and files it again only if the string was not detached.
 */
#include "vgrdatacontrol/behaviours/BehaviorRetrieveDependencies.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;
using Tev::Data::DataMessage;
using StringAttribute = Tev::Data::Attribute<std::string>;

namespace {

// Compared with the typeNumber() that the filter library reports for a node's filter, so these
// values have to stay equal to the library's.
constexpr int blendFilterType = 1;
constexpr int svgFilterType = 6;
constexpr int bitmapFilterType = 17;
constexpr int textFilterType = 18;
// Compared with the type of a function description, not with a filter type.
constexpr unsigned int instanceFunctionType = 25;

// The resource parameter each filter type reads; none for other types.
const char* resourceParameterOf(int filterType)
{
    switch (filterType) {
    case blendFilterType:
        return "maskvectorresourcepath";
    case svgFilterType:
        return "vectorresourcepath";
    case bitmapFilterType:
        return "bitmapresourcepath";
    case textFilterType:
        return "fontdata";
    default:
        return nullptr;
    }
}

} // namespace

// Answers false for a null object, and also while there is no accessor or no function library, so
// a node tested that early is not accepted. SyncFunctionInstance::accepts relies on this test too.
bool isFunctionInstanceNode(const Tev::Data::BaseObject* object)
{
    const auto* node = dynamic_cast<const Content::FuncNode*>(object);
    const DataDescAccessor* accessor = DataDescAccessor::instance();
    if (!node || !accessor || !accessor->functions())
        return false;
    const auto description =
        accessor->functions()->findByIdentifier(QString::fromStdString(node->function.value()));
    return description && description->type == instanceFunctionType;
}

// ------------------------------------------------------------ parameters

RetrieveParameterDependency::ParameterListening::ParameterListening(Content::Parameter* parameter,
                                                                    RetrieveParameterDependency* owner)
    : parameter(parameter), owner(owner)
{
    valueSlotBridge.signal.connect([this](const DataMessage& message) { onValueReplaced(message); });
    // Two levels are watched: this bridge reports that the slot received another value object,
    // while valueBridge reports changes inside the string currently held.
    parameter->paramValue.addListener(&valueSlotBridge);
    watchValue(parameter->paramValue);
}

RetrieveParameterDependency::ParameterListening::~ParameterListening() = default;

// Runs at construction and again whenever the slot's value is replaced. Only a string value is
// filed.
void RetrieveParameterDependency::ParameterListening::watchValue(Content::ParamValue& value)
{
    // Dropped before the type test, so a slot that now holds something other than a string ends up
    // with no value bridge at all.
    valueBridge.reset();
    auto* text = dynamic_cast<StringAttribute*>(value.held());
    if (!text)
        return;
    // The bridge type is taken from the member, which keeps the set of watched message kinds in
    // one place, the header.
    valueBridge = std::make_unique<decltype(valueBridge)::element_type>();
    valueBridge->signal.connect([this](const DataMessage& message) { onValueChanged(message); });
    text->addListener(valueBridge.get());
    owner->addDependency(text);
}

void RetrieveParameterDependency::ParameterListening::onValueReplaced(const DataMessage& message)
{
    if (auto* value = dynamic_cast<Content::ParamValue*>(message.object.get()))
        watchValue(*value);
}

void RetrieveParameterDependency::ParameterListening::onValueChanged(const DataMessage& message)
{
    owner->refile(message);
}

RetrieveParameterDependency::RetrieveParameterDependency()
{
    bridge.signal.connect([this](const DataMessage& message) { onParametersChanged(message); });
}

// Declared pure virtual to keep the class abstract, yet the body is required because the
// destructors of derived classes call it.
RetrieveParameterDependency::~RetrieveParameterDependency()
{
    // Registrations go with the detached messages of the values, not here.
    listenings.clear();
    unhookParameters();
}

// The entry is removed by object, not by its former text, so this works after the value has
// already changed. Kinds are bits: a message carrying both ValueChanged and Detached leaves the
// string unfiled.
void RetrieveParameterDependency::refile(const DataMessage& message)
{
    auto* text = dynamic_cast<StringAttribute*>(message.object.get());
    if (!text)
        return;
    removeDependency(text);
    if (!(message.kinds & DataMessage::Detached))
        addDependency(text);
}

// Does nothing before the first watchParameters call, when no list is set yet.
void RetrieveParameterDependency::unhookParameters()
{
    if (ParameterList* list = parameters.get()) {
        if (list->isAttachedToRoot())
            list->removeListener(&bridge);
    }
}

// Names have to be given before watchParameters, because they are compared only when a listening
// is created; entries already made are not looked at again. The same name given twice counts as
// two matches in createListening and so yields no listening.
void RetrieveParameterDependency::watchParameterName(const std::string& name)
{
    parameterNames.push_back(name);
}

// Expects listenings to be empty, since the existing parameters are replayed as a change list on
// top of what is there. RetrieveCompFilterDependency::configure ensures this by calling reset
// first.
void RetrieveParameterDependency::watchParameters(ParameterList& list)
{
    unhookParameters();
    parameters = &list;
    list.addListener(&bridge);
    if (list.count() > 0)
        syncListenings(initialChangeList(static_cast<int>(list.count())), list);
}

void RetrieveParameterDependency::reset()
{
    // The list is unhooked before the entries go, so no list change can reach half-cleared
    // listenings. Each entry passes through destroyListening because clear alone would leave its
    // string filed.
    unhookParameters();
    for (std::unique_ptr<ParameterListening>& listening : listenings)
        destroyListening(listening);
    listenings.clear();
    parameterNames.clear();
}

// Applies the runs to listenings so that entry i keeps standing for parameter i. Both the first
// fill and later list messages come through here.
void RetrieveParameterDependency::syncListenings(const std::vector<Tev::Data::ChangeSet::Run>& changes,
                                                 ParameterList& list)
{
    using Entry = std::unique_ptr<ParameterListening>;
    ReplayHooks<Entry, Content::Parameter*> hooks;
    hooks.create = [this](Content::Parameter* parameter, int) { return createListening(parameter); };
    hooks.remove = [this](Entry& entry, int) { destroyListening(entry); };
    replayChangeList<Entry, Content::Parameter*>(
        changes,
        [&list](int index) {
            // The sign is tested before the cast, as a negative index would turn into a huge
            // std::size_t. An index outside the list gives null, which createListening answers
            // with a null entry.
            return index >= 0 && std::size_t(index) < list.count() ? list.elementAt(std::size_t(index)) : nullptr;
        },
        0, listenings, hooks);
}

// Returns null for a parameter nobody asked for, and that null still takes a place in the list.
// With only "fontdata" watched, a list whose second of three parameters has that name gives null,
// listening, null.
std::unique_ptr<RetrieveParameterDependency::ParameterListening>
RetrieveParameterDependency::createListening(Content::Parameter* parameter)
{
    if (!parameter)
        return nullptr;
    int matches = 0;
    for (const std::string& name : parameterNames) {
        if (name == parameter->name.value())
            ++matches;
    }
    if (matches != 1)
        return nullptr;
    return std::make_unique<ParameterListening>(parameter, this);
}

// Null entries are normal here and are skipped.
void RetrieveParameterDependency::destroyListening(std::unique_ptr<ParameterListening>& listening)
{
    if (!listening)
        return;
    if (Content::Parameter* parameter = listening->parameter.get()) {
        // The bridge that would report this string's detachment is about to be destroyed with the
        // listening, so the entry has to be taken out now.
        if (auto* text = dynamic_cast<Content::ConstantValueString*>(parameter->paramValue.held()))
            removeDependency(text);
    }
    listening.reset();
}

void RetrieveParameterDependency::onParametersChanged(const DataMessage& message)
{
    if (auto* list = dynamic_cast<ParameterList*>(message.object.get()))
        syncListenings(message.changeSet.runs(), *list);
}

// ---------------------------------------------------------- filter nodes

RetrieveCompFilterDependency::RetrieveCompFilterDependency()
{
    filterBridge.signal.connect([this](const DataMessage& message) { onFilterChanged(message); });
}

RetrieveCompFilterDependency::~RetrieveCompFilterDependency() = default;

bool RetrieveCompFilterDependency::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::CompFilter*>(object) != nullptr;
}

void RetrieveCompFilterDependency::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* filter = dynamic_cast<Content::CompFilter*>(object);
    if (!filter)
        return;
    // Besides the parameters, the filter identifier itself is watched, because it decides which
    // parameter name matters.
    filter->filter.addListener(&filterBridge);
    configure(filter);
}

// Rebuilds the whole watch from the node's current filter, on attach and after each change of the
// filter. If the type goes from 17 to 18, reset drops the "bitmapresourcepath" entries, then
// "fontdata" is watched and the full parameter list is gone through again.
void RetrieveCompFilterDependency::configure(Tev::Data::BaseObject* node)
{
    auto* filter = dynamic_cast<Content::CompFilter*>(node);
    if (!filter)
        return;
    // Stays -1 when the library or the description is missing; resourceParameterOf maps that to
    // null like any other unlisted type.
    int type = -1;
    const DataDescAccessor* accessor = DataDescAccessor::instance();
    if (accessor && accessor->filters()) {
        if (const auto description =
                accessor->filters()->findByIdentifier(QString::fromStdString(filter->filter.value())))
            type = description->typeNumber();
    }
    // Without this the old name would stay in force, and a name added again would count twice and
    // match nothing.
    reset();
    if (const char* name = resourceParameterOf(type))
        watchParameterName(name);
    // Done even when no name was added: the entries are then all null, but the list stays hooked
    // until the next configure.
    watchParameters(filter->parameters);
}

void RetrieveCompFilterDependency::onFilterChanged(const DataMessage& message)
{
    // The message is about the filter attribute, whose parent is the node that configure expects.
    if (Tev::Data::BaseObject* attribute = message.object.get())
        configure(attribute->parent());
}

// ----------------------------------------------------------- input nodes

RetrieveCompInputBridgeDependency::~RetrieveCompInputBridgeDependency() = default;

bool RetrieveCompInputBridgeDependency::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::CompInputBridge*>(object) != nullptr;
}

// The name is fixed, so there is no reset as in the filter case. Attach once per behaviour: a
// second call would add the name again, and two matches give no listening.
void RetrieveCompInputBridgeDependency::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* input = dynamic_cast<Content::CompInputBridge*>(object);
    if (!input)
        return;
    watchParameterName("bitmapresourcepath");
    watchParameters(input->parameters);
}

// ----------------------------------------------------- single attributes

RetrieveAttributeDependency::RetrieveAttributeDependency()
{
    bridge.signal.connect([this](const DataMessage& message) { onAttributeMessage(message); });
}

RetrieveAttributeDependency::~RetrieveAttributeDependency()
{
    // After a detach the entry is gone already; when the factory goes first
    // the registration must not outlive the behaviour.
    if (StringAttribute* text = attribute.get())
        removeDependency(text);
}

// Accepts null, which lets callers pass the result of a dynamic_cast directly. The pointer is kept
// so that the destructor can remove an entry that is still filed.
void RetrieveAttributeDependency::watch(StringAttribute* watched)
{
    if (!watched)
        return;
    attribute = watched;
    addDependency(watched);
    watched->addListener(&bridge);
}

// Serves value changes and detachment alike: both remove the old entry, and only an object still
// in the tree is filed again.
void RetrieveAttributeDependency::onAttributeMessage(const DataMessage& message)
{
    auto* text = dynamic_cast<StringAttribute*>(message.object.get());
    if (!text)
        return;
    removeDependency(text);
    if (!(message.kinds & DataMessage::Detached))
        addDependency(text);
}

bool RetrieveCompInstanceDependency::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::CompInstance*>(object) != nullptr;
}

void RetrieveCompInstanceDependency::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    if (auto* instance = dynamic_cast<Content::CompInstance*>(object))
        watch(&instance->path);
}

bool RetrieveFunctionInstanceDependency::accepts(const Tev::Data::BaseObject* object)
{
    return isFunctionInstanceNode(object);
}

void RetrieveFunctionInstanceDependency::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* node = dynamic_cast<Content::FuncNode*>(object);
    // A node read from a file may lack the datum or hold another constant:
    // then there is no URL to follow.
    if (!node || node->funcDatas.count() == 0)
        return;
    // A first datum that holds no string gives null here, and watch ignores it.
    watch(dynamic_cast<StringAttribute*>(node->funcDatas.elementAt(0)->constantValue.held()));
}

bool RetrieveUrlDependency::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Tev::Data::UrlAttribute*>(object) != nullptr;
}

void RetrieveUrlDependency::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    watch(dynamic_cast<Tev::Data::UrlAttribute*>(object));
}

bool RetrieveMaterialDependency::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::Material*>(object) != nullptr;
}

void RetrieveMaterialDependency::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    if (auto* material = dynamic_cast<Content::Material*>(object))
        watch(&material->vgrGraphUrl);
}

} // namespace Tev::VGRDataControl::Behavior
