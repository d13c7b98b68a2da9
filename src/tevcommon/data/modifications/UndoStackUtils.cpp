/*
 * Pairs beginMacro() with endMacro() through the lifetime of an object, and runs commands with or
 * without a stack.
 */
#include "data/modifications/UndoStackUtils.h"

#include <QUndoStack>

namespace Tev::QtUtils {

ScopedUndoMacro::ScopedUndoMacro(QSharedPointer<QUndoStack> stack, const QString& text)
    : m_stack(std::move(stack))
{
    if (m_stack)
        m_stack->beginMacro(text);
}

ScopedUndoMacro::ScopedUndoMacro(ScopedUndoMacro&& other) noexcept
    : m_stack(std::move(other.m_stack))
{
    // Only one of the two objects may hold the stack, or the macro would be ended twice.
    other.m_stack.reset();
}

ScopedUndoMacro& ScopedUndoMacro::operator=(ScopedUndoMacro&& other) noexcept
{
    if (this != &other) {
        // The macro held so far is closed before the other is taken over.
        end();
        m_stack = std::move(other.m_stack);
        other.m_stack.reset();
    }
    return *this;
}

ScopedUndoMacro::~ScopedUndoMacro()
{
    end();
}

void ScopedUndoMacro::end()
{
    if (m_stack)
        m_stack->endMacro();
    m_stack.reset();
}

void pushOrRedo(QUndoCommand* command, const QSharedPointer<QUndoStack>& stack)
{
    if (!command)
        return;
    // QUndoStack::push() calls redo() itself, so the command runs once on either path. The stack
    // may delete a command that it merges, so callers must not use the pointer after pushing.
    if (stack)
        stack->push(command);
    else
        command->redo();
}

} // namespace Tev::QtUtils
