// The variables a function graph may read: the inputs of the graph or
// function that owns it, then the engine's static variables offered where
// the graph lives (any function graph, an FX-map, a pixel processor),
// optionally only those of one value type. Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/FxMap.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tev::VGRDataControl {

class FuncNodeController;
class FxMapNodeController;

using VariableList = std::vector<std::pair<std::string, int>>;

// A wanted type of 0 (or -4) lists every type but colour and grayscale.
// Inputs match by a shared bit, static variables by exact type.
VariableList functionGraphVariables(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object,
                                    std::int32_t wantedType);

// The node's controller, or null when it has none of that class.
FuncNodeController* funcNodeControllerOf(const Tev::Data::SecuredPtr<Tev::VGRData::Content::FuncNode>& node);
FxMapNodeController* fxMapNodeControllerOf(const Tev::Data::SecuredPtr<Tev::VGRData::Content::FxMapNode>& node);

} // namespace Tev::VGRDataControl
