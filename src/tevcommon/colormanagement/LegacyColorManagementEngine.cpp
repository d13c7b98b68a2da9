/*
 * Serves a fixed set of colour spaces and views by picking one of three ready-made transforms:
 * sRGB to linear, linear to sRGB, or the no-op. Names are compared exactly, and a request that
 * matches no case is logged and answered with the no-op. The lists are filled at construction, so
 * there is nothing to refresh.
 */
#include "colormanagement/LegacyColorManagementEngine.h"

#include "colormanagement/BuiltInTransforms.h"

namespace Tev::ColorManagement {

// The order matters: the header's fixed indices make position 0 the default and position 2 ("Raw")
// the data space.
LegacyColorManagementEngine::LegacyColorManagementEngine(LogHandlerSPtr logHandler)
    : ColorManagementEngine(std::move(logHandler))
    , m_colorSpaces{"sRGB", "Linear", "Raw"}
    , m_displays{"default"}
    , m_views{"sRGB", "Linear"}
{
}

const std::string& LegacyColorManagementEngine::getName() const
{
    static const std::string name("legacy");
    return name;
}

ColorSpaceTransformSPtr LegacyColorManagementEngine::createColorSpaceTransform(const std::string& source,
                                                                               const std::string& destination) const
{
    // Comes first, so two equal names give the no-op even when the engine does not list them, with
    // no error logged.
    if (source == destination)
        return noOpTransform();
    // "Raw" holds data that the transforms treat like sRGB-encoded values.
    if (source == "sRGB" && destination == "Linear")
        return sRGBToLinearsRGBTransform();
    if (source == "sRGB" && destination == "Raw")
        return noOpTransform();
    if (source == "Linear" && (destination == "sRGB" || destination == "Raw"))
        return linearsRGBTosRGBTransform();
    if (source == "Raw" && destination == "sRGB")
        return noOpTransform();
    if (source == "Raw" && destination == "Linear")
        return sRGBToLinearsRGBTransform();
    logError("Cannot create transform between colorspaces " + source + " and " + destination);
    return noOpTransform();
}

ColorSpaceTransformSPtr LegacyColorManagementEngine::createDisplayTransform(const std::string&,
                                                                            const std::string& view) const
{
    // The view tells how the incoming pixels are encoded: linear ones get the sRGB encoding, sRGB
    // ones already have it.
    if (view == "Linear")
        return linearsRGBTosRGBTransform();
    if (view == "sRGB")
        return noOpTransform();
    logError("Cannot create display transform for unknown view " + view);
    return noOpTransform();
}

ColorSpaceTransformSPtr LegacyColorManagementEngine::getColorPickingToSceneLinearTransform() const
{
    return noOpTransform();
}

ColorSpaceTransformSPtr LegacyColorManagementEngine::getSceneLinearToColorPickingTransform() const
{
    return noOpTransform();
}

ColorSpaceTransformSPtr LegacyColorManagementEngine::getDefaultDisplayTransform() const
{
    return noOpTransform();
}

} // namespace Tev::ColorManagement
