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

void logStepFailure(const char* where, const QString& what)
{
    Tev::Core::Log::error(QStringLiteral("Base"),
                          QStringLiteral("Tev::Async::Private::%1(): step failed: %2").arg(QLatin1String(where), what));
}

} // namespace Tev::Async::Private
