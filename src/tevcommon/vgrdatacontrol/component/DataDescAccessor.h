// The one owner of the static descriptions of atomic filters, function
// nodes and the shared parameter groups, built once per process. The first
// instance() call builds it (thread-safe); afterwards the descriptions are
// only read, apart from the listing selector. Once the data services shut
// it down, instance() answers null and callers do without.
#pragma once

#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"
#include "vgrdata/library/ParametersSet.h"
#include "vgrdata/library/Singleton.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

class DataDescAccessor : public Tev::Core::Singleton<DataDescAccessor> {
public:
    // Filters whose flags hold this bit are listed only when all filters are.
    static constexpr uint32_t kListedOnlyWithAll = 0x200000;

    static DataDescAccessor* instance();
    // The shutdown of the data services: releases the descriptions and the
    // accessor for good; instance() answers null from then on.
    static void release();

    ~DataDescAccessor() override;

    // Null after reset.
    Tev::VGRData::Desc::Filters* filters() const { return m_filters.get(); }
    Tev::VGRData::Desc::Functions* functions() const { return m_functions.get(); }
    const Tev::VGRData::Desc::ParametersSetSPtr& commonParameters() const { return m_commonParameters; }
    const Tev::VGRData::Desc::ParametersSetSPtr& imageInputParameters() const { return m_imageInputParameters; }

    // Every filter, or those without kListedOnlyWithAll (the default), in
    // registration order.
    std::vector<Tev::VGRData::Desc::FilterSPtr> activeFilterTable() const;
    void setListAllFilters(bool listAll) { m_listAllFilters = listAll; }
    bool listAllFilters() const { return m_listAllFilters; }

    // Descriptions still held elsewhere stay valid.
    void reset();

private:
    DataDescAccessor();

    std::shared_ptr<Tev::VGRData::Desc::Filters> m_filters;
    std::shared_ptr<Tev::VGRData::Desc::Functions> m_functions;
    Tev::VGRData::Desc::ParametersSetSPtr m_commonParameters;
    Tev::VGRData::Desc::ParametersSetSPtr m_imageInputParameters;
    std::atomic<bool> m_listAllFilters{false};
};

// Lookups through the accessor; empty once it was released.
Tev::VGRData::Desc::FilterSPtr filterByType(int32_t typeNumber);
Tev::VGRData::Desc::FilterSPtr filterByIdentifier(const QString& identifier);
Tev::VGRData::Desc::FunctionSPtr functionByType(int32_t typeNumber);
Tev::VGRData::Desc::FunctionSPtr functionByIdentifier(const QString& identifier);

} // namespace Tev::VGRDataControl
