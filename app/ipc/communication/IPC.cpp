/*
 * Carries lists of strings between processes over a local socket in a folder private to the user.
 * The receiving side runs an IPCServer thread, whose signal is queued to this object and ends in
 * onArgumentsReceived() and argumentsReceivedSignal(). The sending side opens a new connection for
 * each probe or message. Both sides compute the socket's path through socketPath(), so they meet
 * only if they choose the same folder.
 */
#include "ipc/communication/IPC.h"

#include "ipc/communication/IPCServer.h"

#include "news/AppUtilsLogger.h"

#include "core/files/PrivateFolder.h"
#include "image/core/DebugListener.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMetaType>
#include <QMutex>
#include <QStandardPaths>

#include <sys/un.h>
#include <unistd.h>

namespace Tev::Communication {

namespace {

const std::string& ipcTag()
{
    static const std::string tag("IPC");
    return tag;
}

// The names are marked for translation in the switch and translated at the end. A value without a
// case, such as 8, gives an empty string.
QString socketErrorName(QLocalSocket::LocalSocketError error)
{
    const char* name = nullptr;
    switch (static_cast<int>(error)) {
    case 0: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "ConnectionRefusedError"); break;
    case 1: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "PeerClosedError"); break;
    case 2: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "ServerNotFoundError"); break;
    case 3: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "SocketAccessError"); break;
    case 4: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "SocketResourceError"); break;
    case 5: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "SocketTimeoutError"); break;
    case 6: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "DatagramTooLargeError"); break;
    case 7: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "ConnectionError"); break;
    case 10: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "UnsupportedSocketOperationError"); break;
    case 19: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "OperationError"); break;
    case -1: name = QT_TRANSLATE_NOOP("Tev::Communication::IPC", "UnknownSocketError"); break;
    default: return QString();
    }
    return QCoreApplication::translate("Tev::Communication::IPC", name);
}

// A queued connection copies its arguments through the meta-type system, so the table type must be
// registered before registerInstance() connects. The static makes this happen once per process.
void registerTableType()
{
    static const int id = qRegisterMetaType<IPC::TStringListTable>("Tev::Communication::IPC::TStringListTable");
    Q_UNUSED(id);
}

} // namespace

IPC::IPC(const QString& serverName, QObject* parent)
    : QObject(parent), m_serverName(serverName)
{
    registerTableType();
}

IPC::~IPC()
{
    IPC::unregisterInstance();
}

// A second call keeps the first server and its name, ignores the new one and still returns true.
bool IPC::registerInstance(const QString& name)
{
    Tev::AppUtils::appUtilsLogger().info(ipcTag()) << "Register Instance...";
    if (m_server) {
        Tev::AppUtils::appUtilsLogger().warning(ipcTag()) << "   A server already exist.";
        return true;
    }
    Tev::AppUtils::appUtilsLogger().info(ipcTag()) << QStringLiteral("Create Server (ID:'%1')...").arg(name);
    m_server = new IPCServer(name);
    Tev::debugWarning(name.toUtf8().constData(), __FILE__, __LINE__);
    m_serverName = name;
    // Connected before start(), so that nothing the thread emits is missed. Being queued, the slot
    // runs in this object's thread and needs its event loop.
    connect(m_server, &IPCServer::remoteArgumentsReceivedSignal, this, &IPC::onArgumentsReceivedSlot,
            Qt::QueuedConnection);
    Tev::AppUtils::appUtilsLogger().info(ipcTag()) << "Start Server...";
    m_server->start(QThread::LowestPriority);
    return true;
}

bool IPC::unregisterInstance()
{
    if (!m_server)
        return false;
    Tev::AppUtils::appUtilsLogger().info(ipcTag()) << "Unregister Instance...";
    // The first argument holds the flags to set and the second those to clear, so this asks for
    // the stop and ends delivery in one call.
    m_server->setFlags(IPCServer::Stop, IPCServer::Deliver);
    // The thread has to finish before the delete, since destroying a running QThread aborts the
    // program.
    m_server->wait();
    delete m_server;
    m_server = nullptr;
    Tev::AppUtils::appUtilsLogger().info(ipcTag()) << "   Done.";
    return true;
}

// Probes by really connecting, so a socket file left behind by a dead process does not count. No
// bytes are sent, and the connection closes when the local socket goes out of scope. An empty name
// means this object's own server.
bool IPC::isServerRunning(const QString& name) const
{
    const QString target = name.isEmpty() ? m_serverName : name;
    QLocalSocket socket;
    socket.connectToServer(socketPath(target), QIODevice::ReadWrite);
    if (socket.waitForConnected(socketTimeoutMs))
        return true;
    Tev::AppUtils::appUtilsLogger().info(ipcTag())
        << "Fail to connect to local server: " << socketErrorName(socket.error());
    return false;
}

// True only when the bytes were written and the connection has ended, so the call blocks until the
// receiver closes it or time runs out. Each wait has its own limit, so the whole can take up to
// three times socketTimeoutMs.
bool IPC::sendMessage(const QByteArray& bytes, const QString& name) const
{
    const QString target = name.isEmpty() ? m_serverName : name;
    QLocalSocket socket;
    socket.connectToServer(socketPath(target), QIODevice::ReadWrite);
    if (!socket.waitForConnected(socketTimeoutMs))
        return false;
    // Empty input also ends here, as write() then returns 0. An encoded empty list still passes,
    // because its count takes four bytes.
    if (socket.write(bytes) <= 0)
        return false;
    socket.flush();
    // The whole message may already be written by the flush.
    if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(socketTimeoutMs))
        return false;
    // The receiver may have closed already, and waitForDisconnected() returns false on an
    // unconnected socket, which would report a delivered message as failed.
    if (socket.state() == QLocalSocket::UnconnectedState)
        return true;
    return socket.waitForDisconnected(socketTimeoutMs);
}

void IPC::enableDelivery()
{
    if (m_server)
        m_server->setFlags(IPCServer::Deliver, 0);
}

void IPC::disableDelivery()
{
    if (m_server)
        m_server->setFlags(0, IPCServer::Deliver);
}

namespace {

// The longest server name of this program: "tevipc-", the digest's 32 hex
// digits, '-' and a process ID.
constexpr int longestServerName = 7 + 32 + 1 + 10;

// A socket's whole path, its terminating zero included, must fit the address.
bool socketFits(const QString& folder)
{
    // Measured in encoded bytes, not characters. With the 108 bytes Linux gives sun_path, the
    // slash, 50 for the name and the ending zero leave 56 for the folder: "/run/user/1000" has 14
    // and fits.
    const sockaddr_un address {};
    const bool fits = QFile::encodeName(folder).size() + 1 + longestServerName + 1 <= int(sizeof(address.sun_path));
    if (!fits)
        Tev::AppUtils::appUtilsLogger().warning(ipcTag())
            << "Not using the folder " << folder << " for the single-instance server: the socket's path would be "
            << "longer than " << int(sizeof(address.sun_path)) << " bytes";
    return fits;
}

// The effective user ID in the name keeps users of one parent folder apart, as in
// "/tmp/sorbexcrucivel-1000".
QString privateTemporaryFolder(const QString& parent)
{
    return QDir(parent).filePath(QStringLiteral("sorbexcrucivel-%1").arg(::geteuid()));
}

} // namespace

// Tries the runtime folder, the temporary folder, the cache folder and "/tmp" in turn, and returns
// the first that is short enough and private, or an empty string. Changing the order can make two
// program versions miss each other.
QString IPC::socketFolder()
{
    QString problem;
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && socketFits(runtime)) {
        if (Tev::Core::PrivateFolder::isPrivate(runtime, problem))
            return runtime;
        Tev::AppUtils::appUtilsLogger().warning(ipcTag())
            << "Not using the runtime folder " << runtime << " for the single-instance server: " << problem;
    }
    // In the shared temporary folder another user may have made the folder
    // first (or a link of that name); a server there would hand the arguments
    // of every later start to them, so only a private one is used.
    const QString shared = privateTemporaryFolder(QDir::tempPath());
    if (socketFits(shared)) {
        if (Tev::Core::PrivateFolder::ensure(shared, problem))
            return shared;
        Tev::AppUtils::appUtilsLogger().warning(ipcTag())
            << "Refusing the folder " << shared << " for the single-instance server: " << problem;
    }
    // The user's own cache folder, below the home folder nobody else writes.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString own = privateTemporaryFolder(cache);
    if (!cache.isEmpty() && socketFits(own)) {
        // The cache folder may not exist yet for a new user, so it is created before the private
        // folder inside it.
        if (QDir().mkpath(cache) && Tev::Core::PrivateFolder::ensure(own, problem))
            return own;
        Tev::AppUtils::appUtilsLogger().warning(ipcTag())
            << "Refusing the folder " << own << " for the single-instance server: " << problem;
    }
    // Every start looks in the same places in the same order, so the short
    // system folder, taken when the others are too long, is found again.
    const QString fallback = privateTemporaryFolder(QStringLiteral("/tmp"));
    // When the temporary folder is "/tmp" itself, this is the folder already tried above, so it is
    // not tried again.
    if (fallback != shared && Tev::Core::PrivateFolder::ensure(fallback, problem))
        return fallback;
    Tev::AppUtils::appUtilsLogger().error(ipcTag())
        << "No private folder for the single-instance server (" << fallback << ": " << problem << ")";
    return QString();
}

QString IPC::socketPath(const QString& name)
{
    // Chosen once per process, so a later change of XDG_RUNTIME_DIR has no effect and the warnings
    // are not repeated for each connection.
    static const QString folder = socketFolder();
    // Without a private folder there is no server to reach or to make: a
    // bare name would land in the abstract namespace every user shares.
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(name);
}

// Reads the layout written by encodeMessage(): a count, then the strings. A message cut short
// gives an empty list, never a partial one, so an empty result can also mean damaged input.
QStringList IPC::decodeMessage(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    qint32 count = 0;
    stream >> count;
    QStringList strings;
    if (stream.status() != QDataStream::Ok || count < 0)
        return strings;
    // Each string takes at least its four length bytes.
    strings.reserve(static_cast<int>(qMin<qint64>(count, bytes.size() / 4)));
    for (qint32 index = 0; index < count; ++index) {
        QString text;
        stream >> text;
        if (stream.status() != QDataStream::Ok)
            return QStringList();
        strings.append(text);
    }
    return strings;
}

QByteArray IPC::encodeMessage(const QStringList& strings)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << strings;
    return bytes;
}

void IPC::onArgumentsReceived(const TStringListTable&)
{
}

// The virtual hook runs before the signal, so a subclass has handled the arguments by the time
// directly connected listeners see them.
void IPC::onArgumentsReceivedSlot(const Tev::Communication::IPC::TStringListTable& args)
{
    onArgumentsReceived(args);
    emit argumentsReceivedSignal(args);
}

} // namespace Tev::Communication
