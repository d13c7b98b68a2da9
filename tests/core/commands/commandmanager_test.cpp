/*
 * Checks how the command manager runs, queues, signals and traces commands, and how it is found
 * through the process-wide components table. A command runs at once through execute or later
 * through push, which waits for an event sent to the manager; with the trace bit set, both paths
 * write to "commands.log" in the working folder. The fixture gives each of its tests a fresh
 * folder and a registered manager, and clears the table afterwards. The lookup tests at the end
 * depend on that, since they start from a table without a manager.
 */
#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

using namespace Tev::Core;

namespace {

// Turns a callable into a command: its return value is the command's success, and it may also
// throw or run further commands on the manager.
class FunctionCommand : public ICommand {
public:
    FunctionCommand(QString name, std::function<bool()> body) : m_name(std::move(name)), m_body(std::move(body)) {}
    bool execute() override { return m_body(); }
    QString name() const override { return m_name; }

private:
    QString m_name;
    std::function<bool()> m_body;
};

ICommand::SPtr command(const QString& name, std::function<bool()> body)
{
    return ICommand::SPtr(new FunctionCommand(name, std::move(body)));
}

// Succeeds on its first run only (++runs == 1), so a redo that really runs execute() again gives
// false, and one that just answered true would be noticed.
class CountingUndoable : public UndoableCommand {
public:
    bool execute() override { return ++runs == 1; }
    QString name() const override { return QStringLiteral("Counting"); }
    bool undo() override { return true; }
    bool canMergeWith(const ICommand::SPtr&) const override { return false; }
    int runs = 0;
};

// Runs each test in its own working folder, where "commands.log" is written,
// with the manager registered in the process-wide table.
class CommandManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // `manager` keeps a share of its own, so the object lives on after TearDown has cleared
        // the table, until the fixture is destroyed.
        manager = ComponentsTable::instance()->table.addObject(new CommandManager());
    }
    void TearDown() override
    {
        LockedComponentsTable* record = ComponentsTable::instance();
        record->table.clear(&record->mutex);
        // m_dir deletes its folder when the fixture is destroyed, after TearDown, so the process
        // has to leave that folder first.
        QDir::setCurrent(m_previous);
    }
    // A final line break makes split() return an empty last entry, which is dropped so that tests
    // can compare whole lists. A missing file and an empty one both give an empty list;
    // traceExists() tells them apart.
    QStringList traceLines() const
    {
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("commands.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    bool traceExists() const { return QFile::exists(QDir(m_dir.path()).filePath(QStringLiteral("commands.log"))); }

    QSharedPointer<CommandManager> manager;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace

TEST_F(CommandManagerTest, TransactionTraceIndentsNestedCommandsBetweenGroupMarkers)
{
    manager->setFlags(CommandManager::TraceCommands);
    // A lambda cannot capture a member by value on its own, so it gets this local copy.
    QSharedPointer<CommandManager> m = manager;
    beginUndoableCommandGroup(QStringLiteral("Create Node"));
    // The inner command runs inside the outer one's body, one level deeper, hence its single tab.
    // Both lines of the outer command come before those of the inner one, so they are written
    // before the body runs. The group markers are commands themselves, but they do not indent what
    // stands between them.
    m->execute(command(QStringLiteral("Create Node"),
                       [m] { return m->execute(command(QStringLiteral("Inner"), [] { return true; })); }));
    commitCommandGroup();

    EXPECT_EQ(traceLines(), (QStringList{
                                QStringLiteral("(execute : BeginGroupCommand (Create Node))"),
                                QStringLiteral("Execute : BeginGroupCommand (Create Node)"),
                                QStringLiteral("(execute : Create Node)"),
                                QStringLiteral("Execute : Create Node"),
                                QStringLiteral("\t(execute : Inner)"),
                                QStringLiteral("\tExecute : Inner"),
                                QStringLiteral("(execute : EndGroupCommand)"),
                                QStringLiteral("Execute : EndGroupCommand"),
                            }));
}

TEST_F(CommandManagerTest, PushedCommandsRunInOrderFromTheEventLoop)
{
    QStringList order;
    manager->push(command(QStringLiteral("first"), [&] { order << QStringLiteral("first"); return true; }));
    manager->push(command(QStringLiteral("second"), [&] { order << QStringLiteral("second"); return true; }));
    manager->execute(command(QStringLiteral("now"), [&] { order << QStringLiteral("now"); return true; }));
    EXPECT_EQ(order, QStringList{QStringLiteral("now")}) << "pushed commands wait for the event loop";
    // Delivers the manager's waiting events of this one type on the spot, so the test needs no
    // running event loop. The single call has to run both pushed commands, in the order they were
    // pushed.
    QCoreApplication::sendPostedEvents(manager.data(), CommandManager::executeCommandEventType);
    EXPECT_EQ(order, (QStringList{QStringLiteral("now"), QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(CommandManagerTest, SignalsReportSuccessAndFailure)
{
    QSignalSpy before(manager.data(), &ICommandManager::beforeCommandExecutionSignal);
    QSignalSpy succeeded(manager.data(), &ICommandManager::commandSucceedSignal);
    QSignalSpy failed(manager.data(), &ICommandManager::commandFailedSignal);

    EXPECT_TRUE(manager->execute(command(QStringLiteral("ok"), [] { return true; })));
    EXPECT_FALSE(manager->execute(command(QStringLiteral("no"), [] { return false; })));
    // A null command is refused before any signal: three calls are made, but only two are
    // announced, one as succeeded and one as failed.
    EXPECT_FALSE(manager->execute(ICommand::SPtr()));

    EXPECT_EQ(before.count(), 2);
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(traceExists()) << "no trace file without the trace bit";
}

TEST_F(CommandManagerTest, ThrowingCommandIsReportedAsFailed)
{
    manager->setFlags(CommandManager::TraceCommands);
    QSignalSpy failed(manager.data(), &ICommandManager::commandFailedSignal);
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit std::function<bool()>.
    auto thrower = [] () -> bool { throw std::runtime_error("broken"); };

    // A direct execute reports the failure and then lets the exception through to its caller.
    EXPECT_THROW(manager->execute(command(QStringLiteral("Boom"), thrower)), std::runtime_error);
    manager->push(command(QStringLiteral("Pushed boom"), thrower));
    // Here nothing catches: an exception from a pushed command that left the event handler would
    // end the test, so the manager has to keep it and only report the failure.
    QCoreApplication::sendPostedEvents(manager.data(), CommandManager::executeCommandEventType);
    manager->execute(command(QStringLiteral("After"), [] { return true; }));

    EXPECT_EQ(failed.count(), 2);
    const QStringList lines = traceLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Command 'Boom' Failed !")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Command 'Pushed boom' Failed !")));
    // A depth left raised by one of the throws would put a tab in front of this line.
    EXPECT_EQ(lines.last(), QStringLiteral("Execute : After")) << "the depth came back after the throw";
}

TEST_F(CommandManagerTest, EmptyNameAndFailureTraceLines)
{
    manager->setFlags(CommandManager::TraceCommands);
    // Runs last, since it waits for the event sent below, and adds nothing: a command with an
    // empty name gets no execute lines, and it succeeds.
    manager->push(command(QString(), [] { return true; }));
    // With an empty name only the failure is traced, so this command accounts for the first
    // expected line alone.
    manager->execute(command(QString(), [] { return false; }));
    manager->execute(command(QStringLiteral("Bad"), [] { return false; }));
    QCoreApplication::sendPostedEvents(manager.data(), CommandManager::executeCommandEventType);
    EXPECT_EQ(traceLines(), (QStringList{QStringLiteral("Command '' Failed !"),
                                         QStringLiteral("(execute : Bad)"),
                                         QStringLiteral("Execute : Bad"),
                                         QStringLiteral("Command 'Bad' Failed !")}));
}

// The trace lives in the user's data folder: a link another user planted in
// its place is never written through, whatever it points to.
TEST_F(CommandManagerTest, TheTraceIsNeverWrittenThroughALink)
{
    // The fixture has already made its temporary folder the current one, so the link planted here
    // sits exactly where the trace would be written.
    const QDir folder(QDir::currentPath());
    const QString victim = folder.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's");
    }
    // Made before the trace bit is set, so the first write already meets the link.
    ASSERT_TRUE(QFile::link(victim, folder.filePath(QStringLiteral("commands.log"))));
    manager->setFlags(CommandManager::TraceCommands);
    manager->execute(command(QStringLiteral("Create Node"), [] { return true; }));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the user's"));
    // The link must also still be there: replacing it with a fresh file would spare the victim but
    // fail here.
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("commands.log"))).isSymLink());
}

TEST(CommandGroups, NamesAndDefaults)
{
    // A group without a name leaves the parentheses empty, while a null group, checked last, drops
    // them altogether.
    EXPECT_EQ(BeginGroupCommand(ICommandGroupSPtr(new NotUndoableCommandGroup())).name(),
              QStringLiteral("BeginGroupCommand ()"));
    EXPECT_EQ(BeginGroupCommand(ICommandGroupSPtr(new UndoableCommandGroup(QStringLiteral("Relocate")))).name(),
              QStringLiteral("BeginGroupCommand (Relocate)"));
    EXPECT_EQ(BeginGroupCommand(ICommandGroupSPtr()).name(), QStringLiteral("BeginGroupCommand"));

    CountingUndoable undoable;
    EXPECT_TRUE(undoable.execute());
    EXPECT_FALSE(undoable.redo()) << "redo runs execute again and returns its result";
    EXPECT_EQ(undoable.runs, 2);
    // mergeWith must refuse here, where canMergeWith answers false; the null command passed in is
    // not to be followed.
    EXPECT_FALSE(undoable.mergeWith(ICommand::SPtr()));
}

namespace {
// Qt's message handler is a plain function pointer that cannot carry state, so the texts go to a
// variable at namespace scope, and a test has to empty it before use.
QStringList capturedWarnings;
void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        capturedWarnings << message;
}
} // namespace

TEST(CommandGroups, WithoutManagerTheyWarn)
{
    LockedComponentsTable* record = ComponentsTable::instance();
    // Takes out whatever is still registered, so that the group functions find no manager and have
    // to warn.
    record->table.clear(&record->mutex);
    capturedWarnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    beginNotUndoableCommandGroup();
    commitCommandGroup();
    // The handler is process-wide, so it is put back before the check, whose outcome then cannot
    // leave it installed.
    qInstallMessageHandler(previous);
    // The whole list is compared, so an additional warning from either call would fail as well.
    EXPECT_EQ(capturedWarnings, (QStringList{QStringLiteral("No command manager available for transaction."),
                                             QStringLiteral("No command manager available for commit.")}));
}

TEST(CommandManagerLookup, FindsTheFirstLiveRegisteredManager)
{
    LockedComponentsTable* record = ComponentsTable::instance();
    EXPECT_FALSE(ICommandManager::instance());
    QSharedPointer<CommandManager> first;
    QSharedPointer<CommandManager> second;
    {
        // The table is changed with its mutex held, and the block releases it before the next
        // lookup.
        QMutexLocker locker(&record->mutex);
        first = record->table.addObject(new CommandManager);
        second = record->table.addObject(new CommandManager);
    }
    // Registered after the failed lookup above, and still found.
    EXPECT_EQ(ICommandManager::instance().data(), first.data());
    {
        QMutexLocker locker(&record->mutex);
        // The table takes its objects as QObject pointers, hence the cast.
        record->table.removeObject(first.staticCast<QObject>());
    }
    // Drops the test's own share too, so the next lookup has to move on to the second manager and
    // not return the one it found before.
    first.reset();
    EXPECT_EQ(ICommandManager::instance().data(), second.data());
    {
        QMutexLocker locker(&record->mutex);
        // Leaves the table as it was found, without a manager, which the last check confirms.
        record->table.removeObject(second.staticCast<QObject>());
    }
    EXPECT_FALSE(ICommandManager::instance());
}
