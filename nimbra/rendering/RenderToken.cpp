#include "nimbra/rendering/RenderToken.h"

#include "nimbra/rendering/RenderResult.h"

namespace Nimbra {

namespace Details {

RenderToken::~RenderToken()
{
    destroyObject(m_result.exchange(nullptr));
}

void RenderToken::store(RenderResultBase* result)
{
    RenderResultBase* older = m_result.exchange(result);
    m_filled.store(true);
    destroyObject(older);
}

bool RenderToken::canDropQueueEntry()
{
    // Every answer of true counts one queue entry off, whatever the reason:
    // a requeue adds a holder for the entry it appends, so an entry dropped
    // uncounted would later let the only remaining entry go as a "duplicate".
    std::uint64_t holders = m_holders.load();
    for (;;) {
        const bool awaited = !m_filled.load() || m_result.load();
        if (awaited && holders < 2 && m_live != 0)
            return false;
        if (holders == 0)
            return true;
        if (m_holders.compare_exchange_weak(holders, holders - 1))
            return true;
    }
}

RenderResultBase* RenderToken::take()
{
    if (m_live == 0 || !m_result.load())
        return nullptr;
    return m_result.exchange(nullptr);
}

bool RenderToken::dropResultOfEngine(std::uint32_t engineUid)
{
    RenderResultBase* current = m_result.load();
    const auto* image = dynamic_cast<const RenderResultImage*>(current);
    if (!image || image->engineUid() != engineUid)
        return false;
    if (!m_result.compare_exchange_strong(current, nullptr))
        return false;
    destroyObject(current);
    return true;
}

void RenderToken::dropLive()
{
    std::uint64_t live = m_live.load();
    while (live > 0 && !m_live.compare_exchange_weak(live, live - 1)) {
    }
}

RenderTokenSPtr makeRenderToken()
{
    return std::allocate_shared<RenderToken>(aligned_allocator<RenderToken>());
}

} // namespace Details

} // namespace Nimbra
