/*
 * Fills one database with the importers, the version readers and the chain of format updaters.
 * Lookups by type see the objects in the order they were added, so that order is part of the
 * behaviour. Importers and readers come first, each set in the sequence VGR, VGRAR, VGRASM, and
 * the updaters follow by ascending build number.
 */
#include "vgrdatacontrol/InterfaceDB.h"

#include "vgrdatacontrol/CookedImporters.h"
#include "vgrdatacontrol/FormatUpdaters2017.h"
#include "vgrdatacontrol/FormatUpdaters2019.h"
#include "vgrdatacontrol/PackageUpdater20173.h"
#include "vgrdatacontrol/VGRImporter.h"
#include "vgrdatacontrol/VGRFormatUpdater20174.h"
#include "vgrdatacontrol/VGRFormatUpdater20175.h"
#include "vgrdatacontrol/VGRFormatUpdater20176.h"
#include "vgrdatacontrol/VGRFormatUpdater201803.h"
#include "vgrdatacontrol/VGRFormatUpdater201804.h"
#include "vgrdatacontrol/VGRFormatUpdater201805MDL14FresnelLayer.h"
#include "vgrdatacontrol/VGRFormatUpdater201806MDL14AnnoUsage.h"
#include "vgrdatacontrol/VGRFormatUpdater201903.h"
#include "vgrdatacontrol/VGRFormatUpdater201904.h"
#include "vgrdatacontrol/VersionReaders.h"

namespace Tev::VGRDataControl {

namespace {

// The updaters share the prefix 1.1.0 and differ only in the build. Builds are plain numbers, so
// 20179 sorts before 201710, which sorts before 201801, and the chain stays ascending when the
// month part grows to two digits.
Version updaterVersion(unsigned int build)
{
    return Version{1, 1, 0, build};
}

} // namespace

// Each object is handed over at once as a raw pointer and not kept here. A new updater belongs at
// the place its build number gives it; appended elsewhere, it would be met out of sequence.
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

    // The updater chain, oldest first; each constructor adds its own flags.
    addObject(new PackageUpdater20173(updaterVersion(20173), 0));
    // The zero is the starting flag set, to which the updater's own constructor adds.
    addObject(new VGRFormatUpdater20174(updaterVersion(20174), 0));
    addObject(new VGRFormatUpdater20175(updaterVersion(20175), 0));
    addObject(new VGRFormatUpdater20176(updaterVersion(20176), 0));
    addObject(new VGRFormatUpdater20177(updaterVersion(20177), 0));
    addObject(new VGRFormatUpdater20178(updaterVersion(20178), 0));
    addObject(new VGRFormatUpdater20179(updaterVersion(20179), 0));
    addObject(new VGRFormatUpdater201710(updaterVersion(201710), 0));
    addObject(new VGRFormatUpdater201801(updaterVersion(201801), 0));
    addObject(new VGRFormatUpdater201802(updaterVersion(201802), 0));
    addObject(new VGRFormatUpdater201803(updaterVersion(201803), 0));
    addObject(new VGRFormatUpdater201804(updaterVersion(201804), 0));
    addObject(new VGRFormatUpdater201805MDL14FresnelLayer(updaterVersion(201805), 0));
    addObject(new VGRFormatUpdater201806MDL14AnnoUsage(updaterVersion(201806), 0));
    addObject(new VGRFormatUpdater201901(updaterVersion(201901), 0));
    addObject(new VGRFormatUpdater201902(updaterVersion(201902), 0));
    addObject(new VGRFormatUpdater201903(updaterVersion(201903), 0));
    addObject(new VGRFormatUpdater201904(updaterVersion(201904), 0));
}

InterfaceDB::~InterfaceDB()
{
    // A typed view shares the object list; emptying it here makes views that
    // outlive the database expire instead of keeping the objects alive.
    clear(nullptr);
}

// Uses new directly because std::make_unique can call only a constructor that is accessible to it.
std::unique_ptr<InterfaceDB> InterfaceDB::create()
{
    return std::unique_ptr<InterfaceDB>(new InterfaceDB);
}

} // namespace Tev::VGRDataControl
