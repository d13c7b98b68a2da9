/*
 * Supplies the shared part of every engine on top of the lists, indices and transforms that a
 * derived class provides through virtual methods. initialize must run before hasColorSpace or the
 * thumbnail transform is of use, as it fills both from the refreshed engine. The default-name
 * lookups ask the virtual methods anew on each call.
 */
#include "colormanagement/ColorManagementEngine.h"

#include "colormanagement/BuiltInTransforms.h"

namespace Tev::ColorManagement {

namespace {

// Indices of -1 (nothing chosen) or past the end never index a list.
std::string entryAt(const NameList& list, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return std::string();
    return list[static_cast<size_t>(index)];
}

} // namespace

ColorManagementEngine::ColorManagementEngine(LogHandlerSPtr logHandler)
    : m_logHandler(std::move(logHandler))
    , m_colorSpaceNames(8)
{
    m_colorSpaceNames.max_load_factor(1.0f);
}

// Kept apart from the constructor because virtual calls made there would not reach the derived
// class. refresh comes first so that the names and defaults read below are current.
void ColorManagementEngine::initialize()
{
    refresh();
    for (const std::string& name : getColorSpaceNames())
        m_colorSpaceNames.insert(name);
    // Without a default display this is an empty text, which is still passed on to the view lookup
    // and to createDisplayTransform.
    const std::string display = getDefaultDisplayName();
    const std::string view = getDefaultViewName(display);
    const ColorSpaceTransformSPtr transform = createDisplayTransform(display, view);
    // The dereference relies on createDisplayTransform returning a non-empty pointer.
    m_thumbnailTransform = std::make_shared<ThumbnailTransform>(*transform);
}

// Answers from the set filled by initialize, so a later refresh alone does not change the result.
bool ColorManagementEngine::hasColorSpace(const std::string& name) const
{
    return m_colorSpaceNames.count(name) != 0;
}

ColorSpaceTransformSPtr ColorManagementEngine::getColorSpaceTransform(const std::string& source,
                                                                      const std::string& destination) const
{
    // The names are compared as text and not looked up, so two equal unknown names also give the
    // no-op transform.
    if (source == destination)
        return noOpTransform();
    return createColorSpaceTransform(source, destination);
}

std::string ColorManagementEngine::getDefaultColorSpaceName() const
{
    return entryAt(getColorSpaceNames(), getDefaultColorSpaceIndex());
}

std::string ColorManagementEngine::getDataColorSpaceName() const
{
    return entryAt(getColorSpaceNames(), getDataColorSpaceIndex());
}

std::string ColorManagementEngine::getDefaultDisplayName() const
{
    return entryAt(getDisplayNames(), getDefaultDisplayIndex());
}

std::string ColorManagementEngine::getDefaultViewName(const std::string& display) const
{
    return entryAt(getViewNames(display), getDefaultViewIndex(display));
}

DisplayTransformSPtr ColorManagementEngine::makeDisplayTransform(const std::string& display,
                                                                 const std::string& view) const
{
    // Each call makes a separate object with default settings, so one caller's setters do not
    // affect another's.
    return std::make_shared<DisplayTransform>(createDisplayTransform(display, view));
}

void ColorManagementEngine::logInfo(const std::string& message) const
{
    if (m_logHandler)
        m_logHandler->info(message);
}

void ColorManagementEngine::logWarning(const std::string& message) const
{
    if (m_logHandler)
        m_logHandler->warning(message);
}

void ColorManagementEngine::logError(const std::string& message) const
{
    if (m_logHandler)
        m_logHandler->error(message);
}

void ColorManagementEngine::logDebug(const std::string& message) const
{
    if (m_logHandler)
        m_logHandler->debug(message);
}

const NameList& ColorManagementEngine::emptyNameList()
{
    // A static object lets derived classes return a reference that stays valid after the call.
    static const NameList empty;
    return empty;
}

} // namespace Tev::ColorManagement
