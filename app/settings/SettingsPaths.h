// The default folders that user settings point to: the two cache folders in
// the application data folder and the default materials folder of the
// application's assets. None of these functions creates a folder.
#pragma once

#include <QString>

#include <functional>

namespace Tev::Settings {

// Absolute path of "renderCache" in the writable application data folder.
QString defaultRenderableCacheFolderPath();
// Absolute path of "thumbnailCache" in the writable application data folder.
QString defaultThumbnailCacheFolderPath();

// The root folder of the application's assets. The application object knows
// it (an assets option may override it) and installs its own function at
// start-up; until then it is "Resources/assets" beside the program.
QString applicationAssetsPath();
void setApplicationAssetsPathFunction(std::function<QString()> function);

// "Materials" inside the application's assets folder.
QString defaultMaterialsPath();

} // namespace Tev::Settings
