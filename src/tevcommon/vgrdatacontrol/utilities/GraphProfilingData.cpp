/*
 * Stores profiling values by id and derives their total, minimum and maximum lazily. A write just
 * marks the cached figures stale, and the next call for one of the three recomputes them all in
 * one pass. Bulk writes and clearing also signal, while setting or adding a single value does not.
 */
#include "vgrdatacontrol/utilities/GraphProfilingData.h"

#include <algorithm>

namespace Tev::VGRDataControl {

void GraphProfilingData::setValue(quint32 id, float value)
{
    m_values.insert(id, value);
    m_stale = true;
}

void GraphProfilingData::addValue(quint32 id, float value)
{
    // An absent id is first inserted as 0, so adding 1.5 to it stores 1.5.
    m_values[id] += value;
    // The cached statistics no longer hold either.
    m_stale = true;
}

void GraphProfilingData::setValues(const QHash<quint32, float>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_values.insert(it.key(), it.value());
    // Marked before the signal, so that a slot asking for the total already gets the new one.
    m_stale = true;
    emit profilingDataChanged();
}

void GraphProfilingData::clear()
{
    m_values.clear();
    m_stale = true;
    emit profilingDataChanged();
}

float GraphProfilingData::total()
{
    recompute();
    return m_total;
}

float GraphProfilingData::minimum()
{
    recompute();
    return m_minimum;
}

float GraphProfilingData::maximum()
{
    recompute();
    return m_maximum;
}

void GraphProfilingData::recompute()
{
    if (!m_stale)
        return;
    m_total = 0.0f;
    m_minimum = 0.0f;
    m_maximum = 0.0f;
    bool first = true;
    for (const float value : std::as_const(m_values)) {
        m_total += value;
        // Starting from the first value keeps a set of positive values from
        // reporting a minimum of 0.
        m_minimum = first ? value : std::min(m_minimum, value);
        // The maximum needs the same start: the values -3 and -1 give -1, not 0.
        m_maximum = first ? value : std::max(m_maximum, value);
        first = false;
    }
    m_stale = false;
}

} // namespace Tev::VGRDataControl
