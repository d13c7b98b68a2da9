/*
 * Builds the list of names and type codes that a function graph may read, first from its owner and
 * then from the static variables. The owner is the innermost graph or function around the given
 * object, and its non-connectable inputs are filtered by a bit mask. The object's surroundings
 * then form a context mask that picks the static variables. Nothing is cached here, so a call
 * reflects the content at that moment.
 */
#include "vgrdatacontrol/controllers/function/FunctionGraphVariables.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/StaticVariables.h"
#include "vgrdatacontrol/controllers/node/CompNodeController.h"
#include "vgrdatacontrol/utilities/DataUtilities.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/function/FxMapNodeController.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Statics = Tev::VGRData::Desc::StaticVariables;

namespace {

// As a mask, -4 has all bits set but the lowest two: type 1 & -4 gives 0 and is left out, type 4 &
// -4 gives 4 and is kept.
constexpr std::int32_t kAnyValueType = -4;

template <class List>
void addInputs(const List& inputs, std::int32_t mask, VariableList& result)
{
    for (std::size_t index = 0; index < inputs.count(); ++index) {
        const Content::ParamInput* input = inputs.elementAt(index);
        if (input->isConnectable.value())
            continue;
        if ((std::int32_t(input->type.value()) & mask) != 0)
            result.emplace_back(input->identifier.value(), int(input->type.value()));
    }
}

// Asks the nearest enclosing composition node; a missing node, controller or description counts as
// outside.
bool insidePixelProcessor(Tev::Data::BaseObject* object)
{
    Content::CompNode* node = Content::findParent<Content::CompNode>(object);
    CompNodeController* controller = node ? compNodeControllerOf(CompNodeController::CompNodeBox(node)) : nullptr;
    const Tev::VGRData::Desc::FilterSPtr description = controller ? controller->filterDescription() : nullptr;
    return description && description->identifier() == QLatin1String("pixelprocessor");
}

} // namespace

VariableList functionGraphVariables(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object,
                                    std::int32_t wantedType)
{
    Tev::Data::BaseObject* content = object.get();
    if (!content || !content->isAttachedToRoot())
        return {};
    const std::int32_t mask = wantedType == 0 ? kAnyValueType : wantedType;

    auto* graph = dynamic_cast<Content::Graph*>(content);
    if (!graph)
        graph = Content::findParentGraph(content);
    Content::Function* function = functionOf(content);
    if (!graph && !function)
        return {};
    // The innermost of the two owns the variables.
    const bool graphOwns = graph && (!function || functionOf(graph) == function);

    VariableList result;
    // With a function inside the graph, functionOf(graph) differs from function and the function's
    // inputs are used; with the graph inside the function, both match and the graph's are.
    if (graphOwns)
        addInputs(graph->paraminputs, mask, result);
    else
        addInputs(function->paraminputs, mask, result);

    std::uint32_t context = Statics::EveryFunctionGraph;
    if (fxMapGraphOf(content))
        context |= Statics::FxMapGraph;
    if (insidePixelProcessor(content))
        context |= Statics::PixelProcessorFunction;
    for (const Statics::Entry& variable : Statics::instance()->entries()) {
        if ((variable.contextMask & context) == 0)
            continue;
        // Equality, not a shared bit: a wanted type of 48 accepts inputs of type 16 or 32 above,
        // but here only a variable of type exactly 48.
        if (mask == kAnyValueType || std::uint32_t(mask) == variable.type)
            result.emplace_back(variable.name.toStdString(), int(variable.type));
    }
    return result;
}

FuncNodeController* funcNodeControllerOf(const Tev::Data::SecuredPtr<Content::FuncNode>& node)
{
    return dynamic_cast<FuncNodeController*>(funcGraphNodeController(node));
}

FxMapNodeController* fxMapNodeControllerOf(const Tev::Data::SecuredPtr<Content::FxMapNode>& node)
{
    return dynamic_cast<FxMapNodeController*>(fxMapGraphNodeController(node));
}

} // namespace Tev::VGRDataControl
