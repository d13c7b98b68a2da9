// The built-in engine: colour spaces "sRGB", "Linear" and "Raw", the display
// "default" with the views "sRGB" and "Linear", and the built-in transforms.
// Holds only constant data; any thread may use it.
#pragma once

#include "colormanagement/ColorManagementEngine.h"

namespace Tev::ColorManagement {

class LegacyColorManagementEngine : public ColorManagementEngine {
public:
    explicit LegacyColorManagementEngine(LogHandlerSPtr logHandler = LogHandlerSPtr());

    const std::string& getName() const override;
    const NameList& getColorSpaceNames() const override { return m_colorSpaces; }
    int32_t getDefaultColorSpaceIndex() const override { return 0; }
    int32_t getDataColorSpaceIndex() const override { return 2; }
    const NameList& getDisplayNames() const override { return m_displays; }
    int32_t getDefaultDisplayIndex() const override { return 0; }
    const NameList& getViewNames(const std::string&) const override { return m_views; }
    int32_t getDefaultViewIndex(const std::string&) const override { return 0; }
    void refresh() override {}
    ColorSpaceTransformSPtr createColorSpaceTransform(const std::string& source,
                                                      const std::string& destination) const override;
    ColorSpaceTransformSPtr createDisplayTransform(const std::string& display, const std::string& view) const override;
    ColorSpaceTransformSPtr getColorPickingToSceneLinearTransform() const override;
    ColorSpaceTransformSPtr getSceneLinearToColorPickingTransform() const override;
    ColorSpaceTransformSPtr getDefaultDisplayTransform() const override;

private:
    NameList m_colorSpaces;
    NameList m_displays;
    NameList m_views;
};

} // namespace Tev::ColorManagement
