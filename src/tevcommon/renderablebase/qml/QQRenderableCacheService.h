// The render cache folder for QML (the preferences' "RenderableCacheService"
// singleton): shows, empties, removes and moves the folder of the process-wide
// render cache controller. Lives on the main thread.
#pragma once

#include <QQuickItem>
#include <QString>

namespace Tev::Settings {

class QQRenderableCacheService : public QQuickItem {
    Q_OBJECT
public:
    explicit QQRenderableCacheService(QQuickItem* parent = nullptr);
    ~QQRenderableCacheService() override;

    // Without a controller every operation does nothing ("" for the path).
    Q_INVOKABLE QString cacheFolderPath() const;
    Q_INVOKABLE void clear();
    Q_INVOKABLE void purge();
    // Moves to `newPath` (the old folder and its files removed) unless it is
    // the current folder.
    Q_INVOKABLE void resetCacheFolder(const QString& newPath);
};

} // namespace Tev::Settings
