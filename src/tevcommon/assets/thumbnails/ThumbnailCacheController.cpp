/*
 * Decides where the thumbnail cache folder is and stores a new choice. Reads try the plugged-in
 * setting first, then the core's user preferences, then the default path; writes go to the first
 * of the two stores available.
 */
#include "assets/thumbnails/ThumbnailCacheController.h"

#include "core/settings/ApplicationSettings.h"

#include <QDir>
#include <QStandardPaths>

namespace Tev::Assets {

namespace {

const QString& settingKey()
{
    static const QString key = QStringLiteral("thumbnailCacheFolderPath");
    return key;
}

// Until the user settings plug in, the folder lives in the core's user preferences.
Tev::Core::ISettingsSPtr userPreferences()
{
    try {
        return Tev::Core::ApplicationSettings::instance().userPreferences();
    } catch (const std::exception&) {
        // Preferences that cannot be reached become a null pointer: reading then gives the default
        // path, and writing does nothing.
        return {};
    }
}

ThumbnailCacheFolderSetting& folderSetting()
{
    // A function-local static is built on first use, so a setting can be plugged in before the
    // controller exists.
    static ThumbnailCacheFolderSetting setting;
    return setting;
}

} // namespace

void ThumbnailCacheController::setFolderSetting(ThumbnailCacheFolderSetting setting)
{
    folderSetting() = std::move(setting);
}

ThumbnailCacheController::ThumbnailCacheController()
{
    ensureDirectoryExists();
}

ThumbnailCacheController::~ThumbnailCacheController() = default;

ThumbnailCacheController& ThumbnailCacheController::instance()
{
    static ThumbnailCacheController controller;
    return controller;
}

QString ThumbnailCacheController::defaultCacheFolderPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without this test an empty location would make QDir mean the current directory, and the
    // cache would land wherever the program was started.
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("thumbnailCache"));
}

QString ThumbnailCacheController::cacheFolderPath() const
{
    if (folderSetting().read) {
        const QString path = folderSetting().read();
        if (!path.isEmpty())
            return path;
    }
    const Tev::Core::ISettingsSPtr settings = userPreferences();
    if (!settings)
        return defaultCacheFolderPath();
    return settings->value(settingKey(), defaultCacheFolderPath()).toString();
}

void ThumbnailCacheController::setCacheFolderPath(QString path)
{
    if (folderSetting().write) {
        // The plugged-in setting takes the path alone; the core's preferences keep their old
        // value.
        folderSetting().write(path);
        return;
    }
    if (const Tev::Core::ISettingsSPtr settings = userPreferences())
        settings->setValue(settingKey(), path);
}

} // namespace Tev::Assets
