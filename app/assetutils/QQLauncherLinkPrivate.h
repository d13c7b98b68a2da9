// The state of a launcher-link item: the live-link front, its Export and
// System message modules and the log of the last batch. Main thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QStringList>

namespace Tev::Link::Qt {
class LinkExport;
class LinkModule;
class LinkSystem;
} // namespace Tev::Link::Qt

namespace Tev::CrucGUI {

class QQLauncherLink;

class QQLauncherLinkPrivate : public QObject {
    Q_OBJECT
public:
    explicit QQLauncherLinkPrivate(QQLauncherLink* item);
    ~QQLauncherLinkPrivate() override;

public slots:
    // The message is the local path of an archive.
    void onRecvLoadVgrar(uint context, const QString& message);

public:
    bool listen = false;
    QStringList debugLog;
    Tev::Link::Qt::LinkModule* module = nullptr;
    Tev::Link::Qt::LinkExport* exportLink = nullptr;
    Tev::Link::Qt::LinkSystem* systemLink = nullptr;
    QMetaObject::Connection exportConnection;
    uint context = 0;
    bool active = false;
    QQLauncherLink* item = nullptr;
};

} // namespace Tev::CrucGUI
