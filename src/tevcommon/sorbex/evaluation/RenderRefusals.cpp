/*
 * Emits each refusal once, keyed by its cause and not by its message. Constructing an object
 * registers it in an atomic pointer, which tellLater reads to queue a tell() on the object's own
 * thread.
 */
#include "sorbex/evaluation/RenderRefusals.h"

#include "sorbex/SorbexLogger.h"

#include <QPointer>

#include <atomic>

namespace Tev::Sorbex {

namespace {

std::atomic<RenderRefusals*>& processRefusals()
{
    static std::atomic<RenderRefusals*> current{nullptr};
    return current;
}

} // namespace

RenderRefusals::RenderRefusals(QObject* parent)
    : QObject(parent)
{
    processRefusals().store(this);
}

RenderRefusals::~RenderRefusals()
{
    RenderRefusals* self = this;
    // Clears the pointer only while it still names this object, so destroying an older one leaves
    // a newer one registered. A failed exchange writes to its first argument, hence the local
    // copy.
    processRefusals().compare_exchange_strong(self, nullptr);
}

RenderRefusals* RenderRefusals::instance()
{
    return processRefusals().load();
}

void RenderRefusals::tell(const QString& cause, const QString& message)
{
    // A refused material is rendered again and again (its thumbnail, each
    // view, each change): the user hears of it once.
    if (m_told.contains(cause))
        return;
    m_told.insert(cause);
    sorbexLogger().warning("RenderRefusals") << "tell(): " << message;
    emit refused(message);
}

void RenderRefusals::tellLater(const QString& cause, const QString& message)
{
    const QPointer<RenderRefusals> refusals(instance());
    if (!refusals)
        return;
    QMetaObject::invokeMethod(
        refusals.data(), [refusals, cause, message] {
            if (refusals)
                refusals->tell(cause, message);
        },
        Qt::QueuedConnection);
}

} // namespace Tev::Sorbex
