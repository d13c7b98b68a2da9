// The base of QML items that work on one asset: it holds the reference QML
// gives them and tells when it changes. Main thread only.
#pragma once

#include "assets/AssetReference.h"

#include <QPointer>
#include <QQuickItem>

namespace Tev::Data {

class QQWidgetWithAssetReference : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* assetRef READ assetRef WRITE setAssetRef NOTIFY assetRefChanged)
public:
    explicit QQWidgetWithAssetReference(QQuickItem* parent = nullptr);
    ~QQWidgetWithAssetReference() override;

    Tev::Assets::AssetReference* assetRef() const { return m_assetRef; }
    // Another object naming the same asset changes nothing; null always tells.
    void setAssetRef(Tev::Assets::AssetReference* reference);

signals:
    void assetRefChanged();

protected:
    Tev::Assets::AssetReference* previousAssetRef() const { return m_previousAssetRef; }

private:
    // Not owned: QML's reference objects may go first.
    QPointer<Tev::Assets::AssetReference> m_assetRef;
    QPointer<Tev::Assets::AssetReference> m_previousAssetRef;
};

} // namespace Tev::Data
