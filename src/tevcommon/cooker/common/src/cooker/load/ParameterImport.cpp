// The import of a holder's parameter list: which names a description set
// accepts, the inheritance mode each parameter ends with, and the reports of
// unknown and duplicated names.
#include "cooker/HandleImpl.h"

#include "cooker/load/FrontEndText.h"

#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Parameter.h"

#include <stdexcept>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;
using namespace FrontEnd;

namespace {

// Inheritance modes of a common parameter.
constexpr uint32_t kRelativeToInput = 2;
constexpr uint32_t kRelativeToUnset = 0xFFFFFFFF;
// Modes above this one have no rule: nothing could be inherited for them.
constexpr uint32_t kLastRelativeTo = 3;

const Tev::VGRData::Desc::Parameter* findIn(const Tev::VGRData::Desc::ParametersSet* set, const QString& name)
{
    return set != nullptr ? set->find(name) : nullptr;
}

} // namespace

void HandleImpl::importParameters(Tev::Data::BaseObject* urlContext, const Tev::Data::ContainerList<Parameter>& parameters,
                                  const Tev::VGRData::Desc::ParametersSet* set, bool useCommon, IntermStruct* owner,
                                  ParamMap& out)
{
    const auto* node = dynamic_cast<const CompNodeStruct*>(owner);
    for (size_t i = 0; i < parameters.count(); ++i) {
        Parameter* parameter = parameters.elementAt(i);
        const Text name = textOf(parameter->name);
        const QString qName = QString::fromUtf8(name);

        const Tev::VGRData::Desc::Parameter* desc = useCommon ? findIn(m_context.commonParameters(), qName) : nullptr;
        const bool fromCommon = desc != nullptr;
        if (desc == nullptr)
            desc = findIn(set, qName);
        if (desc == nullptr) {
            const bool instance = node != nullptr && node->kind == CompNodeStruct::Instance && node->subGraph &&
                                  node->owner != nullptr;
            const QString message =
                instance ? tr("ERROR_UNKNOWN_INSTANCE_PARAMETER_NAME:\nPARAM: %1\nOF_SUBGRAPH: %2\nIN_GRAPH: %3")
                               .arg(qName, node->subGraph->url, node->owner->url)
                         : tr("Error: Parameter type is unknown");
            pushError(Errors::Warning, Errors::Content, message, parameter);
            continue;
        }

        ParamPtr value = importParameter(urlContext, *parameter, owner, desc);
        if (!value)
            continue;
        if (!fromCommon)
            value->relativeTo = 0;
        else if (value->relativeTo == kRelativeToUnset)
            value->relativeTo = kRelativeToInput;
        else if (value->relativeTo > kLastRelativeTo)
            throw std::runtime_error(QStringLiteral("Inheritance mode %1 of parameter '%2' is not one of 0 to 3")
                                         .arg(value->relativeTo)
                                         .arg(qName)
                                         .toStdString());

        if (!out.insert(name, value).second) {
            const QString graph =
                node != nullptr && node->owner != nullptr ? node->owner->url : tr("unknown graph");
            pushError(Errors::Warning, Errors::Content,
                      tr("Duplicated parameter:") + detail("Parameter:", qName) + detail("From Graph:", graph),
                      parameter);
        }
    }
}

ParamPtr HandleImpl::importParameter(Tev::Data::BaseObject* /*urlContext*/, Parameter& parameter, IntermStruct* owner,
                                     const Tev::VGRData::Desc::Parameter* desc)
{
    ParamPtr value(new ParamStruct);
    value->owner = owner;
    value->relativeTo = parameter.relativeTo.value();
    value->desc = desc;
    if (auto* function = dynamic_cast<FuncGraph*>(parameter.paramValue.held())) {
        value->kind = KindFunctionGraph;
        FuncGraphSPtr graph = importFuncGraph(&parameter, *function, value.get());
        if (!graph)
            return nullptr;
        value->value = std::move(graph);
        return value;
    }
    // URLs resolve against the parameter itself, which knows its package.
    if (!resolveParamValue(&parameter, parameter.paramValue, *value, desc))
        return nullptr;
    return value;
}

} // namespace Tev::Cooker::Detail
