#include "core/progress/ProgressHandler.h"

#include <QMetaType>

namespace Tev::Core {

ProgressHandler::ProgressHandler(QObject* parent) : QObject(parent)
{
    // Once per process: queued signals and QML read the tracking pointer as a QObject.
    static const bool registered = [] {
        qRegisterMetaType<QPointer<Tev::Core::ProgressTask>>("QPointer<Tev::Core::ProgressTask>");
        return QMetaType::registerConverter<QPointer<ProgressTask>, QObject*>(
            [](const QPointer<ProgressTask>& task) -> QObject* { return task.data(); });
    }();
    Q_UNUSED(registered)
}

void ProgressHandler::addTask(ProgressTask* task)
{
    if (!task)
        return;
    m_tasks.append(task);
    emit taskAdded(QPointer<ProgressTask>(task));
}

void ProgressHandler::removeTask(ProgressTask* task)
{
    const int index = m_tasks.indexOf(task);
    if (index < 0)
        return;
    m_tasks.removeAt(index);
    emit taskRemoved(QPointer<ProgressTask>(task));
}

bool ProgressHandler::hasTask(ProgressTask* task) const
{
    return m_tasks.contains(task);
}

ProgressTask* ProgressHandler::currentTask() const
{
    return m_tasks.isEmpty() ? nullptr : m_tasks.last();
}

} // namespace Tev::Core
