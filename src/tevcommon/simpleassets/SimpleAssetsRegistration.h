// The registration of the simple assets' types: the versioned image value and
// the image asset with their class versions, older names, updaters and
// meta types. Runs once, whoever calls it first; call it at start-up.
#pragma once

namespace Tev::SimpleAssets {

void registerSimpleAssetsTypes();

} // namespace Tev::SimpleAssets
