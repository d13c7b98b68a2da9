// Progress of an export that adds one step after the operation it waits for:
// a watcher, living in the calling thread, follows the inner future (range
// maximum plus one, same value) until the outer step drops it.
#pragma once

#include "core/async/FutureChain.h"

#include <QFuture>
#include <QFutureWatcher>

#include <memory>

namespace Tev::MaterialUtils {

// The watcher is deleted in its own thread whoever drops the last handle.
template <class T, class R>
std::shared_ptr<QObject> forwardProgress(const QFuture<T>& inner, const Tev::Async::FutureControllerSPtr<R>& outer)
{
    auto* watcher = new QFutureWatcher<T>();
    const std::weak_ptr<Tev::Async::FutureController<R>> target = outer;
    QObject::connect(watcher, &QFutureWatcherBase::progressRangeChanged, watcher, [target](int minimum, int maximum) {
        if (const auto controller = target.lock())
            controller->setProgressRange(minimum, maximum + 1);
    });
    QObject::connect(watcher, &QFutureWatcherBase::progressValueChanged, watcher, [target](int value) {
        if (const auto controller = target.lock())
            controller->setProgressValue(value);
    });
    watcher->setFuture(inner);
    return std::shared_ptr<QObject>(watcher, [](QObject* object) { object->deleteLater(); });
}

// The outer step is done: its range and value follow the inner future's last
// ones, one step further.
template <class T, class R>
void finishForwardedStep(const QFuture<T>& inner, Tev::Async::FutureController<R>& outer)
{
    outer.setProgressRange(inner.progressMinimum(), inner.progressMaximum() + 1);
    outer.setProgressValue(inner.progressValue() + 1);
}

} // namespace Tev::MaterialUtils
