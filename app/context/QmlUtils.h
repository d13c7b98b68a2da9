// URL helpers for QML. Main thread only.
#pragma once

#include <QQuickItem>
#include <QUrl>

namespace Tev::CrucGUI {

class QmlUtils : public QQuickItem {
    Q_OBJECT
public:
    explicit QmlUtils(QQuickItem* parent = nullptr);
    ~QmlUtils() override;

    // The local path of a file URL with native separators; "" for any other URL.
    Q_INVOKABLE QString qurlToLocaleFile(const QUrl& url) const;
};

} // namespace Tev::CrucGUI
