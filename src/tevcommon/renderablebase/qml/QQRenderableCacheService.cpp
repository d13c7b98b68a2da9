/*
 * Passes cache requests from QML to the process-wide controller, asking for it anew in each call
 * and doing nothing while it is null.
 */
#include "renderablebase/qml/QQRenderableCacheService.h"

#include "renderablebase/cache/RenderableCacheController.h"

namespace Tev::Settings {

using Tev::RenderableBase::renderableCacheController;

QQRenderableCacheService::QQRenderableCacheService(QQuickItem* parent) : QQuickItem(parent) {}

QQRenderableCacheService::~QQRenderableCacheService() = default;

QString QQRenderableCacheService::cacheFolderPath() const
{
    return renderableCacheController() ? renderableCacheController()->cacheFolderPath() : QString();
}

void QQRenderableCacheService::clear()
{
    if (renderableCacheController())
        renderableCacheController()->clear();
}

void QQRenderableCacheService::purge()
{
    if (renderableCacheController())
        renderableCacheController()->purge();
}

void QQRenderableCacheService::resetCacheFolder(const QString& newPath)
{
    // The null check must come first, since the path comparison already uses the controller.
    // Asking for the current folder is ignored because a reset removes the old folder's files.
    if (renderableCacheController() && newPath != renderableCacheController()->cacheFolderPath())
        renderableCacheController()->resetCacheFolder(newPath);
}

} // namespace Tev::Settings
