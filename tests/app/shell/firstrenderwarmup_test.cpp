// The first render the Create lab's document prepares, with the engine, the
// surface service and the image readers the program runs with: the stack a
// first photograph makes, rendered ahead, leaves the first import's render
// little to build, an import meanwhile waits for it, and a document may go
// while it runs. Each test meets an engine of its own (the fixture ends the
// engine's service after each), whose programs and shader variants are not
// built yet.
#include "RenderFixture.h"

#include "shell/QQStackDocument.h"
#include "stack/items/QQTree.h"
#include "stack/models/StackDataModelRoles.h"

#include "renderablebase/batch/BatchRenderer.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

namespace {

using Tev::CrucGUI::QQStackDocument;

// The document with the engine, the surface service and the image readers
// the program runs with.
class FirstRenderTest : public MetaCompositingTest::RenderFixture {
protected:
    static QString url(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

    // Imports the photograph onto a new empty stack of the document, as the
    // layer panel does.
    static void importOnto(QQStackDocument& target, const QString& photograph)
    {
        target.createEmptyStack();
        Tev::MetaCompositing::QQTree tree;
        tree.setUndoStack(target.undoStack());
        tree.setCurrentTempTreeRef(target.tempPresetRef());
        tree.insertImageLayerFromUrlsInEmptyTree(
            QStringList{url(photograph)}, Tev::MetaCompositing::StackDataModelRoles::ImageDropType::ImageLayerWithI2M);
        ASSERT_TRUE(tree.treeCanBeSaved());
    }

    // The import, and the wait until the document shows the material's channels.
    void importAndWaitForChannels(const QString& photograph)
    {
        ASSERT_NO_FATAL_FAILURE(importOnto(*document, photograph));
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

    std::unique_ptr<QQStackDocument> document = std::make_unique<QQStackDocument>();
};

// The processor time the engine's render thread has used so far, in clock
// ticks: where the software rasteriser compiles the shader variants of the
// engine's draws and the driver builds its programs; the shading itself runs
// on the rasteriser's threads.
long engineRenderThreadTicks()
{
    long ticks = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Engine render"
            || !stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the name in parentheses: utime and stime are the
        // 12th and 13th.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toLong() + fields[12].toLong();
    }
    return ticks;
}

// The stack a first photograph makes, rendered ahead at the document's
// resolution, builds what the first import's render would otherwise build on
// the engine's render thread: that thread then spends less than a quarter of
// the preparation's processor time on the import of a real photograph.
TEST_F(FirstRenderTest, APreparedFirstRenderLeavesTheFirstImportLittleToBuild)
{
    document->setLog2Res(9);
    const QString astronaut = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    ASSERT_TRUE(QFile::exists(astronaut)) << "python3-skimage's photographs are needed";

    QSignalSpy prepared(document.get(), &QQStackDocument::firstRenderPreparedChanged);
    const long start = engineRenderThreadTicks();
    document->prepareFirstRender();
    EXPECT_FALSE(document->isFirstRenderPrepared());
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return document->isFirstRenderPrepared(); }, 120000));
    EXPECT_EQ(prepared.count(), 1);
    const long preparation = engineRenderThreadTicks() - start;
    ASSERT_GT(preparation, 0) << "the engine's render thread did not work for the preparation";

    importAndWaitForChannels(astronaut);
    const long import = engineRenderThreadTicks() - start - preparation;
    EXPECT_LT(4 * import, preparation) << import << " ticks for the import, " << preparation << " prepared";

    document->prepareFirstRender();
    EXPECT_TRUE(document->isFirstRenderPrepared()) << "a second call prepares nothing again";
    EXPECT_EQ(prepared.count(), 1);
}

// A photograph imported while the preparation runs waits for it on the
// engine's thread and gets its channels.
TEST_F(FirstRenderTest, AnImportDuringTheFirstRenderPreparedWaitsForIt)
{
    document->setLog2Res(8);
    document->prepareFirstRender();
    importAndWaitForChannels(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return document->isFirstRenderPrepared(); }, 120000));
}

// Quitting while the preparation renders: the document goes at once, its
// render cancelled (the sanitizer lane checks that nothing is left behind).
TEST_F(FirstRenderTest, ADocumentGoesWhileItsFirstRenderIsPrepared)
{
    QQStackDocument leaving;
    leaving.setLog2Res(8);
    leaving.prepareFirstRender();
}

// The same in the turn of the event loop in which the document asked for a
// render of its stack: the calls it queued for itself that turn are not made
// on what is left of it while the preparation's render stops. Every call
// delivered to the document is seen by an application event filter, which
// tells those that came once its own state had gone (after its destroyed
// signal, where only its base object is left).
TEST_F(FirstRenderTest, ADocumentGoesInTheTurnItAskedForARenderWhileItsFirstRenderIsPrepared)
{
    class CallsTo : public QObject {
    public:
        explicit CallsTo(const QObject* receiver)
            : m_receiver(receiver)
        {
            QCoreApplication::instance()->installEventFilter(this);
            connect(receiver, &QObject::destroyed, this, [this] { m_gone = true; });
        }
        ~CallsTo() override { QCoreApplication::instance()->removeEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == m_receiver && event->type() == QEvent::MetaCall)
                ++(m_gone ? afterItsStateWent : whileItLived);
            return false;
        }
        int whileItLived = 0;
        int afterItsStateWent = 0;

    private:
        const QObject* m_receiver;
        bool m_gone = false;
    };
    auto leaving = std::make_unique<QQStackDocument>();
    CallsTo calls(leaving.get());
    leaving->setLog2Res(8);
    leaving->createEmptyStack();
    leaving->requestEvaluation();
    leaving->prepareFirstRender();
    leaving.reset();
    EXPECT_EQ(calls.afterItsStateWent, 0) << "calls queued by the document ran on what was left of it ("
                                          << calls.whileItLived << " while it lived)";
}

// A document that goes during the render of its stack leaves that render to
// the process-wide batch renderer, and the services end only once it has
// ended: a render whose engine and database had gone did not always end,
// and the batch renderer, which starts a request once the one before has
// ended, rendered nothing more in the process (the next case's import
// waited until its bound).
TEST_F(FirstRenderTest, TheServicesEndAfterTheRenderOfADocumentThatWentDuringIt)
{
    auto leaving = std::make_unique<QQStackDocument>();
    leaving->setLog2Res(11);
    ASSERT_NO_FATAL_FAILURE(importOnto(*leaving, Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"))));
    leaving->requestEvaluation();
    ASSERT_TRUE(leaving->isComputing());
    leaving.reset();
    document.reset();
    endServices();
    EXPECT_FALSE(Tev::RenderableBase::BatchRenderer::instance().isBusy());
}

} // namespace
