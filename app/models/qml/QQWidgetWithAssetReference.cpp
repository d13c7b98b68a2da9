/*
 * Stores the asset reference given to a QML item, remembers the one before it and signals the
 * change.
 */
#include "models/qml/QQWidgetWithAssetReference.h"

#include "assets/AssetReference.h"

namespace Tev::Data {

QQWidgetWithAssetReference::QQWidgetWithAssetReference(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QQWidgetWithAssetReference::~QQWidgetWithAssetReference() = default;

void QQWidgetWithAssetReference::setAssetRef(Tev::Assets::AssetReference* reference)
{
    if (reference && m_assetRef && Tev::Assets::AssetReference::equals(reference, m_assetRef))
        return;
    // Saved before the signal, so that handlers can compare both.
    m_previousAssetRef = m_assetRef;
    m_assetRef = reference;
    emit assetRefChanged();
}

} // namespace Tev::Data
