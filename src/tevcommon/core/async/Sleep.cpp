#include "core/async/Sleep.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

namespace Tev::Core {

void sleepMilliseconds(int milliseconds)
{
    QMutex mutex;
    QWaitCondition condition;
    QMutexLocker locker(&mutex);
    // Nothing wakes this condition; the loop guards against early returns.
    const QDeadlineTimer deadline(milliseconds > 0 ? milliseconds : 0);
    while (!deadline.hasExpired())
        condition.wait(&mutex, deadline);
}

} // namespace Tev::Core
