#include "core/commands/CommandManager.h"

#include "core/files/RegularFile.h"

#include "core/components/ComponentsTable.h"
#include "core/logging/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMessageLogger>

#include <atomic>
#include <exception>

namespace Tev::Core {

namespace {

class QEventExecuteCommand : public QEvent {
public:
    explicit QEventExecuteCommand(const ICommand::SPtr& command)
        : QEvent(static_cast<QEvent::Type>(CommandManager::executeCommandEventType)), m_command(command)
    {
    }
    const ICommand::SPtr& command() const { return m_command; }

private:
    ICommand::SPtr m_command;
};

// Cleared by the first trace write of the process, so each run starts a new file.
std::atomic<bool> firstTraceWrite{true};

void executeOnManager(const ICommand::SPtr& command, const char* missingWarning)
{
    QSharedPointer<ICommandManager> manager = firstComponent<ICommandManager>();
    if (!manager) {
        QMessageLogger().warning("%s", missingWarning);
        return;
    }
    manager->execute(command);
}

} // namespace

ICommandManager::ICommandManager(QObject* parent) : QObject(parent)
{
    // Observers in other threads receive the command through queued signals.
    qRegisterMetaType<Tev::Core::ICommand::SPtr>("Tev::Core::ICommand::SPtr");
}

ICommandManager::~ICommandManager() = default;

QSharedPointer<ICommandManager> ICommandManager::instance()
{
    return firstComponent<ICommandManager>();
}

CommandManager::CommandManager(QObject* parent) : ICommandManager(parent) {}

bool CommandManager::push(const ICommand::SPtr& command)
{
    if ((m_flags & TraceCommands) && command && !command->name().isEmpty())
        writeTrace(QStringLiteral("(push : ") + command->name() + QStringLiteral(")\n"));
    QCoreApplication::postEvent(this, new QEventExecuteCommand(command), Qt::NormalEventPriority);
    return true;
}

bool CommandManager::execute(const ICommand::SPtr& command)
{
    if ((m_flags & TraceCommands) && command && !command->name().isEmpty())
        writeTrace(QStringLiteral("(execute : ") + command->name() + QStringLiteral(")\n"));
    return runExecutionSteps(command);
}

bool CommandManager::runExecutionSteps(const ICommand::SPtr& command)
{
    if (!command)
        return false;
    emit beforeCommandExecutionSignal(command);
    const bool tracing = (m_flags & TraceCommands) != 0;
    const QString name = command->name();
    if (tracing) {
        if (!name.isEmpty())
            writeTrace(QStringLiteral("Execute : ") + name + QLatin1Char('\n'));
        ++m_traceDepth;
    }
    bool succeeded = false;
    try {
        succeeded = command->execute();
    } catch (...) {
        // A throwing command is a failed one for observers; the depth must
        // come back so later trace lines keep their indentation.
        if (tracing) {
            --m_traceDepth;
            writeTrace(QStringLiteral("Command '%1' Failed !\n").arg(name));
        }
        emit commandFailedSignal(command);
        throw;
    }
    if (tracing)
        --m_traceDepth;
    if (succeeded) {
        emit commandSucceedSignal(command);
        return true;
    }
    if (tracing)
        writeTrace(QStringLiteral("Command '%1' Failed !\n").arg(name));
    emit commandFailedSignal(command);
    return false;
}

bool CommandManager::event(QEvent* event)
{
    auto* executeEvent = dynamic_cast<QEventExecuteCommand*>(event);
    if (!executeEvent)
        return ICommandManager::event(event);
    try {
        execute(executeEvent->command());
    } catch (const std::exception& e) {
        // Nothing may leave an event handler; the failure has been signalled.
        Log::error(QStringLiteral("CommandManager"),
                   QStringLiteral("Tev::Core::CommandManager::event(): pushed command threw: %1")
                       .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        Log::error(QStringLiteral("CommandManager"),
                   QStringLiteral("Tev::Core::CommandManager::event(): pushed command threw"));
    }
    return true;
}

void CommandManager::writeTrace(const QString& message) const
{
    if (m_traceFilePath.isEmpty())
        return;
    // The trace sits in the user's data folder: never written through a link
    // or into a file another user left there.
    QFile file;
    const bool first = firstTraceWrite.exchange(false);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (first ? QIODevice::Truncate : QIODevice::NotOpen);
    if (!Tev::CrucBase::openOwnFileForWriting(file, m_traceFilePath, mode))
        return;
    file.seek(file.size());
    const QString line = QString(m_traceDepth, QLatin1Char('\t')) + message;
    file.write(line.toLatin1());
}

void beginUndoableCommandGroup(const QString& name)
{
    executeOnManager(ICommand::SPtr(new BeginGroupCommand(ICommandGroupSPtr(new UndoableCommandGroup(name)))),
                     "No command manager available for transaction.");
}

void beginNotUndoableCommandGroup()
{
    executeOnManager(ICommand::SPtr(new BeginGroupCommand(ICommandGroupSPtr(new NotUndoableCommandGroup()))),
                     "No command manager available for transaction.");
}

void commitCommandGroup()
{
    executeOnManager(ICommand::SPtr(new EndGroupCommand()), "No command manager available for commit.");
}

} // namespace Tev::Core
