// SIGTERM (a user logging out, a service manager stopping the program) as a
// Qt signal on the thread that made the object: the handler only writes a
// byte into a socket pair, which a socket notifier reads in the event loop.
// One instance at a time; the previous disposition comes back when it goes.
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace Tev::AppUtils {

class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

    // False when the socket pair or the handler could not be set up; SIGTERM
    // then keeps its previous disposition.
    bool isInstalled() const { return m_installed; }

signals:
    // Once per SIGTERM received, in the event loop.
    void terminationRequested();

private:
    void readPending();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous {};
    bool m_installed = false;
};

} // namespace Tev::AppUtils
