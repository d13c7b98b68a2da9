// What the session tests share: the registrations start-up makes, the
// process-wide library in a fresh data folder with the user settings file in
// it, a renderable asset whose outputs a test chooses (and whose description
// may take its time), workflows, projects and stacks of a real photograph.
#pragma once

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "support/LogCapture.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace Tev::Assets {
class CollectionAsset;
class ProjectAsset;
} // namespace Tev::Assets

namespace Tev::Settings {
class UserSettingsSingleton;
}

namespace SessionTest {

void registerAll();

// A material whose outputs are what the test adds: one usage and one pixel
// format each; reading its description can be made to take a while.
class OutputsAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    static const QString& typeName();

    explicit OutputsAsset(QObject* parent = nullptr);
    ~OutputsAsset() override;

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;

    void addOutput(const QString& usage, int pixelFormat);
    void addNullOutput();

    std::atomic<int> descriptionMilliseconds{0};

private:
    Tev::RenderableBase::RenderableIODesc m_desc;
    unsigned int m_nextUid = 1;
};

// The process-wide library in a temporary application data folder, with the
// user settings of that folder.
class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture();
    ~LibraryFixture() override;

    Tev::Assets::AssetDatabaseService& service() { return *Tev::Assets::AssetDatabaseService::instance(); }
    QString dataFolder() const { return m_dataHome.path(); }

    // A material with those outputs (usage names, pixel formats), inserted.
    OutputsAsset* material(const QString& name, const QStringList& usages, const QList<int>& formats = {});
    Tev::Assets::CollectionAsset* collection(const QString& name);
    // A workflow file with those channels (built-in usage names) and its asset.
    Tev::Assets::AssetReference* workflow(const QString& name, const QStringList& usages);
    Tev::Assets::ProjectAsset* project(const QString& name, const Tev::Assets::AssetReference* workflowRef);
    // The image asset of the fixture photograph, copied into the data folder.
    Tev::Assets::AssetReference* photo();
    // A saved stack whose one image layer shows the photograph (hidden or
    // not, so that two stacks can differ).
    Tev::Assets::AssetReference* photoStack(const QString& name, bool visible = true);

private:
    QTemporaryDir m_dataHome;
    QByteArray m_previousDataHome;
    bool m_hadDataHome = false;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> m_settings;
};

// True when one captured line holds the text.
bool logged(const Tev::Test::LogCapture& log, const std::string& text);
int loggedCount(const Tev::Test::LogCapture& log, const std::string& text);

// Processes events until `done` or the time is up; the result of `done`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000);

QByteArray readFile(const QString& path);

} // namespace SessionTest

// Readable texts in test failures.
void PrintTo(const QString& text, std::ostream* stream);
void PrintTo(const QStringList& texts, std::ostream* stream);
