#include "core/commands/Command.h"

namespace Tev::Core {

ICommand::~ICommand() = default;

bool UndoableCommand::redo()
{
    return execute();
}

bool UndoableCommand::mergeWith(const ICommand::SPtr&)
{
    return false;
}

ICommandGroup::~ICommandGroup() = default;

UndoableCommandGroup::UndoableCommandGroup(const QString& name) : m_name(name) {}

QString UndoableCommandGroup::name() const
{
    return m_name;
}

QString NotUndoableCommandGroup::name() const
{
    return QString();
}

BeginGroupCommand::BeginGroupCommand(const ICommandGroupSPtr& group) : m_group(group) {}

bool BeginGroupCommand::execute()
{
    return true;
}

QString BeginGroupCommand::name() const
{
    const QString base = QStringLiteral("BeginGroupCommand");
    if (!m_group)
        return base;
    return base + QStringLiteral(" (") + m_group->name() + QLatin1Char(')');
}

bool EndGroupCommand::execute()
{
    return true;
}

QString EndGroupCommand::name() const
{
    return QStringLiteral("EndGroupCommand");
}

} // namespace Tev::Core
