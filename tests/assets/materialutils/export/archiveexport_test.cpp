// The graph project and cooked archive exports of a material whose renders
// give one 8 x 8 surface per workflow channel, cooked by the real console
// cooker: the archive alone is left, listed by 7zz; a missing cooker, a
// failing cook and a cancel give no archive and leave no temporary folder; a
// cook that records entries still writes what cooked and says so.
#include "../MaterialUtilsTestSupport.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/export/ArchiveExport.h"
#include "assets/materialutils/export/GraphExport.h"

#include "renderablebase/Usage.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace Tev::MaterialUtils;
using Tev::RenderableBase::Usage;

// Points TMPDIR and the cooker folder, both shared by the whole process, at places the test
// controls. Exports deliver to one folder and stage in another, so a test can check separately
// what was written and what was left behind.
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
    // Two channels fix the progress numbers the tests expect: one step for the download and two
    // for the images make 3, the package makes 4 and, for an archive, cooking makes 5. The
    // extension asks for tga, yet the graph project is expected to hold png files.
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
        // The six question marks match the six characters that QTemporaryDir puts in place of
        // XXXXXX, so a folder with a longer or shorter ending is not counted.
        return QDir(temporaries.path())
            .entryList({QCoreApplication::applicationName() + QStringLiteral("-??????")},
                       QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // Polls rather than looking once, because a folder may be removed a little after the future
    // has finished. When the wait runs out, the names of the folders still there go into the
    // failure message.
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
    // With QDir::Files the dependencies folder next to the package does not show up here; the next
    // expectation looks inside it.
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
    EXPECT_TRUE(operation.future().result().written);
    EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Oak.vgrar")});
    // Images, package and cooking.
    EXPECT_EQ(operation.future().progressMaximum(), 5);
    EXPECT_EQ(operation.future().progressValue(), 5);
    EXPECT_TRUE(noTemporaryLeft());

    QProcess list;
    list.start(QStringLiteral("7zz"), {QStringLiteral("l"), QDir(target.path()).filePath(QStringLiteral("Oak.vgrar"))});
    // A 7zz that is not on the PATH cannot start, which makes waitForFinished return false, so the
    // test stops here instead of judging an empty listing.
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0);
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("assemblies/content/0000/Oak.vgrasm"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("assemblies/content/0000/Oak.xml"))) << listing.toStdString();
}

// The cooking step on real packages: one whose graph names a resource that
// does not exist is written with what cooked and says what the cook
// recorded; one whose only graph has no outputs writes nothing.
TEST_F(ArchiveExport, RecordedCookEntriesComeWithTheArchiveAndNothingToWriteFails)
{
    QFile example(QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.vgr"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray wall = example.readAll();
    QByteArray missingResource = wall;
    missingResource.replace("pkg:///pattern_image?dependency=3000", "pkg:///nothing_here?dependency=3000");
    QByteArray noOutputs = wall;
    // The span from the first opening tag to just past the first closing tag gives way to a
    // self-closed element, so the package stays well-formed XML while listing no outputs.
    for (const char* element : {"graphOutputs", "rootOutputs"}) {
        const QByteArray open = QByteArray("<") + element + ">";
        const QByteArray close = QByteArray("</") + element + ">";
        const int from = noOutputs.indexOf(open);
        const int to = noOutputs.indexOf(close) + close.size();
        noOutputs.replace(from, to - from, QByteArray("<") + element + "/>");
    }
    // The search for the end tag starts at this node, so the first match is its own end. Adding
    // the 11 characters of that tag and taking off the start gives the length to remove.
    const int bridge = noOutputs.indexOf("<compNode><uid v=\"6060\"/>");
    noOutputs.remove(bridge, noOutputs.indexOf("</compNode>", bridge) + int(qstrlen("</compNode>")) - bridge);
    // If the example file no longer held the searched address, replace would leave it unchanged
    // and the first case would cook a complete package.
    ASSERT_NE(missingResource, wall);
    ASSERT_NE(noOutputs, wall);

    struct Case {
        const char* title;
        QByteArray package;
        bool written;
    };
    for (const Case& c : {Case{"a missing resource", missingResource, true}, Case{"no outputs", noOutputs, false}}) {
        SCOPED_TRACE(c.title);
        // The title doubles as the name of the case's folder, so an archive from the first case
        // cannot be taken for one from the second.
        const QDir out(QDir(target.path()).filePath(QString::fromLatin1(c.title)));
        QDir().mkpath(out.path());
        auto temporary = std::make_shared<QTemporaryDir>();
        ASSERT_TRUE(temporary->isValid());
        {
            // The inner block closes the file, which flushes its bytes before the cooking starts.
            QFile package(QDir(temporary->path()).filePath(QStringLiteral("Oak.vgr")));
            ASSERT_TRUE(package.open(QIODevice::WriteOnly));
            package.write(c.package);
        }
        auto controller = Tev::Async::createFutureController<ArchiveExportResult>(QStringLiteral("cook"));
        std::shared_ptr<QObject> watcher;
        Tev::Async::AsyncController state;
        // Called directly, without the image and package steps of exportVGRAR. The result is
        // checked right after with no wait, so the call has to report before it returns.
        runArchiveCooker(controller, out.path(), QStringLiteral("Oak"), temporary, watcher, state);
        ASSERT_EQ(controller->future().resultCount(), 1);
        const ArchiveExportResult result = controller->future().result();
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(QFileInfo(out.filePath(QStringLiteral("Oak.vgrar"))).isFile(), c.written);
        if (c.written) {
            ASSERT_FALSE(result.cookEntries.isEmpty());
            EXPECT_TRUE(result.cookEntries.join('\n').contains(QStringLiteral("Url: pkg:///nothing_here")))
                << result.cookEntries.join('\n').toStdString();
            QFile archive(out.filePath(QStringLiteral("Oak.vgrar")));
            ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
            EXPECT_TRUE(archive.readAll().startsWith("7z\xBC\xAF\x27\x1C"));
        }
    }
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
    // Nothing here makes this folder. Images and package are staged elsewhere, so the failure
    // shows up when the cooker writes the archive and comes back as its exit code.
    const QString missingTarget = QDir(target.path()).filePath(QStringLiteral("not/there"));
    for (const FailureCase& c :
         {FailureCase{"no cooker in the folder", emptyFolder.path(), target.path(), "cannot start"},
          FailureCase{"the cook cannot write the archive", QFileInfo(QStringLiteral(TEV_CRUCCOOKER)).path(), missingTarget,
                      "failed with exit code 2"}}) {
        SCOPED_TRACE(c.title);
        setArchiveCookerFolder(c.cookerFolder);
        std::vector<std::string> errors;
        // Messages of other severities are dropped, so that warnings do not upset the check for
        // exactly one error further down.
        materialUtilsLogger().setFunction([&errors](int severity, const std::string&, const std::string& message) {
            if (severity == Tev::Logger::Error)
                errors.push_back(message);
        });
        // The first eight characters of the title name the material, "no cooke" and "the cook", so
        // the two cases do not ask for the same name.
        const auto operation =
            exportVGRAR(material(QByteArray(c.title).left(8))->ownReference(), options(), c.targetFolder, "Oak");
        ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 120000));
        ASSERT_FALSE(operation.future().isCanceled());
        materialUtilsLogger().setFunction({});
        EXPECT_FALSE(operation.future().result().written);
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
    // The function holds a reference to the local errors vector, so it is taken out before an
    // assertion can leave the test.
    materialUtilsLogger().setFunction({});
    // No wait comes before this: the failure has to be found during the call itself, and the zero
    // renders below show that it is found before the material is asked to render.
    ASSERT_TRUE(operation.future().isFinished());
    EXPECT_FALSE(operation.future().isCanceled());
    EXPECT_FALSE(operation.future().result().written);
    EXPECT_EQ(asset->renders.load(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(target.path()).filePath(QStringLiteral("Oak.vgrar"))));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("temporary folder"), std::string::npos) << errors[0];
}

TEST_F(ArchiveExport, ACancelDuringTheImagesEndsCancelledWithoutCooking)
{
    MaterialUtilsTest::WorkflowMaterial* asset = material("held", false);
    const auto operation = exportVGRAR(asset->ownReference(), options(), target.path(), QStringLiteral("Oak"));
    // Waiting for the held render to begin pins the cancel to the image step; without it the
    // cancel could land before any work had started. The release comes after the cancel, so the
    // render cannot finish normally first.
    ASSERT_TRUE(Tev::Test::waitUntil([asset] { return asset->renders.load() == 1; }));
    operation.controller()->cancel();
    asset->release();
    ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 20000));
    EXPECT_TRUE(operation.future().isCanceled());
    // A cancelled export carries no result, so a caller has to look at isCanceled() before asking
    // for one.
    EXPECT_EQ(operation.future().resultCount(), 0);
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(noTemporaryLeft());
}

} // namespace
