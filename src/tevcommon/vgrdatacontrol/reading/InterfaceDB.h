// The registry of the importers, version readers and updaters that opening a
// package needs; each piece of package work creates its own and uses it from
// one thread.
#pragma once

#include "core/components/ComponentsTable.h"

#include <memory>

namespace Tev::VGRDataControl {

class InterfaceDB : public Tev::Core::ComponentsTable {
public:
    ~InterfaceDB() override;

    static std::unique_ptr<InterfaceDB> create();

private:
    InterfaceDB();
};

} // namespace Tev::VGRDataControl
