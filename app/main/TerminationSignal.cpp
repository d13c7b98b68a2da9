/*
 * Turns SIGTERM into a Qt signal by way of a non-blocking socket pair: the handler writes a byte
 * to m_fds[0], the notifier wakes on m_fds[1], and readPending() drains it. The handler can reach
 * no object, so the write end is shared through g_writeFd, which also marks the one listening
 * instance.
 */
#include "main/TerminationSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace Tev::AppUtils {

namespace {

// The write end the handler uses; -1 while no instance listens.
volatile sig_atomic_t g_writeFd = -1;

void onTerminate(int)
{
    // write() may change errno under the code that the signal interrupted, so it is put back at
    // the end.
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pair already holds a pending request: nothing is lost.
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent)
    : QObject(parent)
{
    if (g_writeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    // Set before sigaction(), so that the first signal to arrive already finds a descriptor.
    g_writeFd = m_fds[0];
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &m_previous) != 0) {
        g_writeFd = -1;
        ::close(m_fds[0]);
        ::close(m_fds[1]);
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::readPending);
    m_installed = true;
}

TerminationSignal::~TerminationSignal()
{
    if (!m_installed)
        return;
    ::sigaction(SIGTERM, &m_previous, nullptr);
    g_writeFd = -1;
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void TerminationSignal::readPending()
{
    char bytes[16];
    ssize_t count;
    int received = 0;
    // The non-blocking read ends the loop with -1 once the pair is empty; three waiting bytes make
    // three emissions.
    while ((count = ::read(m_fds[1], bytes, sizeof bytes)) > 0)
        received += int(count);
    for (int i = 0; i < received; ++i)
        emit terminationRequested();
}

} // namespace Tev::AppUtils
