// Deleter for QObjects handed out in a std::unique_ptr: deletes at once in the
// object's own thread and through the event loop of its thread otherwise.
#pragma once

#include <QObject>
#include <QThread>

namespace Tev {

struct QObjectDeleteLater {
    void operator()(QObject* object) const
    {
        if (!object)
            return;
        if (object->thread() == QThread::currentThread())
            delete object;
        else
            object->deleteLater();
    }
};

} // namespace Tev
