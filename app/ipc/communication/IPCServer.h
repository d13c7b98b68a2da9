// The thread that owns the single-instance local server: it accepts
// connections, reads one message from each and hands the received argument
// lists over while delivery is on. `flags` is shared with the main thread
// under `m_mutex`; everything else belongs to the server thread.
#pragma once

#include "ipc/communication/IPC.h"

#include <QMutex>
#include <QThread>

#include <cstddef>

namespace Tev::Communication {

class IPCServer : public QThread {
    Q_OBJECT
public:
    enum Flag : unsigned char { Deliver = 1, Stop = 4 };

    explicit IPCServer(const QString& serverName, QObject* parent = nullptr);
    ~IPCServer() override;

    void setFlags(unsigned char set, unsigned char clear);

    // How long the thread waits for a connection before it looks at its flags.
    static constexpr int pollIntervalMs = 200;
    // How long an accepted connection may stay without a message, and how
    // many may be open at once.
    static constexpr int idleTimeoutMs = 5000;
    static constexpr std::size_t maxConnections = 16;

signals:
    void remoteArgumentsReceivedSignal(const Tev::Communication::IPC::TStringListTable& args);

protected:
    void run() override;

private:
    QMutex m_mutex; // guards m_flags
    QString m_serverName;
    unsigned char m_flags = 0;
};

} // namespace Tev::Communication
