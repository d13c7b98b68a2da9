/*
 * Builds the description accessor on first use, publishes it through an atomic pointer and takes
 * it down again, and answers filter and function lookups through it. Creation and release share
 * one once flag, so a release that comes first prevents an accessor from ever being built. The
 * free lookup functions test both the accessor and its table before searching.
 */
#include "vgrdatacontrol/component/DataDescAccessor.h"

#include <mutex>

namespace Tev::VGRDataControl {

namespace {

std::once_flag g_created;
std::atomic<DataDescAccessor*> g_instance{nullptr};

} // namespace

DataDescAccessor* DataDescAccessor::instance()
{
    // Threads that arrive during the construction wait in call_once, so the load below sees the
    // finished accessor.
    std::call_once(g_created, [] { g_instance.store(new DataDescAccessor); });
    return g_instance.load();
}

void DataDescAccessor::release()
{
    // Marks the accessor as made, so a later instance() cannot build it again.
    std::call_once(g_created, [] {});
    DataDescAccessor* accessor = g_instance.load();
    // Null when nothing was ever built or an earlier call already released it, which makes a
    // repeated call harmless.
    if (!accessor)
        return;
    // Descriptions whose destructors look the accessor up still find it,
    // already emptied; only then does it go.
    accessor->reset();
    g_instance.store(nullptr);
    delete accessor;
}

DataDescAccessor::DataDescAccessor()
    : m_filters(std::make_shared<Tev::VGRData::Desc::Filters>()),
      m_functions(std::make_shared<Tev::VGRData::Desc::Functions>()),
      m_commonParameters(Tev::VGRData::Desc::commonParametersSet()),
      m_imageInputParameters(Tev::VGRData::Desc::inputParametersSet())
{
}

DataDescAccessor::~DataDescAccessor() = default;

std::vector<Tev::VGRData::Desc::FilterSPtr> DataDescAccessor::activeFilterTable() const
{
    std::vector<Tev::VGRData::Desc::FilterSPtr> table;
    if (!m_filters)
        return table;
    // The selector is read once, so a change made during the loop cannot give a half-filtered
    // list.
    const bool all = m_listAllFilters;
    for (const auto& filter : m_filters->inRegistrationOrder()) {
        // With the selector off, flags 0x200001 leave a filter out and flags 0x1 keep it; with it
        // on, both are listed.
        if (all || !(filter->filterFlags() & kListedOnlyWithAll))
            table.push_back(filter);
    }
    return table;
}

void DataDescAccessor::reset()
{
    m_filters.reset();
    m_functions.reset();
    m_commonParameters.reset();
    m_imageInputParameters.reset();
}

Tev::VGRData::Desc::FilterSPtr filterByType(int32_t typeNumber)
{
    const DataDescAccessor* accessor = DataDescAccessor::instance();
    return accessor && accessor->filters() ? accessor->filters()->findByType(typeNumber) : nullptr;
}

Tev::VGRData::Desc::FilterSPtr filterByIdentifier(const QString& identifier)
{
    const DataDescAccessor* accessor = DataDescAccessor::instance();
    return accessor && accessor->filters() ? accessor->filters()->findByIdentifier(identifier) : nullptr;
}

Tev::VGRData::Desc::FunctionSPtr functionByType(int32_t typeNumber)
{
    const DataDescAccessor* accessor = DataDescAccessor::instance();
    return accessor && accessor->functions() ? accessor->functions()->findByType(typeNumber) : nullptr;
}

Tev::VGRData::Desc::FunctionSPtr functionByIdentifier(const QString& identifier)
{
    const DataDescAccessor* accessor = DataDescAccessor::instance();
    return accessor && accessor->functions() ? accessor->functions()->findByIdentifier(identifier) : nullptr;
}

} // namespace Tev::VGRDataControl
