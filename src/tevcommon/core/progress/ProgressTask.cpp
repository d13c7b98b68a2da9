#include "core/progress/ProgressTask.h"

#include "core/components/ComponentsTable.h"
#include "core/progress/ProgressHandler.h"

#include <algorithm>

namespace Tev::Core {

ProgressTask::ProgressTask(int minimum, int maximum) : m_minimum(minimum), m_maximum(maximum) {}

void ProgressTask::setProgress(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit progressChanged(m_value);
}

void ProgressTask::setMessage(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged(m_message);
}

void ProgressTask::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    emit rangeChanged(minimum, maximum);
    if (m_value < m_minimum || m_value > m_maximum) {
        m_value = m_minimum;
        emit progressChanged(m_value);
    }
}

void ProgressTask::increment(int step)
{
    const qint64 next = std::min<qint64>(qint64(m_value) + step, m_maximum);
    setProgress(static_cast<int>(next));
}

ProgressCB::~ProgressCB() = default;

ScopedProgressTask::ScopedProgressTask(const QString& message) : m_task(0, 100)
{
    m_task.setMessage(message);
    if (QSharedPointer<ProgressHandler> handler = firstComponent<ProgressHandler>())
        handler->addTask(&m_task);
}

ScopedProgressTask::~ScopedProgressTask()
{
    QSharedPointer<ProgressHandler> handler = firstComponent<ProgressHandler>();
    if (handler && handler->hasTask(&m_task))
        handler->removeTask(&m_task);
}

void ScopedProgressTask::setProgress(float fraction)
{
    m_task.setProgress(static_cast<int>(fraction * 100.0f));
}

} // namespace Tev::Core
