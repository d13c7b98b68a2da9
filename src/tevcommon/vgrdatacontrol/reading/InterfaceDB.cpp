#include "vgrdatacontrol/reading/InterfaceDB.h"

#include "vgrdatacontrol/reading/CookedImporters.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaters2017.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaters2019.h"
#include "vgrdatacontrol/updaters/format/FormatUpdatersTypesFonts.h"
#include "vgrdatacontrol/updaters/format/FormatUpdatersUrls.h"
#include "vgrdatacontrol/updaters/PackageUpdatersCleanup.h"
#include "vgrdatacontrol/updaters/PackageUpdatersDependencies.h"
#include "vgrdatacontrol/updaters/PackageUpdatersEngine.h"
#include "vgrdatacontrol/updaters/PackageUpdater20173.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater11000.h"
#include "vgrdatacontrol/reading/VGRImporter.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20174.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20175.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20176.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201803.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201804.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201805MDL14FresnelLayer.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201806MDL14AnnoUsage.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201903.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201904.h"
#include "vgrdatacontrol/reading/VersionReaders.h"

namespace Tev::VGRDataControl {

namespace {

Version updaterVersion(unsigned int build)
{
    return Version{1, 1, 0, build};
}

} // namespace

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
    // The dependency clean-up runs twice, as two separate updaters.
    addObject(new VGRFormatUpdater11000(updaterVersion(11000), updaterVersion(7049), 0));
    addObject(new PackageUpdater11231(updaterVersion(11231), 0));
    addObject(new PackageUpdaterCleanDeps(updaterVersion(11517), 0));
    addObject(new PackageUpdaterNewUids(updaterVersion(11829), 0));
    addObject(new PackageUpdaterDiffuseToBaseColor(updaterVersion(14365), 0));
    addObject(new VGRFormatUpdater14547FixAliasedUrl(updaterVersion(14547), 0));
    addObject(new PackageUpdaterEngineV4(updaterVersion(15151), 0));
    addObject(new VGRFormatUpdater15284ChangeUrls(updaterVersion(15284), 0));
    addObject(new PackageUpdaterCleanDeps(updaterVersion(15933), 0));
    addObject(new VGRFormatUpdater17091ChangeResourcesType(updaterVersion(17091), 0));
    addObject(new VGRFormatUpdater17134fixpkgurls(updaterVersion(17134), 0));
    addObject(new VGRFormatUpdater19817(updaterVersion(19817), 0));
    addObject(new VGRFormatUpdater20104(updaterVersion(20104), 0));
    addObject(new PackageUpdater20171(updaterVersion(20171), 0));
    addObject(new PackageUpdater20172(updaterVersion(20172), 0));
    addObject(new PackageUpdater20173(updaterVersion(20173), 0));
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

std::unique_ptr<InterfaceDB> InterfaceDB::create()
{
    return std::unique_ptr<InterfaceDB>(new InterfaceDB);
}

} // namespace Tev::VGRDataControl
