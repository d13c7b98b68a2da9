// The start-up registration of the controllers: the lookups through which a
// parameter finds the controller list of its owner (graph, filter node, input
// node, instance node, FX-map data). Called once by the program's start-up,
// on the main thread, before any controller is asked for a parameter.
#pragma once

namespace Tev::VGRDataControl {

// Idempotent: a second call installs the same lookups again.
void registerParameterOwnerLookups();

} // namespace Tev::VGRDataControl
