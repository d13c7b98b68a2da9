// The process-wide ordered list of output component-set names ("RGBA", "RGB",
// "R", "G", "B", "A"); main thread only.
#pragma once

#include "vgrdata/library/Singleton.h"

#include <QStringList>

namespace Tev::VGRData::Desc {

class OutputComponents : public Tev::Core::Singleton<OutputComponents> {
public:
    // Created on first use; lives until release().
    static OutputComponents* instance();
    // Deletes the instance; called by the services' shutdown hook.
    static void release();

    const QStringList& entries() const { return m_entries; }

private:
    OutputComponents();

    QStringList m_entries;
};

} // namespace Tev::VGRData::Desc
