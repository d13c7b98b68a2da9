/*
 * Builds the default folder paths as strings, from the platform's application data location and
 * from an assets root that can be replaced at run time. The replacement function sits in one
 * process-wide holder guarded by a mutex, so it may be installed on one thread while another asks
 * for a path.
 */
#include "settings/SettingsPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace Tev::Settings {

namespace {

QString appDataFilePath(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absoluteFilePath(name);
}

struct AssetsPathFunction {
    QMutex mutex;
    std::function<QString()> function;
};

AssetsPathFunction& assetsPathFunction()
{
    static AssetsPathFunction holder;
    return holder;
}

} // namespace

QString defaultRenderableCacheFolderPath()
{
    return appDataFilePath(QStringLiteral("renderCache"));
}

QString defaultThumbnailCacheFolderPath()
{
    return appDataFilePath(QStringLiteral("thumbnailCache"));
}

QString applicationAssetsPath()
{
    std::function<QString()> function;
    {
        AssetsPathFunction& holder = assetsPathFunction();
        QMutexLocker lock(&holder.mutex);
        // Copied under the lock but called outside it, so the function may itself install another
        // without a deadlock. An empty one selects the fallback below.
        function = holder.function;
    }
    if (function)
        return function();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Resources/assets"));
}

void setApplicationAssetsPathFunction(std::function<QString()> function)
{
    AssetsPathFunction& holder = assetsPathFunction();
    QMutexLocker lock(&holder.mutex);
    holder.function = std::move(function);
}

QString defaultMaterialsPath()
{
    return QDir(applicationAssetsPath()).filePath(QStringLiteral("Materials"));
}

} // namespace Tev::Settings
