/*
 * Lets a later start of the program find the running one through a process ID kept in the
 * settings, and hand over its arguments. The stored ID is only a hint: serverNameFor() turns it
 * into a server name, and findRunningInstance() accepts it only when a server answers there. The
 * server thread and the socket traffic belong to the base class.
 */
#include "ipc/IPC.h"

#include "news/AppUtilsLogger.h"

#include "core/settings/ApplicationSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>

namespace Tev::AppUtils {

namespace {

const std::string& ipcTag()
{
    static const std::string tag("IPC");
    return tag;
}

Tev::Core::ISettingsSPtr store()
{
    return Tev::Core::ApplicationSettings::instance().settings(QString());
}

} // namespace

IPC::IPC(QObject* parent)
    : Tev::Communication::IPC(QString(), parent)
{
}

// The base destructor can no longer reach this class's override, so without this call the stored
// process ID would stay behind.
IPC::~IPC()
{
    IPC::unregisterInstance();
}

const QString& IPC::instancePidKey()
{
    static const QString key(QStringLiteral("session/instancePID"));
    return key;
}

QString IPC::serverNameFor(const QString& pid)
{
    // The seed is constant, so only the process ID tells names apart: 4242 gives "tevipc-", 32 hex
    // digits and "-4242".
    const QByteArray seed = QStringLiteral("%1-%2").arg(1).arg(2).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Md5);
    // In hex: the raw bytes are no text, and a socket's name is counted in
    // the bytes of its encoding.
    return QStringLiteral("tevipc-%1-%2").arg(QString::fromLatin1(digest.toHex()), pid);
}

bool IPC::findRunningInstance(QString& serverName) const
{
    serverName.clear();
    const QString pid = store()->value(instancePidKey(), QString()).toString();
    if (pid.isEmpty())
        return false;
    appUtilsLogger().info(ipcTag()) << "Found instance PID: " << pid;
    const QString name = serverNameFor(pid);
    // An ID left by a crashed instance fails here.
    if (!isServerRunning(name))
        return false;
    serverName = name;
    return true;
}

void IPC::sendArguments(const QStringList& arguments, const QString& serverName) const
{
    sendMessage(encodeMessage(arguments), serverName);
}

bool IPC::registerThisInstance()
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString name = serverNameFor(pid);
    if (!registerInstance(name))
        return false;
    appUtilsLogger().info(ipcTag()) << "local Server ID: " << name;
    appUtilsLogger().info(ipcTag()) << "Save PID: " << pid;
    // Stored only after registration succeeded, and synced because another process reads it.
    store()->setValue(instancePidKey(), pid);
    store()->sync();
    return true;
}

bool IPC::unregisterInstance()
{
    // A process without a server must leave the key alone: it may name the running instance.
    if (!Tev::Communication::IPC::unregisterInstance())
        return false;
    appUtilsLogger().info(ipcTag()) << "Remove PID";
    store()->remove(instancePidKey());
    store()->sync();
    return true;
}

void IPC::onArgumentsReceived(const TStringListTable& args)
{
    appUtilsLogger().info(ipcTag()) << "Arguments Received:";
    for (int list = 0; list < args.size(); ++list) {
        appUtilsLogger().info(ipcTag()) << "  Arguments List " << list;
        for (int index = 0; index < args[list].size(); ++index)
            appUtilsLogger().info(ipcTag()) << "    [" << index << "] " << args[list][index];
    }
}

} // namespace Tev::AppUtils
