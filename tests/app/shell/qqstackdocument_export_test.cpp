// The export of the Create lab's document through the export panel's queue,
// with the engine, the surface service and the image readers the program
// runs with: what a drop takes back.
#include "RenderFixture.h"

#include "export/qml/QQExportController.h"
#include "export/queue/ExportController.h"
#include "shell/QQStackDocument.h"
#include "stack/items/QQTree.h"
#include "stack/models/StackDataModelRoles.h"

#include "assets/materialutils/export/tasks/ExportTaskData.h"

#include "renderablebase/Usage.h"

#include "support/TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>

#include <memory>

namespace {

using Tev::CrucGUI::QQStackDocument;

class StackDocumentExportTest : public MetaCompositingTest::RenderFixture {
protected:
    static QString url(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

    // The photograph's stack made on a new empty stack of the document, as
    // the layer panel makes it, and the wait until the document shows its
    // channels.
    void importAndWaitForChannels(const QString& photograph)
    {
        document->setLog2Res(7);
        document->createEmptyStack();
        Tev::MetaCompositing::QQTree tree;
        tree.setUndoStack(document->undoStack());
        tree.setCurrentTempTreeRef(document->tempPresetRef());
        tree.insertImageLayerFromUrlsInEmptyTree(
            QStringList{url(photograph)}, Tev::MetaCompositing::StackDataModelRoles::ImageDropType::ImageLayerWithI2M);
        ASSERT_TRUE(tree.treeCanBeSaved());
        QSignalSpy outputs(document.get(), &QQStackDocument::outputsChanged);
        document->requestEvaluation();
        ASSERT_TRUE(Tev::Test::waitUntil(
            [&] { return outputs.count() > 0 && document->outputCount() > 0 && !document->isComputing(); }, 120000));
    }

    void TearDown() override
    {
        // Before the engine and the surface service go.
        document.reset();
        RenderFixture::TearDown();
    }

    QTemporaryDir folder;
    std::unique_ptr<QQStackDocument> document = std::make_unique<QQStackDocument>();
};

// Files of the user's own at the names of an export's channels, dated after
// its start (unpacked from an archive, copied from a machine whose clock is
// ahead), are no files of the export: a drop takes back what it put in place
// and nothing else, dropped before it wrote anything or after some files.
TEST_F(StackDocumentExportTest, ADroppedExportRemovesTheFilesItWroteAndNoOther)
{
    ASSERT_NO_FATAL_FAILURE(importAndWaitForChannels(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"))));
    QQStackDocument& document = *this->document;
    QStringList names{QStringLiteral("wall_notes.png"), QStringLiteral("other_baseColor.png")};
    for (const QVariant& usage : document.outputUsages())
        names << QStringLiteral("wall_%1.png").arg(usage.value<Tev::RenderableBase::Usage>().resolvedName());
    ASSERT_GT(names.size(), 4);
    const QDateTime later(QDate(2035, 6, 1), QTime(12, 0));
    const auto own = [](const QString& name) { return QByteArray("the user's own ") + name.toUtf8(); };

    Tev::CrucGUI::QQExportController exporter;
    struct Case {
        const char* title;
        // The drop comes once this many files are written (0: at once).
        unsigned filesBefore;
    };
    for (const Case& c : {Case{"at once", 0}, Case{"after a file", 1}}) {
        SCOPED_TRACE(c.title);
        const QDir out(folder.filePath(QString::fromLatin1(c.title).replace(QLatin1Char(' '), QLatin1Char('_'))));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        for (const QString& name : names) {
            QFile file(out.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(own(name));
            ASSERT_TRUE(file.flush());
            ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
        }
        // Which files the export had put in place when its drop came: those
        // whose content is no longer the user's.
        QStringList written;
        const auto drop = [&] {
            document.dropExport();
            for (const QString& name : names) {
                QFile file(out.filePath(name));
                if (!file.open(QIODevice::ReadOnly) || file.readAll() != own(name))
                    written << name;
            }
        };
        QMetaObject::Connection step;
        if (c.filesBefore > 0) {
            Tev::MaterialUtils::ExportController* queue = exporter.exportController();
            step = QObject::connect(queue, &Tev::MaterialUtils::ExportController::taskStateChanged, &document,
                                    [&, queue](Tev::MaterialUtils::ExportController::JobId job,
                                               Tev::MaterialUtils::ExportController::TaskEventType) {
                for (const Tev::MaterialUtils::ExportTaskData* task : queue->tasks()->tasks)
                    // Its progress counts the download, then each file.
                    if (task->id.value() == job && written.isEmpty() && document.isExporting()
                        && task->numberOfExportedFiles.value() >= c.filesBefore + 1)
                        drop();
            });
        }
        QSignalSpy finished(&document, &QQStackDocument::exportFinished);
        document.exportImages(out.path(), QStringLiteral("wall"), QStringLiteral("png"), 9, {}, false, nullptr,
                              &exporter);
        ASSERT_TRUE(document.isExporting());
        if (c.filesBefore == 0)
            drop();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(60000));
        QObject::disconnect(step);
        EXPECT_EQ(finished.at(0).at(2).toString().toStdString(), "The export was dropped.");
        EXPECT_EQ(written.size() > 0, c.filesBefore > 0) << written.join(QLatin1Char(' ')).toStdString();
        for (const QString& name : names) {
            QFile file(out.filePath(name));
            if (written.contains(name)) {
                EXPECT_FALSE(file.exists()) << name.toStdString() << ", written by the export, stays";
                continue;
            }
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString() << ", the user's, was removed";
            EXPECT_EQ(file.readAll(), own(name)) << name.toStdString();
            EXPECT_EQ(QFileInfo(file).lastModified(), later) << name.toStdString();
        }
        EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden).size(), names.size() - written.size());
    }
}

} // namespace
