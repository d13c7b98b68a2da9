// Start-up declaration of the layer stack's classes: class versions, older
// names, the node updater, meta-types, asset types (the tree and the
// pass-through asset) and the node structurers. Runs once per process;
// later calls do nothing.
#pragma once

namespace Tev::MetaCompositing {

void registerTypes();

} // namespace Tev::MetaCompositing
