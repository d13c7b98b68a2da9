// The QML types of the layer panel, for start-up to register once.
#pragma once

namespace Tev::MetaCompositing {

void registerQmlTypes();

} // namespace Tev::MetaCompositing
