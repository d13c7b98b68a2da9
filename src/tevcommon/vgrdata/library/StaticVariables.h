// The process-wide list of variables that function graphs read without
// declaring them, with a name index; main thread only.
#pragma once

#include "vgrdata/library/Singleton.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace Tev::VGRData::Desc {

class StaticVariables : public Tev::Core::Singleton<StaticVariables> {
public:
    // Bits of contextMask: where a variable is offered.
    enum Context : uint32_t {
        EveryFunctionGraph = 1,
        FxMapGraph = 2,
        PixelProcessorFunction = 4,
        NeverOffered = 8
    };

    struct Entry {
        QString name;
        uint32_t type = 0;
        uint32_t contextMask = 0;
        int32_t engineNumber = 0;
    };

    // Created on first use; lives until release().
    static StaticVariables* instance();
    // Deletes the instance; called by the services' shutdown hook.
    static void release();

    const std::vector<Entry>& entries() const { return m_entries; }
    // Position of the named variable, -1 when there is none.
    int indexOf(const QString& name) const { return m_nameIndex.value(name, -1); }

private:
    StaticVariables();

    std::vector<Entry> m_entries;
    QHash<QString, int> m_nameIndex;
};

} // namespace Tev::VGRData::Desc
