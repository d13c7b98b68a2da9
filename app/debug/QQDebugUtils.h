// Gives the debug window and the debug-only controls of the user interface
// the diagnostic state of native services: the asset load-locker cache,
// whether the program was started with the debug option, and a way to crash
// the program on purpose, and the state of the batch renderer. GUI thread only.
#pragma once

#include <QQuickItem>
#include <QVariantList>

#include <memory>

namespace Tev::RenderableBase {
class BatchRendererDebug;
}

namespace Tev::CrucGUI {

class QQDebugUtilsPrivate;

class QQDebugUtils : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int assetLoadLockerCacheSize READ assetLoadLockerCacheSize NOTIFY assetLoadLockerCacheSizeChanged)
    Q_PROPERTY(QString assetLoadLockerCacheContent READ assetLoadLockerCacheContent NOTIFY
                   assetLoadLockerCacheContentChanged)
    Q_PROPERTY(const Tev::RenderableBase::BatchRendererDebug* batchRendererDebugInfo READ batchRendererDebugInfo CONSTANT)
public:
    explicit QQDebugUtils(QQuickItem* parent = nullptr);
    ~QQDebugUtils() override;

    // "QQDebugUtils" in "QQCrucivel" 1.0.
    static void registerQmlType();
    static void setDebugBuild(bool debugBuild);

    int assetLoadLockerCacheSize() const;
    QString assetLoadLockerCacheContent() const;
    // The debug record of the process-wide batch renderer.
    const Tev::RenderableBase::BatchRendererDebug* batchRendererDebugInfo() const;

    Q_INVOKABLE bool isDebugBuild() const;
    Q_INVOKABLE QVariantList getInstanceCounts() const;
    // Ends the process as a crash would, for the crash capture to record it.
    Q_INVOKABLE void crash();

signals:
    void assetLoadLockerCacheSizeChanged();
    void assetLoadLockerCacheContentChanged();

private:
    std::unique_ptr<QQDebugUtilsPrivate> d;
};

} // namespace Tev::CrucGUI
