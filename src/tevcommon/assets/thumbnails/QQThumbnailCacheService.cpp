/*
 * Passes calls from QML on to the one ThumbnailCacheController, keeping nothing itself, so several
 * of these items in different pages act on the same cache.
 */
#include "assets/thumbnails/QQThumbnailCacheService.h"

#include "assets/thumbnails/ThumbnailCacheController.h"

#include <QtQml>

namespace Tev::Assets {

QQThumbnailCacheService::QQThumbnailCacheService(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QQThumbnailCacheService::~QQThumbnailCacheService() = default;

void QQThumbnailCacheService::registerQmlType()
{
    // QML has to import QQCrucivel 1.0 to create the item; changing the name or version here
    // breaks such imports.
    qmlRegisterType<QQThumbnailCacheService>("QQCrucivel", 1, 0, "QQThumbnailCacheService");
}

QString QQThumbnailCacheService::cacheFolderPath() const
{
    return ThumbnailCacheController::instance().cacheFolderPath();
}

void QQThumbnailCacheService::clear()
{
    ThumbnailCacheController::instance().clear();
}

void QQThumbnailCacheService::purge()
{
    ThumbnailCacheController::instance().purge();
}

void QQThumbnailCacheService::resetCacheFolder(const QString& newPath)
{
    ThumbnailCacheController& controller = ThumbnailCacheController::instance();
    // "/a/cache" and "/a/cache/" count as different, so the second still causes a reset.
    if (newPath == controller.cacheFolderPath())
        return;
    controller.resetCacheFolder(newPath);
}

} // namespace Tev::Assets
