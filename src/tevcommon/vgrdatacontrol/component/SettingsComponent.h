// The marker component of the graph-editor preferences: while one is
// registered in the components table, the graph editing controllers read the
// user's graph-editor preferences. It holds nothing.
#pragma once

#include <QObject>

namespace Tev::VGRDataControl {

class SettingsComponent : public QObject {
public:
    using QObject::QObject;
};

} // namespace Tev::VGRDataControl
