// The engine over an OpenColorIO configuration: its colour spaces, displays,
// views and roles, with every transform an OpenColorIO processor. Built and
// refreshed by one thread, then only read; any thread may ask it for names
// and transforms.
#pragma once

#include "colormanagement/ColorManagementEngine.h"

#include <OpenColorIO/OpenColorIO.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace Tev::ColorManagement {

struct OCIOEngineSettings {
    std::string display;
    std::string view;
    std::string colorSpace1;
    std::string colorSpace2;
    std::string colorSpace3;
    bool flag = false;
};

class OCIOColorManagementEngine : public ColorManagementEngine {
public:
    // Throw Exception with OpenColorIO's message when the configuration cannot be loaded.
    OCIOColorManagementEngine(const std::string& path, const OCIOEngineSettings& settings,
                              LogHandlerSPtr logHandler = LogHandlerSPtr());
    // From the configuration the environment variable "OCIO" names.
    explicit OCIOColorManagementEngine(const OCIOEngineSettings& settings,
                                       LogHandlerSPtr logHandler = LogHandlerSPtr());
    ~OCIOColorManagementEngine() override;

    const std::string& getName() const override;
    const NameList& getColorSpaceNames() const override { return m_colorSpaceNames; }
    int32_t getDefaultColorSpaceIndex() const override;
    int32_t getDataColorSpaceIndex() const override;
    const NameList& getDisplayNames() const override { return m_displayNames; }
    int32_t getDefaultDisplayIndex() const override { return m_defaultDisplayIndex; }
    // An unlisted display has no views and default view -1.
    const NameList& getViewNames(const std::string& display) const override;
    int32_t getDefaultViewIndex(const std::string& display) const override;
    // Starts from empty lists, so a second refresh gives the same result.
    void refresh() override;
    ColorSpaceTransformSPtr createColorSpaceTransform(const std::string& source,
                                                      const std::string& destination) const override;
    ColorSpaceTransformSPtr createDisplayTransform(const std::string& display, const std::string& view) const override;
    ColorSpaceTransformSPtr getColorPickingToSceneLinearTransform() const override { return m_colorPickingToSceneLinear; }
    ColorSpaceTransformSPtr getSceneLinearToColorPickingTransform() const override { return m_sceneLinearToColorPicking; }
    ColorSpaceTransformSPtr getDefaultDisplayTransform() const override { return m_defaultDisplayTransform; }

    const std::string& getConfigPath() const;
    const std::string& colorSpace1() const { return m_settings.colorSpace1; }
    const std::string& colorSpace2() const { return m_settings.colorSpace2; }
    const std::string& colorSpace3() const { return m_settings.colorSpace3; }
    bool flag() const { return m_settings.flag; }
    std::string parseColorSpaceFromString(const std::string& text) const;

private:
    struct ConfigRecord {
        OCIO_NAMESPACE::ConstConfigRcPtr config;
        std::string path;
    };

    std::unique_ptr<ConfigRecord> m_configRecord;
    NameList m_colorSpaceNames;
    NameList m_displayNames;
    int32_t m_defaultDisplayIndex = -1;
    std::unordered_map<std::string, NameList> m_views;
    std::unordered_map<std::string, int32_t> m_defaultViews;
    ColorSpaceTransformSPtr m_defaultDisplayTransform;
    ColorSpaceTransformSPtr m_colorPickingToSceneLinear;
    ColorSpaceTransformSPtr m_sceneLinearToColorPicking;
    OCIOEngineSettings m_settings;
};

} // namespace Tev::ColorManagement
