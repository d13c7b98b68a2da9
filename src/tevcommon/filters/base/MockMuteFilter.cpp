/*
 * Answers every evaluation with an empty result and exposes a default-constructed description, so
 * callers need no null check.
 */
#include "filters/base/MockMuteFilter.h"

namespace Tev::Filters {

MockMuteFilter::MockMuteFilter() = default;

MockMuteFilter::~MockMuteFilter() = default;

const Tev::RenderableBase::RenderableIODesc& MockMuteFilter::getIODesc() const
{
    return m_ioDesc;
}

Tev::RenderableBase::Results MockMuteFilter::compute(const Tev::RenderableBase::Results&)
{
    return {};
}

} // namespace Tev::Filters
