/*
 * Recovers the format version and the updater version from a project file by handing the device to
 * one shared helper, readQuotedVersion. The two readers differ only in the tag opening they pass
 * to it, and each serves VGRImporter objects only.
 */
#include "vgrdatacontrol/reading/VersionReaders.h"

#include "vgrdatacontrol/reading/VGRImporter.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"

namespace Tev::VGRDataControl {

bool VGRDataFormatVersionReader::accepts(const Tev::Core::Extensions::IDataImporter* importer) const
{
    // A null importer is refused too, because dynamic_cast of a null pointer gives null.
    return dynamic_cast<const VGRImporter*>(importer) != nullptr;
}

Version VGRDataFormatVersionReader::interfaceVersion() const
{
    return Version{3, 0, 0, 0};
}

bool VGRDataFormatVersionReader::readVersion(QIODevice* device, Version& version) const
{
    return readQuotedVersion(device, QStringLiteral("<formatVersion"), version);
}

bool VGRUpdaterVersionReader::accepts(const Tev::Core::Extensions::IDataImporter* importer) const
{
    return dynamic_cast<const VGRImporter*>(importer) != nullptr;
}

Version VGRUpdaterVersionReader::interfaceVersion() const
{
    return Version{3, 0, 0, 0};
}

bool VGRUpdaterVersionReader::readVersion(QIODevice* device, Version& version) const
{
    return readQuotedVersion(device, QStringLiteral("<updaterVersion"), version);
}

} // namespace Tev::VGRDataControl
