// The QML engine's network access, limited to the program's own files: text
// that comes from files may name a remote image (a label holding <img>), and
// the program, which needs no network, opens no connection for it.
// create() is called from the engine's loader threads.
#pragma once

#include <QQmlNetworkAccessManagerFactory>

namespace Tev::CrucGUI {

class LocalNetworkAccessFactory final : public QQmlNetworkAccessManagerFactory {
public:
    // A manager that answers file: and qrc: URLs and refuses every other one
    // with ContentAccessDenied, without a connection.
    QNetworkAccessManager* create(QObject* parent) override;
};

} // namespace Tev::CrucGUI
