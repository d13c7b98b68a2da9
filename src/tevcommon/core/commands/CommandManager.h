// Runs commands at once on the calling thread or later from the event loop of
// its own thread, tells observers before and after each execution, and can
// trace every push and execution to "commands.log". Keeps no undo history.
#pragma once

#include "core/commands/Command.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Tev::Core {

class ICommandManager : public QObject {
    Q_OBJECT
public:
    explicit ICommandManager(QObject* parent = nullptr);
    ~ICommandManager() override;

    // The first live manager registered in the components table, or null.
    static QSharedPointer<ICommandManager> instance();

    virtual bool push(const ICommand::SPtr& command) = 0;
    virtual bool execute(const ICommand::SPtr& command) = 0;

signals:
    void beforeCommandExecutionSignal(Tev::Core::ICommand::SPtr);
    void commandSucceedSignal(Tev::Core::ICommand::SPtr);
    void commandFailedSignal(Tev::Core::ICommand::SPtr);
};

// Executions on one manager must not overlap across threads: the trace depth
// is unguarded. `push` may be called from any thread.
class CommandManager : public ICommandManager {
public:
    enum Flag : quint32 { TraceCommands = 0x1 };

    explicit CommandManager(QObject* parent = nullptr);

    bool push(const ICommand::SPtr& command) override;
    bool execute(const ICommand::SPtr& command) override;

    quint32 flags() const { return m_flags; }
    void setFlags(quint32 flags) { m_flags = flags; }
    // Where the trace goes; "commands.log" of the working folder unless set.
    // An empty path writes no trace.
    QString traceFilePath() const { return m_traceFilePath; }
    void setTraceFilePath(const QString& path) { m_traceFilePath = path; }

    // The posted event that carries a pushed command.
    static constexpr int executeCommandEventType = 1000;

protected:
    bool event(QEvent* event) override;

private:
    bool runExecutionSteps(const ICommand::SPtr& command);
    void writeTrace(const QString& message) const;

    quint32 m_flags = 0;
    qint32 m_traceDepth = 0;
    QString m_traceFilePath = QStringLiteral("commands.log");
};

// Transactions on the registered manager; without one they warn and return.
void beginUndoableCommandGroup(const QString& name = QString());
void beginNotUndoableCommandGroup();
void commitCommandGroup();

} // namespace Tev::Core

Q_DECLARE_METATYPE(Tev::Core::ICommand::SPtr)
