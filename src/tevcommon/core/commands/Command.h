// Commands run by the command manager: the command interfaces, the undoable
// base class, and the markers that bracket a transaction.
#pragma once

#include <QSharedPointer>
#include <QString>

namespace Tev::Core {

class ICommand {
public:
    using SPtr = QSharedPointer<ICommand>;

    virtual ~ICommand();
    virtual bool execute() = 0;
    virtual QString name() const = 0;
};

class IUndoableCommand : public ICommand {
public:
    virtual bool undo() = 0;
    virtual bool redo() = 0;
    virtual bool canMergeWith(const ICommand::SPtr& other) const = 0;
    virtual bool mergeWith(const ICommand::SPtr& other) = 0;
};

// Base of concrete undoable commands: redo runs execute again, nothing merges.
class UndoableCommand : public IUndoableCommand {
public:
    bool redo() override;
    bool mergeWith(const ICommand::SPtr& other) override;
};

class ICommandGroup {
public:
    virtual ~ICommandGroup();
    virtual QString name() const = 0;
};
using ICommandGroupSPtr = QSharedPointer<ICommandGroup>;

class UndoableCommandGroup : public ICommandGroup {
public:
    explicit UndoableCommandGroup(const QString& name);
    QString name() const override;

private:
    QString m_name;
};

class NotUndoableCommandGroup : public ICommandGroup {
public:
    QString name() const override;
};

// Opens a transaction; succeeds without doing anything so it shows in traces.
class BeginGroupCommand : public ICommand {
public:
    explicit BeginGroupCommand(const ICommandGroupSPtr& group);
    bool execute() override;
    QString name() const override;
    const ICommandGroupSPtr& group() const { return m_group; }

private:
    ICommandGroupSPtr m_group;
};

// Commits the open transaction; succeeds without doing anything.
class EndGroupCommand : public ICommand {
public:
    bool execute() override;
    QString name() const override;
};

} // namespace Tev::Core
