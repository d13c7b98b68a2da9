// Chains of Qt futures: run a step on the main thread or in the dispatcher's
// pool once a future finishes, ready-made futures and fixed-value
// continuations. Watchers run on the dispatcher's thread; release of a
// controller may happen on any thread.
#pragma once

#include "core/async/AsyncEventDispatcher.h"
#include "core/logging/Log.h"

#include <QCoreApplication>
#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace Tev::Async {

// Producer side of a chained future. Lives until its last handle (the
// shared_ptr) and every pending watcher are gone; a future still unfinished
// when the last of them goes ends canceled.
template <class T>
class FutureController : public QObject, public QFutureInterface<T> {
public:
    explicit FutureController(const QString& name)
    {
        setObjectName(name);
        this->reportStarted();
    }
    ~FutureController() override
    {
        if (!this->isFinished()) {
            this->reportCanceled();
            this->reportFinished();
        }
    }

    void complete(const QFuture<T>& source)
    {
        if (this->isFinished())
            return;
        if constexpr (!std::is_void_v<T>) {
            const int count = source.resultCount();
            if (count >= 2) {
                for (int i = 0; i < count; ++i)
                    this->reportResult(source.resultAt(i), i);
            } else if (count == 1) {
                this->reportResult(source.result());
            }
        }
        this->reportFinished();
    }

    void cancelAndFinish()
    {
        if (this->isFinished())
            return;
        this->reportCanceled();
        this->reportFinished();
    }

    void addPending() { ++m_pendingCount; }

    void release()
    {
        const int before = m_pendingCount.fetch_sub(1);
        if (before <= 1 && !this->isFinished()) {
            this->reportCanceled();
            this->reportFinished();
        }
        // The initial count belongs to the handles, so it reaches zero once,
        // after the handles and every pending watcher are gone.
        if (before == 1 && !m_handleAlive.load())
            delete this;
    }

    // The deleter of the owning shared_ptr.
    void releaseHandle()
    {
        m_handleAlive.store(false);
        release();
    }

private:
    std::atomic<int> m_pendingCount{1};
    std::atomic<bool> m_handleAlive{true};
};

template <class T>
using FutureControllerSPtr = std::shared_ptr<FutureController<T>>;

template <class T>
FutureControllerSPtr<T> createFutureController(const QString& name)
{
    return FutureControllerSPtr<T>(new FutureController<T>(name),
                                   [](FutureController<T>* controller) { controller->releaseHandle(); });
}

namespace Private {

template <class T>
QString typeName()
{
    return QString::fromLatin1(typeid(T).name());
}

// The dispatcher that watchers move to; chaining without one is a start-up error.
Tev::CrucBase::AsyncEventDispatcher_& requireDispatcher();

void logStepFailure(const char* where, const QString& what);

// Runs a watcher's callback on the dispatch thread: nothing it throws may
// leave the event loop, which would end the program.
void runStep(Tev::CrucBase::AsyncEventDispatcher_& dispatcher, const std::function<void()>& step);

template <class T>
void watchFuture(const QFuture<T>& future, std::function<void()> finished, std::function<void()> canceled)
{
    Tev::CrucBase::AsyncEventDispatcher_& dispatcher = requireDispatcher();
    auto* watcher = new QFutureWatcher<T>();
    watcher->moveToThread(dispatcher.dispatchThread());
    QObject::connect(watcher, &QFutureWatcherBase::canceled, &dispatcher,
                     [&dispatcher, canceled = std::move(canceled)] { runStep(dispatcher, canceled); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, &dispatcher,
                     [&dispatcher, watcher, finished = std::move(finished)]() mutable {
                         runStep(dispatcher, watcher->isCanceled() ? std::function<void()>() : finished);
                         // Drops the callbacks, and with them the handles they hold.
                         watcher->disconnect();
                         watcher->deleteLater();
                     });
    watcher->setFuture(future);
}

template <class T>
QFuture<void> chainOnMainThread(const QFuture<T>& source, std::function<void()> step)
{
    FutureControllerSPtr<void> controller =
        createFutureController<void>(QStringLiteral("Tev::Async::Private::chainOnMainThread"));
    QFuture<void> result = controller->future();
    watchFuture<T>(
        source,
        [controller, step = std::move(step)] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [controller, step] {
                    try {
                        if (step)
                            step();
                    } catch (const std::exception& e) {
                        // Nothing may leave the event loop; the chain ends canceled.
                        logStepFailure("chainOnMainThread", QString::fromLocal8Bit(e.what()));
                        controller->cancelAndFinish();
                        return;
                    }
                    if (!controller->isFinished())
                        controller->reportFinished();
                },
                Qt::QueuedConnection);
        },
        [controller] { controller->cancelAndFinish(); });
    return result;
}

template <class R, class S, class Step>
QFuture<R> chainInThreadPool(const QFuture<S>& source, Step step)
{
    FutureControllerSPtr<R> controller =
        createFutureController<R>(QStringLiteral("Tev::Async::Private::chainInThreadPool"));
    QFuture<R> result = controller->future();
    watchFuture<S>(
        source,
        [controller, source, step] {
            QThreadPool* pool = nullptr;
            try {
                pool = requireDispatcher().threadPool();
            } catch (const std::exception& e) {
                logStepFailure("chainInThreadPool", QString::fromLocal8Bit(e.what()));
                controller->cancelAndFinish();
                return;
            }
            QFuture<R> task;
            if constexpr (std::is_void_v<S>)
                task = QtConcurrent::run(pool, step);
            else
                task = QtConcurrent::run(pool, [step, value = source.result()] { return step(value); });
            // The pool watcher holds the controller by count, not by handle:
            // the controller lives until the pool step has been handled.
            FutureController<R>* raw = controller.get();
            raw->addPending();
            watchFuture<R>(
                task,
                [raw, task] {
                    raw->complete(task);
                    raw->release();
                },
                [raw] {
                    raw->cancelAndFinish();
                    raw->release();
                });
        },
        [controller] { controller->cancelAndFinish(); });
    return result;
}

} // namespace Private

template <class T>
QFuture<T> completedFuture(const T& value)
{
    FutureControllerSPtr<T> controller = createFutureController<T>(
        QStringLiteral("%1<%2>").arg(QStringLiteral("Tev::Async::completedFuture"), Private::typeName<T>()));
    controller->reportResult(value);
    controller->reportFinished();
    return controller->future();
}

template <class T, class S>
QFuture<T> thenReturnValue(const QFuture<S>& future, const T& value)
{
    FutureControllerSPtr<T> controller = createFutureController<T>(
        QStringLiteral("%1(%2)").arg(QStringLiteral("Tev::Async::thenReturnValue"), Private::typeName<T>()));
    QFuture<T> result = controller->future();
    Private::watchFuture<S>(
        future,
        [controller, value] {
            controller->reportResult(value);
            controller->reportFinished();
        },
        {});
    return result;
}

} // namespace Tev::Async
