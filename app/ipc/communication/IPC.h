// A reusable single-instance channel: a named local server on a thread of its
// own, a test whether a named server answers, one message sent to it, and the
// delivery of received argument lists on the thread of this object (the main
// thread). Servers listen inside the user's private runtime folder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Tev::Communication {

class IPCServer;

class IPC : public QObject {
    Q_OBJECT
public:
    using TStringListTable = QList<QStringList>;

    explicit IPC(const QString& serverName, QObject* parent = nullptr);
    ~IPC() override;

    bool registerInstance(const QString& name);
    virtual bool unregisterInstance();
    // An empty name means the registered server's.
    bool isServerRunning(const QString& name) const;
    bool sendMessage(const QByteArray& bytes, const QString& name) const;
    void enableDelivery();
    void disableDelivery();

    const QString& serverName() const { return m_serverName; }

    // Where a server of that name listens: $XDG_RUNTIME_DIR when it is a
    // private folder of this user, else a private folder of this user in the
    // temporary folder, else one in the user's cache folder; empty when no
    // private folder can be had. In a shared folder another user could take
    // the name.
    static QString socketPath(const QString& name);
    // The folder socketPath uses, found anew at each call.
    static QString socketFolder();
    // How long a sender or tester waits for each step.
    static constexpr int socketTimeoutMs = 120000;

    // A serialised QStringList, as senders write it; an undecodable message
    // gives an empty list.
    static QStringList decodeMessage(const QByteArray& bytes);
    static QByteArray encodeMessage(const QStringList& strings);

signals:
    void argumentsReceivedSignal(const Tev::Communication::IPC::TStringListTable& args);

protected:
    virtual void onArgumentsReceived(const TStringListTable& args);

private slots:
    void onArgumentsReceivedSlot(const Tev::Communication::IPC::TStringListTable& args);

private:
    IPCServer* m_server = nullptr;
    QString m_serverName;
};

} // namespace Tev::Communication

Q_DECLARE_METATYPE(Tev::Communication::IPC::TStringListTable)
