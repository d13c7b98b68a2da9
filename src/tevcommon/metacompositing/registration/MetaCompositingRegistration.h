// Start-up declaration of the layer stack's classes: class versions, older
// names, the node updater, meta-types and asset types. Runs once per process;
// later calls do nothing.
#pragma once

namespace Tev::MetaCompositing {

void registerTypes();

} // namespace Tev::MetaCompositing
