// Tells a user interface which progress tasks exist; found in the component
// registry. Does not own the tasks and takes no lock.
#pragma once

#include "core/progress/ProgressTask.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace Tev::Core {

class ProgressHandler : public QObject {
    Q_OBJECT
public:
    explicit ProgressHandler(QObject* parent = nullptr);

    void addTask(ProgressTask* task);
    void removeTask(ProgressTask* task);
    bool hasTask(ProgressTask* task) const;
    ProgressTask* currentTask() const;

signals:
    void taskAdded(QPointer<Tev::Core::ProgressTask> task);
    void taskRemoved(QPointer<Tev::Core::ProgressTask> task);

private:
    QList<ProgressTask*> m_tasks;
};

} // namespace Tev::Core

Q_DECLARE_METATYPE(QPointer<Tev::Core::ProgressTask>)
