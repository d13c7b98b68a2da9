// The component through which resource images find the colour-management
// engine to convert decoded pixels into the working colour space. Whoever
// owns an engine registers one in the components table; without one, images
// stay as decoded.
#pragma once

#include "colormanagement/ColorManagementEngine.h"

#include <QObject>

#include <memory>

namespace Tev::VGRDataControl {

class IColorManagementEngineProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::shared_ptr<const Tev::ColorManagement::ColorManagementEngine> colorManagementEngine() const = 0;
};

} // namespace Tev::VGRDataControl
