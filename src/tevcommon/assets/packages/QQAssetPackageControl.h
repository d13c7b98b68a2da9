// The QML item through which the user interface exports the current project
// as a package and imports a package into the library. Main thread only.
#pragma once

#include "data/qml/QQTevQuickItem.h"

#include <QUrl>

namespace Tev::Assets {

class AssetReference;

class QQAssetPackageControl : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
public:
    explicit QQAssetPackageControl(QQuickItem* parent = nullptr);
    ~QQAssetPackageControl() override;

    // Logs whether the export worked; nothing is thrown to QML.
    Q_INVOKABLE void exportProject(Tev::Assets::AssetReference* projectAssetRef, const QUrl& fileUrl);
    // The project's reference, or null when the import was declined or refused.
    Q_INVOKABLE Tev::Assets::AssetReference* importProject(const QUrl& packageFilePath);

    static void registerQmlType();
};

} // namespace Tev::Assets
