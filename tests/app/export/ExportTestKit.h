// What the export tests share: the process-wide library on a fresh data
// folder (the user settings in it too), the engine service over the real
// engine libraries with a GL context (Mesa under xvfb), the starter materials
// and export presets the build cooks, a recorder of task events, and the
// event loop pump that also drives the GL surface service.
#pragma once

#include "../materialutils/MaterialUtilsTestKit.h"

#include "export/queue/ExportController.h"

#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "renderablebase/workflows/UserWorkflow.h"

#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "settings/UserSettingsController.h"

#include "support/QtGlContext.h"

#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Tev::Sorbex {
class SorbexFilterAsset;
class SorbexMaterialAsset;
} // namespace Tev::Sorbex

namespace ExportTest {

using Event = std::pair<Tev::MaterialUtils::ExportController::JobId, Tev::MaterialUtils::ExportController::TaskEventType>;

// The events of a controller, in order.
class EventRecorder {
public:
    explicit EventRecorder(Tev::MaterialUtils::ExportController& controller);
    std::vector<Event> events;
    // "2:Started 2:Step 2:Finished ...", repeated Steps of a task shown once.
    std::string text() const;
};

class ExportFixture : public ::testing::Test {
public:
    // Usages of these names (the built-in kind of a built-in name).
    static QVariantList channels(const QStringList& names);

protected:
    ExportFixture();
    ~ExportFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Processes events (and GL surface work) until `done` or the time is up.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 180000);
    bool waitIdle(Tev::MaterialUtils::ExportController& controller, int milliseconds = 180000);
    // Pumps as above until all the work already started has ended and been
    // delivered (for the checks that something did not happen).
    bool pumpUntilSettled();

    // The first material of a starter material archive ("tiles", "planks",
    // "brushed_metal").
    Tev::Sorbex::SorbexMaterialAsset* starterMaterial(const QString& stem);
    // The filter of a default export preset archive.
    Tev::Sorbex::SorbexFilterAsset* exportPreset(const QString& stem);
    // A collection of the database holding the assets.
    Tev::Assets::CollectionAsset* collectionOf(const QByteArray& id, const QList<Tev::Assets::Asset*>& members);

    Tev::RenderableBase::UserWorkflowSPtr workflow() const;
    // Restarts the user settings: they are written and read back.
    void restartSettings();

    MaterialUtilsTest::Library library;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> settings;
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext glContext;
    Tev::Sorbex::SorbexEvaluationManager_ manager;
    QTemporaryDir folder;
    QString cachePath;
    std::unique_ptr<Tev::RenderableBase::RenderableCacheController> cache;
};

// Every file below the folder, relative to it, sorted.
QStringList filesBelow(const QString& folder);
// The number of pixels whose channels differ by more than `tolerance`.
int differingPixels(const QImage& a, const QImage& b, int tolerance = 0);

} // namespace ExportTest
