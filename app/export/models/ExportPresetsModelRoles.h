// The roles of the export presets model, as QML reads them.
#pragma once

#include <QObject>

namespace Tev::CrucGUI {

class ExportPresetsModelRoles : public QObject {
    Q_OBJECT
public:
    enum Role { DisplayNameRole = 0, AssetRefRole = 1, SelectedRole = 2, IsDefaultPresetsRole = 3,
                IsCustomPresetsRole = 4 };
    Q_ENUM(Role)

    using QObject::QObject;
};

} // namespace Tev::CrucGUI
