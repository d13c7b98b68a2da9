// The state of a UserSettingsController, made by the controller or by a caller
// who wants another starting file or object.
#pragma once

#include "settings/UserSettingsDataObject.h"
#include "settings/UserSettingsView.h"

#include "data/QObjectDeleteLater.h"

#include <QString>

#include <memory>

namespace Tev::Settings {

class UserSettingsController;
struct SaveSequence;

struct UserSettingsControllerPrivate {
    explicit UserSettingsControllerPrivate(const QString& fileName = QStringLiteral("userSettings.json"));
    ~UserSettingsControllerPrivate();

    UserSettingsController* controller = nullptr;
    std::unique_ptr<UserSettingsDataObject, Tev::QObjectDeleteLater> data;
    std::unique_ptr<UserSettingsView> view;
    QString fileName;
    // Shared with the pool's writers, which may outlive the controller.
    std::shared_ptr<SaveSequence> saves;
};

} // namespace Tev::Settings
