#include "vgrdatacontrol/InterfaceDB.h"

#include "vgrdatacontrol/CookedImporters.h"
#include "vgrdatacontrol/VGRImporter.h"
#include "vgrdatacontrol/VersionReaders.h"

namespace Tev::VGRDataControl {

InterfaceDB::InterfaceDB()
{
    // The order is the lookup order of every typed view.
    addObject(new VGRImporter);
    addObject(new VGRARImporter);
    addObject(new VGRASMImporter);
    addObject(new VGRDataFormatVersionReader);
    addObject(new VGRARDataFormatVersionReader);
    addObject(new VGRASMDataFormatVersionReader);
    addObject(new VGRUpdaterVersionReader);
}

InterfaceDB::~InterfaceDB()
{
    // A typed view shares the object list; emptying it here makes views that
    // outlive the database expire instead of keeping the objects alive.
    clear(nullptr);
}

std::unique_ptr<InterfaceDB> InterfaceDB::create()
{
    return std::unique_ptr<InterfaceDB>(new InterfaceDB);
}

} // namespace Tev::VGRDataControl
