// The library of the 86 function-graph node kinds, in catalogue order, with
// lookups by identifier and by type number. Built once; read-only and
// lock-free afterwards.
#pragma once

#include "vgrdata/library/Function.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace Tev::VGRData::Desc {

class Functions {
public:
    // Builds every kind in catalogue order.
    Functions();
    Functions(const Functions&) = delete;
    Functions& operator=(const Functions&) = delete;

    // Both indexes keep the first description added under a key; the list
    // keeps every description.
    void add(FunctionSPtr function);

    // Empty pointers for unknown keys; identifiers are compared exactly.
    FunctionSPtr findByIdentifier(const QString& identifier) const;
    FunctionSPtr findByType(uint32_t type) const;

    const std::vector<FunctionSPtr>& entries() const { return m_entries; }
    std::vector<FunctionSPtr>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<FunctionSPtr>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<FunctionSPtr> m_entries;
    QHash<QString, FunctionSPtr> m_byIdentifier;
    QHash<uint32_t, FunctionSPtr> m_byType;
};

} // namespace Tev::VGRData::Desc
