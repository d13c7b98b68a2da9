// The QML face of the thumbnail cache ("QQThumbnailCacheService" of
// "QQCrucivel" 1.0): the settings pages inspect, empty, remove and move the
// cache through it. It holds no state; main thread only.
#pragma once

#include <QQuickItem>
#include <QString>

namespace Tev::Assets {

class QQThumbnailCacheService : public QQuickItem {
    Q_OBJECT
public:
    explicit QQThumbnailCacheService(QQuickItem* parent = nullptr);
    ~QQThumbnailCacheService() override;

    static void registerQmlType();

    Q_INVOKABLE QString cacheFolderPath() const;
    Q_INVOKABLE void clear();
    Q_INVOKABLE void purge();
    // Moves the cache to `newPath` (the old thumbnails are dropped); the
    // current path, by exact text, changes nothing.
    Q_INVOKABLE void resetCacheFolder(const QString& newPath);
};

} // namespace Tev::Assets
