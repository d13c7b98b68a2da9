/*
 * Passes diagnostic state from native services to QML, asking the service at each read instead of
 * keeping copies. The constructor ties the cache's change signals to this item's notify signals,
 * which makes bindings read again. The debug flag is shared by all instances and stays false until
 * `setDebugBuild` stores a value; nothing announces a change, so it should be set before QML asks
 * for it.
 */
#include "debug/QQDebugUtils.h"

#include "assets/AssetDatabaseService.h"
#include "assets/LoadLockerCache.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/batch/BatchRendererDebug.h"

#include <QtQml>

#include <atomic>
#include <climits>
#include <csignal>

namespace Tev::CrucGUI {

namespace {

std::atomic<bool>& debugBuildFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

Tev::Assets::LoadLockerCache* cache()
{
    return Tev::Assets::AssetDatabaseService::instance()->loadLockerCache();
}

} // namespace

class QQDebugUtilsPrivate : public QObject {
public:
    explicit QQDebugUtilsPrivate(QQDebugUtils* item) : item(item) {}
    QQDebugUtils* item;
};

QQDebugUtils::QQDebugUtils(QQuickItem* parent)
    : QQuickItem(parent), d(std::make_unique<QQDebugUtilsPrivate>(this))
{
    connect(cache(), &Tev::Assets::LoadLockerCache::maxSizeChanged, this,
            &QQDebugUtils::assetLoadLockerCacheSizeChanged);
    connect(cache(), &Tev::Assets::LoadLockerCache::contentChanged, this,
            &QQDebugUtils::assetLoadLockerCacheContentChanged);
}

// Defined here because `unique_ptr` needs the complete private class to delete it, and the header
// only declares that class.
QQDebugUtils::~QQDebugUtils() = default;

void QQDebugUtils::registerQmlType()
{
    qmlRegisterType<QQDebugUtils>("QQCrucivel", 1, 0, "QQDebugUtils");
}

void QQDebugUtils::setDebugBuild(bool debugBuild)
{
    debugBuildFlag().store(debugBuild);
}

const Tev::RenderableBase::BatchRendererDebug* QQDebugUtils::batchRendererDebugInfo() const
{
    return Tev::RenderableBase::BatchRenderer::debugInfo();
}

int QQDebugUtils::assetLoadLockerCacheSize() const
{
    return cache()->maxSize();
}

QString QQDebugUtils::assetLoadLockerCacheContent() const
{
    return cache()->contentText();
}

bool QQDebugUtils::isDebugBuild() const
{
    return debugBuildFlag().load();
}

QVariantList QQDebugUtils::getInstanceCounts() const
{
    return QVariantList();
}

void QQDebugUtils::crash()
{
    // `raise` signals the calling thread, so an installed handler runs on this thread.
    std::raise(SIGSEGV);
}

} // namespace Tev::CrucGUI
