// The abstract colour-management engine: names colour spaces, displays and
// views with their defaults and builds colour-space and display transforms.
// Created and initialised by one thread; after initialize it is only read, and
// any thread may ask it for names and transforms.
#pragma once

#include "colormanagement/ColorSpaceTransform.h"
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/LogHandler.h"
#include "colormanagement/ThumbnailTransform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Tev::ColorManagement {

using NameList = std::vector<std::string>;

class ColorManagementEngine {
public:
    virtual ~ColorManagementEngine() = default;

    virtual const std::string& getName() const = 0;
    virtual const NameList& getColorSpaceNames() const = 0;
    virtual int32_t getDefaultColorSpaceIndex() const = 0;
    // -1 when the engine has no colour space for non-colour data.
    virtual int32_t getDataColorSpaceIndex() const = 0;
    virtual const NameList& getDisplayNames() const = 0;
    // -1 when the engine has no display.
    virtual int32_t getDefaultDisplayIndex() const = 0;
    virtual const NameList& getViewNames(const std::string& display) const = 0;
    // -1 when the display has no default view.
    virtual int32_t getDefaultViewIndex(const std::string& display) const = 0;
    virtual void refresh() = 0;
    // Never throws and never returns an empty pointer: failures are logged and
    // give the no-op transform.
    virtual ColorSpaceTransformSPtr createColorSpaceTransform(const std::string& source,
                                                              const std::string& destination) const = 0;
    virtual ColorSpaceTransformSPtr createDisplayTransform(const std::string& display,
                                                           const std::string& view) const = 0;
    virtual ColorSpaceTransformSPtr getColorPickingToSceneLinearTransform() const = 0;
    virtual ColorSpaceTransformSPtr getSceneLinearToColorPickingTransform() const = 0;
    virtual ColorSpaceTransformSPtr getDefaultDisplayTransform() const = 0;

    // Refreshes, then builds the name set and the thumbnail transform. Called once.
    void initialize();
    bool hasColorSpace(const std::string& name) const;
    // Equal names give the no-op transform without asking the engine.
    ColorSpaceTransformSPtr getColorSpaceTransform(const std::string& source, const std::string& destination) const;
    // The names at the default indices; an empty text where an index is outside its list.
    std::string getDefaultColorSpaceName() const;
    std::string getDataColorSpaceName() const;
    std::string getDefaultDisplayName() const;
    std::string getDefaultViewName(const std::string& display) const;
    ThumbnailTransformSPtr getThumbnailTransform() const { return m_thumbnailTransform; }
    DisplayTransformSPtr makeDisplayTransform(const std::string& display, const std::string& view) const;

    int32_t defaultColorSpaceIndex() const { return getDefaultColorSpaceIndex(); }
    ColorSpaceTransformSPtr colorPickingToSceneLinearTransform() const { return getColorPickingToSceneLinearTransform(); }
    ColorSpaceTransformSPtr sceneLinearToColorPickingTransform() const { return getSceneLinearToColorPickingTransform(); }
    ColorSpaceTransformSPtr defaultDisplayTransform() const { return getDefaultDisplayTransform(); }

protected:
    explicit ColorManagementEngine(LogHandlerSPtr logHandler);

    // Forwarders that drop the message when no handler is set.
    void logInfo(const std::string& message) const;
    void logWarning(const std::string& message) const;
    void logError(const std::string& message) const;
    void logDebug(const std::string& message) const;

    static const NameList& emptyNameList();

private:
    LogHandlerSPtr m_logHandler;
    ThumbnailTransformSPtr m_thumbnailTransform;
    std::unordered_set<std::string> m_colorSpaceNames;
};

using ColorManagementEngineSPtr = std::shared_ptr<ColorManagementEngine>;

} // namespace Tev::ColorManagement
