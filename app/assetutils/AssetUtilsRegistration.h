// The QML types of the asset utilities, for the registration hub of start-up:
// "QQFileInfo" of "QQtBase" 1.0 and "QQLauncherLink" of "QQCrucivel" 1.0.
// AssetUtils itself is reached only through the context property.
#pragma once

namespace Tev::CrucGUI {

void registerAssetUtilsQmlTypes();

} // namespace Tev::CrucGUI
