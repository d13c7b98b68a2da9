// The graph project and cooked archive exports of a material whose renders
// give one 8 x 8 surface per workflow channel, cooked by the real console
// cooker: the archive alone is left, listed by 7zz; a missing cooker, a
// failing cook and a cancel give no archive and leave no temporary folder.
#include "../MaterialUtilsTestSupport.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/export/ArchiveExport.h"
#include "assets/materialutils/export/GraphExport.h"

#include "renderablebase/Usage.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace Tev::MaterialUtils;
using Tev::RenderableBase::Usage;

class ArchiveExport : public MaterialUtilsTest::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        previousTemp = qgetenv("TMPDIR");
        // Temporary folders of the export land here, where the test can see them.
        qputenv("TMPDIR", QFile::encodeName(temporaries.path()));
        setArchiveCookerFolder(QFileInfo(QStringLiteral(TEV_CRUCCOOKER)).path());
    }
    void TearDown() override
    {
        setArchiveCookerFolder(QString());
        qputenv("TMPDIR", previousTemp);
        LibraryFixture::TearDown();
    }
    ExportParameters options() const
    {
        ExportParameters result;
        result.evaluationParams = parameters();
        result.fileExtension = QStringLiteral("tga");
        result.channels = {Usage("baseColor", "", "Base Color", Usage::BaseColor),
                           Usage("roughness", "", "Roughness", Usage::Roughness)};
        return result;
    }
    // Folders made with the default template of QTemporaryDir; other services
    // keep per-user folders of their own there.
    QStringList exportTemporaries() const
    {
        return QDir(temporaries.path())
            .entryList({QCoreApplication::applicationName() + QStringLiteral("-??????")},
                       QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    bool noTemporaryLeft() const
    {
        const bool empty = Tev::Test::waitUntil([this] { return exportTemporaries().isEmpty(); });
        if (!empty)
            ADD_FAILURE() << exportTemporaries().join(' ').toStdString();
        return empty;
    }

    QTemporaryDir temporaries;
    QTemporaryDir target;
    QByteArray previousTemp;
};

TEST_F(ArchiveExport, TheGraphProjectHoldsThePackageAndItsPngImages)
{
    const auto operation = exportVGR(material("oak")->ownReference(), options(), target.path(), QStringLiteral("Oak"));
    ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 20000));
    EXPECT_FALSE(operation.future().isCanceled());
    EXPECT_TRUE(QFileInfo::exists(QDir(target.path()).filePath(QStringLiteral("Oak.vgr"))));
    EXPECT_EQ(QDir(target.path()).entryList({"*"}, QDir::Files, QDir::Name),
              QStringList{QStringLiteral("Oak.vgr")});
    EXPECT_EQ(QDir(QDir(target.path()).filePath(QStringLiteral("dependencies"))).entryList(QDir::Files, QDir::Name),
              (QStringList{"Oak_baseColor.png", "Oak_roughness.png"}));
    // Images (3 steps) and the package.
    EXPECT_EQ(operation.future().progressMaximum(), 4);
    EXPECT_EQ(operation.future().progressValue(), 4);
}

TEST_F(ArchiveExport, AnArchiveAloneIsLeftAndListsTheCookedAssembly)
{
    const auto operation = exportVGRAR(material("oak")->ownReference(), options(), target.path(), QStringLiteral("Oak"));
    ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 120000));
    ASSERT_FALSE(operation.future().isCanceled());
    EXPECT_TRUE(operation.future().result());
    EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Oak.vgrar")});
    // Images, package and cooking.
    EXPECT_EQ(operation.future().progressMaximum(), 5);
    EXPECT_EQ(operation.future().progressValue(), 5);
    EXPECT_TRUE(noTemporaryLeft());

    QProcess list;
    list.start(QStringLiteral("7zz"), {QStringLiteral("l"), QDir(target.path()).filePath(QStringLiteral("Oak.vgrar"))});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0);
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("assemblies/content/0000/Oak.vgrasm"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("assemblies/content/0000/Oak.xml"))) << listing.toStdString();
}

TEST_F(ArchiveExport, AMissingCookerOrAFailingCookGivesFalseAndNoArchive)
{
    QTemporaryDir emptyFolder(QDir(target.path()).filePath(QStringLiteral("nocooker-XXXXXX")));
    struct FailureCase {
        const char* title;
        QString cookerFolder;
        QString targetFolder;
        std::string logged;
    };
    const QString missingTarget = QDir(target.path()).filePath(QStringLiteral("not/there"));
    for (const FailureCase& c :
         {FailureCase{"no cooker in the folder", emptyFolder.path(), target.path(), "cannot start"},
          FailureCase{"the cook cannot write the archive", QFileInfo(QStringLiteral(TEV_CRUCCOOKER)).path(), missingTarget,
                      "failed with exit code 2"}}) {
        SCOPED_TRACE(c.title);
        setArchiveCookerFolder(c.cookerFolder);
        std::vector<std::string> errors;
        materialUtilsLogger().setFunction([&errors](int severity, const std::string&, const std::string& message) {
            if (severity == Tev::Logger::Error)
                errors.push_back(message);
        });
        const auto operation =
            exportVGRAR(material(QByteArray(c.title).left(8))->ownReference(), options(), c.targetFolder, "Oak");
        ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 120000));
        ASSERT_FALSE(operation.future().isCanceled());
        materialUtilsLogger().setFunction({});
        EXPECT_FALSE(operation.future().result());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.logged), std::string::npos) << errors[0];
        EXPECT_FALSE(QFileInfo::exists(QDir(c.targetFolder).filePath(QStringLiteral("Oak.vgrar"))));
        EXPECT_TRUE(noTemporaryLeft());
    }
}

TEST_F(ArchiveExport, ATemporaryFolderThatCannotBeMadeGivesFalseWithoutRendering)
{
    // A folder in which nobody, root included, can make a folder (a missing
    // one would make Qt fall back to the usual temporary location).
    ASSERT_TRUE(QFileInfo(QStringLiteral("/proc")).isDir());
    qputenv("TMPDIR", "/proc");
    std::vector<std::string> errors;
    materialUtilsLogger().setFunction([&errors](int severity, const std::string&, const std::string& message) {
        if (severity == Tev::Logger::Error)
            errors.push_back(message);
    });
    MaterialUtilsTest::WorkflowMaterial* asset = material("oak");
    const auto operation = exportVGRAR(asset->ownReference(), options(), target.path(), QStringLiteral("Oak"));
    materialUtilsLogger().setFunction({});
    ASSERT_TRUE(operation.future().isFinished());
    EXPECT_FALSE(operation.future().isCanceled());
    EXPECT_FALSE(operation.future().result());
    EXPECT_EQ(asset->renders.load(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(target.path()).filePath(QStringLiteral("Oak.vgrar"))));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("temporary folder"), std::string::npos) << errors[0];
}

TEST_F(ArchiveExport, ACancelDuringTheImagesEndsCancelledWithoutCooking)
{
    MaterialUtilsTest::WorkflowMaterial* asset = material("held", false);
    const auto operation = exportVGRAR(asset->ownReference(), options(), target.path(), QStringLiteral("Oak"));
    ASSERT_TRUE(Tev::Test::waitUntil([asset] { return asset->renders.load() == 1; }));
    operation.controller()->cancel();
    asset->release();
    ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 20000));
    EXPECT_TRUE(operation.future().isCanceled());
    EXPECT_EQ(operation.future().resultCount(), 0);
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(noTemporaryLeft());
}

} // namespace
