// Continuations of the layer stack's render chains whose step answers with a
// future of its own: the chained future follows that inner future to its end
// (its results, or canceled), so a chain of steps ends only when its last
// step has.
#pragma once

#include "core/async/FutureChain.h"

#include <QFuture>
#include <QString>

#include <utility>

namespace Tev::MetaCompositing::Evaluation {

// The future that ends like the future which `outer` delivers; canceled when
// `outer` is.
template <class T>
QFuture<T> flattenFuture(const QFuture<QFuture<T>>& outer, const QString& name)
{
    Tev::Async::FutureControllerSPtr<T> controller = Tev::Async::createFutureController<T>(name);
    QFuture<T> result = controller->future();
    Tev::Async::Private::watchFuture<QFuture<T>>(
        outer,
        [controller, outer] {
            if (outer.resultCount() < 1) {
                controller->cancelAndFinish();
                return;
            }
            const QFuture<T> inner = outer.result();
            Tev::Async::Private::watchFuture<T>(
                inner, [controller, inner] { controller->complete(inner); },
                [controller] { controller->cancelAndFinish(); });
        },
        [controller] { controller->cancelAndFinish(); });
    return result;
}

// chainInThreadPool for a step that returns a QFuture<R>.
template <class R, class S, class Step>
QFuture<R> chainFutureInThreadPool(const QFuture<S>& source, Step step, const QString& name)
{
    return flattenFuture<R>(Tev::Async::Private::chainInThreadPool<QFuture<R>, S>(source, std::move(step)), name);
}

} // namespace Tev::MetaCompositing::Evaluation
