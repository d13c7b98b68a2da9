// The QML item through which the maker's launcher hands cooked archives to
// this program over the live link: while listening, each load message names
// an archive whose material graphs join the launcher sub-collection of the
// library. It also keeps the URLs of the last batch received, for display.
#pragma once

#include <QQuickItem>
#include <QStringList>

namespace Tev::CrucGUI {

class QQLauncherLinkPrivate;

// The launcher's name in the header line of the log.
extern const QString LauncherDisplayName;

class QQLauncherLink : public QQuickItem {
    Q_OBJECT
signals:
    void listenChanged();
    void debugLogChanged();

public:
    Q_INVOKABLE void importUrls(const QStringList& urls);

    Q_PROPERTY(bool listen READ listen WRITE setListen NOTIFY listenChanged)
    Q_PROPERTY(QStringList debugLog READ debugLog NOTIFY debugLogChanged)

    explicit QQLauncherLink(QQuickItem* parent = nullptr);
    ~QQLauncherLink() override;

    // Registers the type "QQLauncherLink" of the module "QQCrucivel" 1.0.
    static void registerQmlTypes();

    bool listen() const;
    void setListen(bool value);
    QStringList debugLog() const;

private:
    friend class QQLauncherLinkPrivate;
    QQLauncherLinkPrivate* d;
};

} // namespace Tev::CrucGUI
