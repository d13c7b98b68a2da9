// Qt-flavoured facade over the live-link registry and library entries, used
// from the GUI thread: QString arguments, bool results.
#pragma once

#include <QObject>
#include <QString>

namespace Tev::Link::Qt {

class LinkApplication;

class LinkModule : public QObject {
    Q_OBJECT
public:
    explicit LinkModule(QObject* parent = nullptr);

    bool init(const QString& name);
    // False when the object owns no module (it is not the current instance).
    bool registerApplication(LinkApplication* application);
    bool openDefaultTcp(uint* context);
    bool openTcp(quint16 port, uint* context);
    bool broadcastTcp();
    bool shutdown();
    QString version() const;
};

} // namespace Tev::Link::Qt
