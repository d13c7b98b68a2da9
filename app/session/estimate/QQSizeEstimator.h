// How much memory the texture files of an export take: for an asset (a
// material, a stack, a preset or a collection), an optional export filter, a
// resolution and the channels to export, the uncompressed size of every
// exported channel, worked out on the dispatcher's pool and shown as a
// human-readable text. A new request cancels the one before. Lives on the
// main thread.
#pragma once

#include "data/qml/QQTevQuickItem.h"

#include <QString>
#include <QVariantList>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MaterialUtils {

class QQSizeEstimatorPrivate;

class QQSizeEstimator : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString humanReadableSize READ humanReadableSize NOTIFY humanReadableSizeChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
public:
    explicit QQSizeEstimator(QQuickItem* parent = nullptr);
    // Waits for a running estimate to end.
    ~QQSizeEstimator() override;

    QString humanReadableSize() const;
    bool isBusy() const;

    Q_INVOKABLE void startComputation(Tev::Assets::AssetReference* assetReference,
                                      Tev::Assets::AssetReference* exportFilter, uint log2Res,
                                      const QVariantList& usagesToEstimate);
    // Cancels the running estimate and waits until it has ended.
    Q_INVOKABLE void abortComputation();
    // Cancels the running estimate without waiting.
    Q_INVOKABLE void requestAbortComputation();

    static void registerQmlType();

signals:
    void humanReadableSizeChanged();
    void isBusyChanged();

private:
    QQSizeEstimatorPrivate* d() const;
};

} // namespace Tev::MaterialUtils
