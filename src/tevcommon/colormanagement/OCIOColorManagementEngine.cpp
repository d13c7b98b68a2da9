/*
 * Answers colour space, display and view queries from an OpenColorIO configuration and turns its
 * processors into transforms. A constructor only loads the configuration; refresh then fills the
 * name lists, the default indices and the three stored transforms, which the getters hand out as
 * they stand. Before the first refresh the lists are empty, the default display is -1 and the
 * stored transforms are null. Load failures leave the constructor as Exception, whereas a
 * transform that cannot be created is logged and replaced by the no-op.
 */
#include "colormanagement/OCIOColorManagementEngine.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/Exception.h"
#include "colormanagement/OCIOColorSpaceTransform.h"

#include <cstdlib>
#include <exception>

namespace OCIO = OCIO_NAMESPACE;

namespace Tev::ColorManagement {

namespace {

// Takes the loading call as a functor so that both constructors share one translation of library
// errors. Exceptions derived from std::exception become Exception with their text kept; others
// pass through unchanged.
template <class Load>
OCIO::ConstConfigRcPtr loadConfig(Load load)
{
    try {
        return load();
    } catch (const std::exception& exception) {
        throw Exception(exception.what());
    }
}

// Compares exactly, case included, and gives the first position of a duplicate; -1 means not
// listed.
int32_t positionIn(const NameList& list, const std::string& name)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

OCIOColorManagementEngine::OCIOColorManagementEngine(const std::string& path, const OCIOEngineSettings& settings,
                                                     LogHandlerSPtr logHandler)
    : ColorManagementEngine(std::move(logHandler))
    , m_configRecord(std::make_unique<ConfigRecord>())
    , m_settings(settings)
{
    // The logging level is global to the library, so this silences OpenColorIO for the whole
    // process; load errors still arrive as exceptions.
    OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_NONE);
    m_configRecord->config = loadConfig([&path] { return OCIO::Config::CreateFromFile(path.c_str()); });
    m_configRecord->path = path;
}

OCIOColorManagementEngine::OCIOColorManagementEngine(const OCIOEngineSettings& settings, LogHandlerSPtr logHandler)
    : ColorManagementEngine(std::move(logHandler))
    , m_configRecord(std::make_unique<ConfigRecord>())
    , m_settings(settings)
{
    OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_NONE);
    m_configRecord->config = loadConfig([] { return OCIO::Config::CreateFromEnv(); });
    const char* environmentPath = std::getenv("OCIO");
    m_configRecord->path = environmentPath ? environmentPath : "";
}

OCIOColorManagementEngine::~OCIOColorManagementEngine() = default;

const std::string& OCIOColorManagementEngine::getName() const
{
    static const std::string name("ocio");
    return name;
}

int32_t OCIOColorManagementEngine::getDefaultColorSpaceIndex() const
{
    // The lookup resolves roles as well as names. A configuration without the scene-linear role
    // falls back to index 0.
    const int index = m_configRecord->config->getIndexForColorSpace(OCIO::ROLE_SCENE_LINEAR);
    return index < 0 ? 0 : index;
}

int32_t OCIOColorManagementEngine::getDataColorSpaceIndex() const
{
    const int index = m_configRecord->config->getIndexForColorSpace(OCIO::ROLE_DATA);
    // There is no fallback here, unlike for the scene-linear role: -1 tells the caller that the
    // data role leads to no listed space.
    return index < 0 ? -1 : index;
}

const NameList& OCIOColorManagementEngine::getViewNames(const std::string& display) const
{
    const auto found = m_views.find(display);
    return found == m_views.end() ? emptyNameList() : found->second;
}

int32_t OCIOColorManagementEngine::getDefaultViewIndex(const std::string& display) const
{
    const auto found = m_defaultViews.find(display);
    return found == m_defaultViews.end() ? -1 : found->second;
}

void OCIOColorManagementEngine::refresh()
{
    const OCIO::ConstConfigRcPtr& config = m_configRecord->config;

    m_colorSpaceNames.clear();
    const int colorSpaceCount = config->getNumColorSpaces();
    for (int i = 0; i < colorSpaceCount; ++i)
        m_colorSpaceNames.emplace_back(config->getColorSpaceNameByIndex(i));
    const int sceneLinearIndex = config->getIndexForColorSpace(OCIO::ROLE_SCENE_LINEAR);
    // Same fallback as getDefaultColorSpaceIndex; the size check after it leaves the name empty
    // when the configuration lists no colour spaces.
    const size_t referenceIndex = sceneLinearIndex < 0 ? 0 : static_cast<size_t>(sceneLinearIndex);
    const std::string referenceName =
        referenceIndex < m_colorSpaceNames.size() ? m_colorSpaceNames[referenceIndex] : std::string();
    // Changes the stored settings themselves, so the accessors report the replaced names from here
    // on. A setting that holds a role name resolves and is kept as written.
    for (std::string* name : {&m_settings.colorSpace1, &m_settings.colorSpace2, &m_settings.colorSpace3}) {
        if (config->getIndexForColorSpace(name->c_str()) == -1)
            *name = referenceName;
    }

    m_displayNames.clear();
    m_defaultDisplayIndex = -1;
    const std::string configDefaultDisplay = config->getDefaultDisplay();
    const int displayCount = config->getNumDisplays();
    for (int i = 0; i < displayCount; ++i) {
        std::string display = config->getDisplay(i);
        if (display == configDefaultDisplay)
            m_defaultDisplayIndex = i;
        m_displayNames.push_back(std::move(display));
    }
    // The settings win over the configuration if their display is listed: with displays A and B,
    // configuration default A and setting B, the index goes from 0 to 1. An unlisted setting
    // changes nothing.
    const int32_t preferredDisplay = positionIn(m_displayNames, m_settings.display);
    if (preferredDisplay >= 0)
        m_defaultDisplayIndex = preferredDisplay;

    m_views.clear();
    m_defaultViews.clear();
    for (size_t i = 0; i < m_displayNames.size(); ++i) {
        const std::string& display = m_displayNames[i];
        NameList views;
        const std::string configDefaultView = config->getDefaultView(display.c_str());
        int32_t defaultView = -1;
        const int viewCount = config->getNumViews(display.c_str());
        for (int j = 0; j < viewCount; ++j) {
            views.emplace_back(config->getView(display.c_str(), j));
            if (defaultView < 0 && views.back() == configDefaultView)
                defaultView = j;
        }
        // The preferred view applies to the default display alone, so that index has to be final
        // before this loop starts; other displays keep the configuration's own default view.
        if (static_cast<int32_t>(i) == m_defaultDisplayIndex) {
            const int32_t preferredView = positionIn(views, m_settings.view);
            if (preferredView >= 0)
                defaultView = preferredView;
        }
        m_views[display] = std::move(views);
        m_defaultViews[display] = defaultView;
    }

    const std::string defaultDisplay = getDefaultDisplayName();
    const std::string defaultView = getDefaultViewName(defaultDisplay);
    m_defaultDisplayTransform = createDisplayTransform(defaultDisplay, defaultView);

    // Without clearing, an exception in the block below could leave the pair of an earlier refresh
    // in place, and the null test after it would accept that pair.
    m_colorPickingToSceneLinear.reset();
    m_sceneLinearToColorPicking.reset();
    const std::string displayColorSpace =
        config->getDisplayViewColorSpaceName(defaultDisplay.c_str(), defaultView.c_str());
    try {
        m_colorPickingToSceneLinear = createColorSpaceTransform(displayColorSpace, OCIO::ROLE_SCENE_LINEAR);
        m_sceneLinearToColorPicking = createColorSpaceTransform(OCIO::ROLE_SCENE_LINEAR, displayColorSpace);
        logInfo("Using default display inverse transform for color picking.");
    } catch (...) {
        // Creation reports its own failures; anything else falls back to the role below.
    }
    // If either direction is absent both are made again, so the two directions go through the same
    // colour space.
    if (!m_colorPickingToSceneLinear || !m_sceneLinearToColorPicking) {
        m_colorPickingToSceneLinear = createColorSpaceTransform(OCIO::ROLE_COLOR_PICKING, OCIO::ROLE_SCENE_LINEAR);
        m_sceneLinearToColorPicking = createColorSpaceTransform(OCIO::ROLE_SCENE_LINEAR, OCIO::ROLE_COLOR_PICKING);
        logInfo("Using color picking role for color picking.");
    }
}

// getProcessor throws for names the configuration cannot resolve. The handlers turn that into a
// log entry and the no-op, so the caller's pixels stay unconverted and the call itself does not
// fail.
ColorSpaceTransformSPtr OCIOColorManagementEngine::createColorSpaceTransform(const std::string& source,
                                                                             const std::string& destination) const
{
    try {
        return std::make_shared<OCIOColorSpaceTransform>(
            m_configRecord->config->getProcessor(source.c_str(), destination.c_str()));
    } catch (const std::exception& exception) {
        logError(std::string("Error while creating OpenColorIO colorspace transform: ") + exception.what());
    } catch (...) {
        logError("Unknown error while creating OpenColorIO colorspace transform.");
    }
    return noOpTransform();
}

ColorSpaceTransformSPtr OCIOColorManagementEngine::createDisplayTransform(const std::string& display,
                                                                          const std::string& view) const
{
    try {
        const OCIO::DisplayViewTransformRcPtr transform = OCIO::DisplayViewTransform::Create();
        // The source is fixed to the scene-linear role, so pixels must be scene linear before this
        // transform is applied; the forward direction leads from there to the display.
        transform->setSrc(OCIO::ROLE_SCENE_LINEAR);
        transform->setDisplay(display.c_str());
        transform->setView(view.c_str());
        return std::make_shared<OCIOColorSpaceTransform>(
            m_configRecord->config->getProcessor(transform, OCIO::TRANSFORM_DIR_FORWARD));
    } catch (const std::exception& exception) {
        logError(std::string("Error while creating OpenColorIO display transform: ") + exception.what());
    } catch (...) {
        logError("Unknown error while creating OpenColorIO display transform.");
    }
    return noOpTransform();
}

const std::string& OCIOColorManagementEngine::getConfigPath() const
{
    return m_configRecord->path;
}

std::string OCIOColorManagementEngine::parseColorSpaceFromString(const std::string& text) const
{
    // Still the search for a colour-space name inside a text; the file-rule
    // lookup offered in its place answers a different question.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const char* name = m_configRecord->config->parseColorSpaceFromString(text.c_str());
#pragma GCC diagnostic pop
    // A std::string must not be built from a null pointer, so null becomes an empty string.
    return name ? std::string(name) : std::string();
}

} // namespace Tev::ColorManagement
