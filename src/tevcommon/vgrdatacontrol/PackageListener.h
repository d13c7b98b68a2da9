// A deaf listener that a package carries for the searches over package
// content: its state word starts with bit 0 set, and a search that honours
// packages leaves out a package whose bit 0 is clear. Owned by the package;
// main thread only.
#pragma once

#include "data/Listener.h"
#include "vgrdata/content/Package.h"

#include <QtGlobal>

namespace Tev::VGRDataControl {

class PackageListener : public Tev::Data::ListenerDeaf {
public:
    enum StateBit : quint32 { Searchable = 0x1 };

    // The package's listener, attached on first use.
    static PackageListener* getOrCreate(Tev::VGRData::Content::Package& package);

    quint32 state() const { return m_state; }
    void setState(quint32 state) { m_state = state; }
    bool isSearchable() const { return (m_state & Searchable) != 0; }

private:
    PackageListener() = default;
    quint32 m_state = Searchable;
};

} // namespace Tev::VGRDataControl
