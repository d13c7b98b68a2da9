// The start-up registration of the renderable layer: its persistent classes
// with their versions and older names, the meta types of surfaces, results,
// user workflows and presets, the asset types the database creates by name
// and the updaters of older documents. Runs once per process; later calls
// return at once.
#pragma once

namespace Tev::RenderableBase {

void registerTypes();

} // namespace Tev::RenderableBase
