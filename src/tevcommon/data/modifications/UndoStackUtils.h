// Conveniences for code that may or may not have an undo stack: a scoped
// macro, and pushing a command or simply running it.
#pragma once

#include <QSharedPointer>
#include <QString>

class QUndoCommand;
class QUndoStack;

namespace Tev::QtUtils {

class ScopedUndoMacro {
public:
    ScopedUndoMacro(QSharedPointer<QUndoStack> stack, const QString& text);
    ScopedUndoMacro(ScopedUndoMacro&& other) noexcept;
    ScopedUndoMacro& operator=(ScopedUndoMacro&& other) noexcept;
    ScopedUndoMacro(const ScopedUndoMacro&) = delete;
    ScopedUndoMacro& operator=(const ScopedUndoMacro&) = delete;
    ~ScopedUndoMacro();

private:
    void end();

    QSharedPointer<QUndoStack> m_stack;
};

// With a stack, the stack takes the command; without one, the command runs
// once and stays with the caller.
void pushOrRedo(QUndoCommand* command, const QSharedPointer<QUndoStack>& stack);

} // namespace Tev::QtUtils
