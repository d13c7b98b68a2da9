#include "core/async/FutureChain.h"

#include "core/BaseLogger.h"
#include "core/Exception.h"

namespace Tev::Async::Private {

Tev::CrucBase::AsyncEventDispatcher_& requireDispatcher()
{
    Tev::CrucBase::AsyncEventDispatcher_* current = dispatcher();
    if (!current)
        Tev::Exception::throwInternalException<0>(Tev::CrucBase::baseLogger(), "Base",
                                                  "Tev::Async: no asynchronous event dispatcher is set");
    return *current;
}

void runStep(Tev::CrucBase::AsyncEventDispatcher_& dispatcher, const std::function<void()>& step)
{
    try {
        if (step)
            step();
    } catch (const std::exception& e) {
        logStepFailure("watchFuture", QString::fromLocal8Bit(e.what()));
    } catch (...) {
        logStepFailure("watchFuture", QStringLiteral("unknown exception"));
    }
    // Counted once it has run, so that a wait for quiet chains that saw the
    // count before the step's end sees it change.
    dispatcher.countStep();
}

void logStepFailure(const char* where, const QString& what)
{
    Tev::Core::Log::error(QStringLiteral("Base"),
                          QStringLiteral("Tev::Async::Private::%1(): step failed: %2").arg(QLatin1String(where), what));
}

} // namespace Tev::Async::Private
