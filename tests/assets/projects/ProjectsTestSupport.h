// Helpers of the project-layer tests: the registrations start-up makes, the
// process-wide library in a fresh temporary data folder (reopened on demand
// in another one), stacks of real photographs, log capture and waits.
#pragma once

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "support/LogCapture.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Tev::MetaCompositing {
class TreeAsset;
}

namespace ProjectsTest {

void registerAll();

// The process-wide library in a temporary data folder; `reopen` closes it
// and starts an empty one in a new folder, as another machine would.
class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture();
    ~LibraryFixture() override;

    void reopen();
    Tev::Assets::AssetDatabaseService& service() { return *Tev::Assets::AssetDatabaseService::instance(); }
    QString dataFolder() const { return m_dataHome->path(); }
    // An image asset of a fixture photograph copied into `folder` under `fileName`.
    Tev::Assets::AssetReference* photo(const QString& fixture, const QString& folder, const QString& fileName);
    // A saved layer stack whose root image layer uses the two photographs.
    Tev::Assets::AssetReference* stackOfTwoPhotos(const QString& name, Tev::Assets::AssetReference* first,
                                                  Tev::Assets::AssetReference* second);
    // The metallic-roughness workflow of the library.
    Tev::Assets::AssetReference* defaultWorkflow();
    QTemporaryDir scratch;


private:
    void openIn(const QString& folder);

    std::unique_ptr<QTemporaryDir> m_dataHome;
    QByteArray m_previousDataHome;
    bool m_hadDataHome = false;
};

// True when one captured line holds the text.
bool logged(const Tev::Test::LogCapture& log, const std::string& text);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace ProjectsTest
