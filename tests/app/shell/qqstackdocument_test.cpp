// The Create lab's document on a real asset database: the empty stack it
// makes is one the layer panel edits, a session's reference takes its place,
// imports keep only files that are images or cooked archives whatever their
// names say, and exports are refused, writing nothing, when they cannot be
// done.
#include "MaterialAssetsFixture.h"

#include "shell/QQStackDocument.h"
#include "stack/items/QQTree.h"
#include "stack/models/StackDataModel.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/Tree.h"
#include "simpleassets/DecodedPhotographs.h"
#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/batch/BatchRenderer.h"

#include "assets/AssetDatabaseService.h"

#include "assets/AssetReference.h"
#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"

#include "support/TestSupport.h"

#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/Surface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QSize>
#include <QThread>
#include <QtConcurrent>
#include <QUrl>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Tev::CrucGUI::QQStackDocument;

// The dispatcher of asynchronous work, set for a test's length and taken
// back however the test ends (an assertion that returns early included).
// It is taken back once the process-wide batch renderer has ended what the
// test set off: a render of the document still running then (one an edit or
// an export started, which the test does not wait for) had its next steps
// queued on this thread, found no dispatcher for them, and its request never
// ended; every render of the tests after it waited behind it for ever.
struct ScopedDispatcher {
    ScopedDispatcher() { Tev::Async::setDispatcher(&dispatcher); }
    ~ScopedDispatcher()
    {
        EXPECT_TRUE(Tev::Test::waitUntilSettled(
            [] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); }, {dispatcher.threadPool()}))
            << "a render of the test did not end";
        Tev::Async::setDispatcher(nullptr);
    }
    ScopedDispatcher(const ScopedDispatcher&) = delete;
    ScopedDispatcher& operator=(const ScopedDispatcher&) = delete;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
};

class StackDocumentTest : public MetaCompositingTest::MaterialAssetsFixture {
protected:
    // An empty stack edited through `tree`, as LAYERS edits it.
    void editEmptyStack(Tev::MetaCompositing::QQTree& tree)
    {
        document.createEmptyStack();
        tree.setUndoStack(document.undoStack());
        tree.setCurrentTempTreeRef(document.tempPresetRef());
    }

    QString write(const QString& name, const QByteArray& content) const
    {
        const QString path = dataHome.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    static QString url(const QString& path) { return QUrl::fromLocalFile(path).toString(); }
    // The photographs dropped on the empty stack, a layer each, as LAYERS
    // drops them.
    static void insertPhotographs(Tev::MetaCompositing::QQTree& tree, const QStringList& urls)
    {
        tree.insertImageLayerFromUrlsInEmptyTree(urls,
                                                 Tev::MetaCompositing::StackDataModelRoles::ImageDropType::ImageLayerWithI2M);
    }
    // The document's stack, null while it has none.
    Tev::MetaCompositing::Tree* stackTree()
    {
        auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(
            Tev::Assets::AssetDatabaseService::instance()->getAsset(document.tempPresetRef()));
        auto* stack = preset ? qobject_cast<Tev::MetaCompositing::TreeAsset*>(preset->sourceAsset()) : nullptr;
        return stack ? stack->tree() : nullptr;
    }
    // The image layer of the document's stack that reads the file.
    Tev::SimpleAssets::ImageAsset* imageLayerOf(const QString& path)
    {
        Tev::MetaCompositing::Tree* tree = stackTree();
        if (!tree)
            return nullptr;
        Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
        for (Tev::MetaCompositing::TreeNode* node : tree->nodes)
            if (node)
                for (Tev::RenderableBase::RenderablePreset* layer : node->presets.values())
                    if (auto* image = qobject_cast<Tev::SimpleAssets::ImageAsset*>(service->getAsset(layer->assetRef.value())))
                        if (image->resolveExternalFileUrl().toLocalFile() == path)
                            return image;
        return nullptr;
    }
    // The judgement of the imports of `urls`, waited for: it keeps them all.
    void judgeAllKept(const QStringList& urls)
    {
        QSignalSpy judged(&document, &QQStackDocument::importsJudged);
        document.judgeImports(urls);
        ASSERT_TRUE(judged.count() == 1 || judged.wait(30000));
        ASSERT_EQ(judged.at(0).at(1).toStringList(), urls);
    }
    // A read of the layer's photograph, as a render reads it: off the GUI
    // thread. Its failure, empty when it read.
    static QString readFailureOffTheGuiThread(Tev::SimpleAssets::ImageAsset* image)
    {
        return QtConcurrent::run([image] { return image->readFailure(); }).result();
    }
    static void registerCodecs()
    {
        static const bool registered = [] {
            Tev::SurfacesUtils::registerImageCodecs();
            return true;
        }();
        (void)registered;
    }

    QQStackDocument document;
};

TEST_F(StackDocumentTest, AnEmptyStackIsOneTheLayerPanelEdits)
{
    EXPECT_EQ(document.tempPresetRef(), nullptr);
    QSignalSpy changed(&document, &QQStackDocument::documentChanged);
    document.createEmptyStack();
    Tev::Assets::AssetReference* preset = document.tempPresetRef();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->scope(), Tev::Assets::AssetReference::Scope::Temporary);
    EXPECT_EQ(changed.count(), 1);

    Tev::MetaCompositing::QQTree tree;
    tree.setUndoStack(document.undoStack());
    tree.setCurrentTempTreeRef(preset);
    ASSERT_NE(tree.currentTempTreeRef(), nullptr) << "the preset wraps a temporary tree";
    EXPECT_FALSE(tree.treeCanBeSaved());
    insertPhotographs(tree, QStringList{url(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")))});
    EXPECT_TRUE(tree.treeCanBeSaved());
    document.undo();
    EXPECT_FALSE(tree.treeCanBeSaved()) << "the document's undo stack is the panel's";
    document.redo();
    EXPECT_TRUE(tree.treeCanBeSaved());

    // A new stack is another one.
    document.createEmptyStack();
    EXPECT_NE(document.tempPresetRef(), preset);
}

TEST_F(StackDocumentTest, ASessionReferenceTakesThePlaceOfTheOwnStack)
{
    document.createEmptyStack();
    Tev::Assets::AssetReference* own = document.tempPresetRef();
    Tev::Assets::AssetReference* other = photo->cloneReference(&document);
    document.setSourceRef(other);
    EXPECT_EQ(document.tempPresetRef(), other);
    document.setSourceRef(nullptr);
    EXPECT_EQ(document.tempPresetRef(), own);
}

// A document named after the resolution was set (QML sets a new window's
// properties in no fixed order) is rendered all the same: a render of it
// starts, without an edit asking for one.
TEST_F(StackDocumentTest, ADocumentNamedIsRenderedWhateverTheOrderOfItsProperties)
{
    const ScopedDispatcher dispatcher;
    document.setLog2Res(8);
    QSignalSpy computing(&document, &QQStackDocument::isComputingChanged);
    document.setSourceRef(photo->cloneReference(&document));
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return computing.count() > 0; }, 10000));
    // A render left running past the test holds the renders of the tests after it.
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 30000));
    document.setSourceRef(nullptr);
}

// A request that cannot render (its asset has left the library) ends at once
// without a finished render: the document is not left computing for ever,
// which would keep the busy indicator up and block whoever waits for it.
TEST_F(StackDocumentTest, ARenderThatCannotStartLeavesTheDocumentIdle)
{
    document.setSourceRef(new Tev::Assets::AssetReference(QByteArray("gone"), QStringLiteral("gone"),
                                                          Tev::Assets::AssetReference::Scope::Temporary, &document));
    document.requestEvaluation();
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 10000));
}

// The channels the material makes are told whenever they change, as the
// stack is edited and the user undoes and redoes: EXPORT enables its button
// from them. An undo made in the Explore lab asks for no render of the
// stack, so no finished render told that the stack emptied by it makes no
// channel any more, and the button stayed enabled for an export that was
// refused. No render is asked for here, as there.
TEST_F(StackDocumentTest, TheChannelsOfTheMaterialAreToldAsUndoEmptiesTheStack)
{
    registerCodecs();
    const ScopedDispatcher dispatcher;
    document.setLog2Res(7);
    Tev::MetaCompositing::QQTree tree;
    editEmptyStack(tree);
    QSignalSpy told(&document, &QQStackDocument::outputUsagesChanged);
    EXPECT_TRUE(document.outputUsages().isEmpty()) << "an empty stack makes no channel";

    struct Step {
        const char* title;
        std::function<void()> edit;
        bool makesChannels;
    };
    const std::vector<Step> steps = {
        {"a photograph's layer",
         [&] {
             insertPhotographs(tree, QStringList{url(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")))});
         },
         true},
        {"the layer undone", [&] { document.undo(); }, false},
        {"the layer redone", [&] { document.redo(); }, true},
        {"the layer undone again", [&] { document.undo(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        told.clear();
        step.edit();
        EXPECT_TRUE(Tev::Test::waitUntil([&] { return told.count() > 0; }, 10000)) << "the change is told";
        EXPECT_EQ(document.outputUsages().isEmpty(), !step.makesChannels);
    }
}

// Every edit of the stack renders it for the views, whoever made it and in
// whichever lab: an undo made in the Explore lab asks the document for no
// render, and back in the Create lab the views kept showing the state the
// stack had left while LAYERS and the export had the stack's. No render is
// asked for here, as there; each edit starts one.
TEST_F(StackDocumentTest, EveryEditOfTheStackRendersItForTheViews)
{
    registerCodecs();
    const ScopedDispatcher dispatcher;
    document.setLog2Res(7);
    Tev::MetaCompositing::QQTree tree;
    editEmptyStack(tree);
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 10000));
    // A value of the photograph filter's preset, set as its parameter's edit
    // and its undo set it: the layer panel is not there to ask for a render.
    const auto filterPreset = [&]() -> Tev::RenderableBase::RenderablePreset* {
        for (Tev::MetaCompositing::TreeNode* node : stackTree()->nodes)
            if (node && node->type.value() == QLatin1String("filter") && !node->presets.values().isEmpty())
                return node->presets.values().begin().value();
        return nullptr;
    };

    struct Step {
        const char* title;
        std::function<void()> edit;
    };
    const std::vector<Step> steps = {
        {"a photograph's layer",
         [&] {
             insertPhotographs(tree, QStringList{url(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")))});
         }},
        {"a value of its filter's preset",
         [&] {
             Tev::RenderableBase::RenderablePreset* preset = filterPreset();
             ASSERT_NE(preset, nullptr);
             preset->tweaks.set(1u, QVariant(0.02));
         }},
        {"the value taken back", [&] { filterPreset()->tweaks.remove(1u); }},
        {"the layer undone", [&] { document.undo(); }},
        {"the layer redone", [&] { document.redo(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        QSignalSpy computing(&document, &QQStackDocument::isComputingChanged);
        step.edit();
        EXPECT_TRUE(Tev::Test::waitUntil([&] { return computing.count() > 0; }, 10000)) << "no render started";
        EXPECT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 30000));
    }
}

TEST_F(StackDocumentTest, ImportsKeepImagesAndArchivesByTheirContent)
{
    const QString photoPath = Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"));
    const QString renamed = dataHome.filePath(QStringLiteral("photo.dat"));
    ASSERT_TRUE(QFile::copy(photoPath, renamed));
    const QString archive = QDir(QStringLiteral(TEV_FILTERS_DIR)).filePath(QStringLiteral("base_material.vgrar"));
    struct Case {
        const char* title;
        QString text;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"a photograph as a URL", url(photoPath), true},
        {"a photograph as a path", photoPath, true},
        {"a photograph under another name", url(renamed), true},
        {"a cooked archive", url(archive), true},
        {"text named as an image", url(write(QStringLiteral("notes.png"), "not an image\n")), false},
        {"an empty file", url(write(QStringLiteral("empty.jpg"), QByteArray())), false},
        {"a folder", url(dataHome.path()), false},
        {"a missing file", url(dataHome.filePath(QStringLiteral("missing.png"))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(document.readableFiles({c.text}), c.kept ? QStringList{c.text} : QStringList());
    }
    EXPECT_EQ(document.readableFiles({url(photoPath), cases[4].text, url(archive)}),
              (QStringList{url(photoPath), url(archive)}))
        << "the order is kept";
}

// A photograph the image readers refuse is refused before any layer is made,
// with the readers' reason in the words the window shows, and judgeImports
// tells the same.
TEST_F(StackDocumentTest, ImportRefusalSaysWhyAPhotographCannotBeRead)
{
    registerCodecs();
    const QString photoPath = Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"));
    QFile photo(photoPath);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    const QByteArray bytes = photo.readAll();
    ASSERT_GT(bytes.size(), 66);
    // The real file declaring 65535 x 65535 pixels in its header, its
    // checksum made right, so that only the size guard can refuse it.
    QByteArray huge = bytes;
    for (int offset : {16, 20}) {
        huge[offset] = 0;
        huge[offset + 1] = 0;
        huge[offset + 2] = char(0xFF);
        huge[offset + 3] = char(0xFF);
    }
    quint32 crc = 0xFFFFFFFFu; // PNG's CRC-32 over the chunk's type and data
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(huge[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    const QString archive = QDir(QStringLiteral(TEV_FILTERS_DIR)).filePath(QStringLiteral("base_material.vgrar"));
    struct Case {
        const char* title;
        QString text;
        QString refusal; // a beginning, empty when the file is imported
    };
    const std::vector<Case> cases = {
        {"a photograph", url(photoPath), QString()},
        {"a cooked archive", url(archive), QString()},
        {"text named as an image", url(write(QStringLiteral("notes.png"), "not an image\n")),
         QStringLiteral("\"notes.png\" is neither an image nor a material.")},
        {"a header declaring 65535 x 65535 pixels", url(write(QStringLiteral("huge.png"), huge)),
         QStringLiteral("The photograph \"huge.png\" could not be read: the image declares more pixels than its")},
        {"an arbitrary map of Netpbm", url(write(QStringLiteral("map.pam"), "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\n"
                                                                            "MAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x10")),
         QStringLiteral("The photograph \"map.pam\" could not be read: it is a PAM file")},
        {"the first 66 bytes of a photograph", url(write(QStringLiteral("cut.png"), bytes.left(66))),
         QStringLiteral("The photograph \"cut.png\" could not be read: the file ends before its image does.")},
    };
    QStringList texts;
    QStringList kept;
    QStringList refused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString refusal = document.importRefusal(c.text);
        if (c.refusal.isEmpty())
            EXPECT_EQ(refusal, QString());
        else
            EXPECT_TRUE(refusal.startsWith(c.refusal)) << refusal.toStdString();
        texts << c.text;
        if (c.refusal.isEmpty())
            kept << c.text;
        else
            refused << c.refusal;
    }

    // The window's import asks judgeImports alone, which judges the same
    // way off the GUI thread (a header check may take long) and tells the
    // refusals in the list's order.
    QSignalSpy judged(&document, &QQStackDocument::importsJudged);
    document.judgeImports(texts);
    ASSERT_TRUE(judged.count() == 1 || judged.wait(30000));
    EXPECT_EQ(judged.at(0).at(1).toStringList(), kept);
    const QStringList refusals = judged.at(0).at(2).toStringList();
    ASSERT_EQ(refusals.size(), refused.size()) << refusals.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < refusals.size(); ++i)
        EXPECT_TRUE(refusals[i].startsWith(refused[i])) << refusals[i].toStdString();
}

// Some photographs pass every check of their readers before decoding and
// are refused only while decoding: judgeImports decodes them off the GUI
// thread and says why, in importRefusal's words; photographs that read and
// cooked archives are kept, in the order given. A layer was made of such a
// file, black, with no word in the window.
TEST_F(StackDocumentTest, JudgedImportsLeaveOutPhotographsThatDoNotDecode)
{
    registerCodecs();
    const QString photoPath = Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"));
    QFile photo(photoPath);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    QByteArray damaged = photo.readAll();
    // The compressed pixels' first bytes after the zlib header made a block
    // type zlib does not know; the header and the chunks' layout stay whole.
    const int pixels = damaged.indexOf("IDAT") + 4;
    ASSERT_GT(pixels, 4);
    damaged[pixels + 2] = char(0xFF);
    const QString broken = url(write(QStringLiteral("broken.png"), damaged));
    ASSERT_EQ(document.importRefusal(broken), QString()) << "its readers' checks before decoding refuse it already";
    const QString archive = url(QDir(QStringLiteral(TEV_FILTERS_DIR)).filePath(QStringLiteral("base_material.vgrar")));

    QSignalSpy judged(&document, &QQStackDocument::importsJudged);
    const int first = document.judgeImports({url(photoPath), broken, archive});
    const int second = document.judgeImports({broken});
    EXPECT_NE(first, second);
    while (judged.count() < 2)
        ASSERT_TRUE(judged.wait(30000)) << judged.count() << " of the two requests answered";
    for (const QList<QVariant>& answer : judged) {
        const bool isFirst = answer.at(0).toInt() == first;
        SCOPED_TRACE(isFirst ? "three files" : "the damaged one");
        EXPECT_EQ(answer.at(1).toStringList(), isFirst ? (QStringList{url(photoPath), archive}) : QStringList());
        const QStringList refusals = answer.at(2).toStringList();
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_TRUE(refusals[0].startsWith(QStringLiteral("The photograph \"broken.png\" could not be read: ")))
            << refusals[0].toStdString();
        EXPECT_GT(refusals[0].size(), QStringLiteral("The photograph \"broken.png\" could not be read: .").size());
    }
}

// The resident memory of this process.
int64_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Judging a photograph before its import decodes none of its pixels, on the
// GUI thread that calls it, and keeps nothing of it: its layer decodes it,
// once, off that thread. A photograph of 8192 x 8192 pixels, 256 MiB once
// decoded, was decoded here and kept until a later load of the same file.
TEST_F(StackDocumentTest, ImportRefusalDecodesNoPixelAndKeepsNothing)
{
    registerCodecs();
    const QString big = dataHome.filePath(QStringLiteral("big.png"));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("oiiotool"), {QStringLiteral("--pattern"), QStringLiteral("constant:color=0.5,0.4,0.3"),
                                            QStringLiteral("8192x8192"), QStringLiteral("3"), QStringLiteral("-d"),
                                            QStringLiteral("uint8"), QStringLiteral("-o"), big});
    ASSERT_TRUE(tool.waitForFinished(300000) && tool.exitCode() == 0) << tool.readAll().toStdString();
    ASSERT_LT(QFileInfo(big).size(), 16 << 20);

    // The highest resident memory while the call runs, sampled beside it.
    std::atomic<bool> done{false};
    std::atomic<int64_t> highest{0};
    const int64_t before = residentBytes();
    ASSERT_GT(before, 0);
    std::thread sampler([&] {
        while (!done.load()) {
            const int64_t now = residentBytes();
            if (now > highest.load())
                highest.store(now);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const QString refusal = document.importRefusal(url(big));
    done.store(true);
    sampler.join();
    const int64_t after = residentBytes();
    EXPECT_EQ(refusal, QString());
    EXPECT_LT(highest.load() - before, int64_t(64) << 20) << "the photograph's pixels were decoded";
    EXPECT_LT(after - before, int64_t(16) << 20) << "something of the photograph is kept";
}

TEST_F(StackDocumentTest, ExportsThatCannotBeDoneAreRefusedAndWriteNothing)
{
    QSignalSpy finished(&document, &QQStackDocument::exportFinished);
    document.exportImages(dataHome.path(), QStringLiteral("oak"), QStringLiteral("png"), 9);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool()) << "no stack yet";
    EXPECT_EQ(finished.at(0).at(2).toString(), QStringLiteral("There is no material to export."));

    document.createEmptyStack();
    const QString file = write(QStringLiteral("blocked"), "a file\n");
    struct Case {
        const char* title;
        QString folder;
        QString name;
        QString message;
    };
    const std::vector<Case> cases = {
        {"an empty name", dataHome.path(), QStringLiteral("  "), QStringLiteral("The export name \"  \" is not a file name.")},
        {"a name with a folder", dataHome.path(), QStringLiteral("a/b"),
         QStringLiteral("The export name \"a/b\" is not a file name.")},
        {"a file as folder", url(file), QStringLiteral("oak"),
         QStringLiteral("The export folder \"%1\" does not exist.").arg(file)},
        {"no folder chosen", QString(), QStringLiteral("oak"), QStringLiteral("No export folder is chosen.")},
        {"a missing folder", dataHome.filePath(QStringLiteral("none")), QStringLiteral("oak"),
         QStringLiteral("The export folder \"%1\" does not exist.").arg(dataHome.filePath(QStringLiteral("none")))},
    };
    const QStringList before = QDir(dataHome.path()).entryList(QDir::Files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        finished.clear();
        document.exportImages(c.folder, c.name, QStringLiteral("png"), 9);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        EXPECT_EQ(finished.at(0).at(2).toString(), c.message);
        EXPECT_FALSE(document.isExporting());
    }
    EXPECT_EQ(QDir(dataHome.path()).entryList(QDir::Files), before);
}

// JPEG XR files, which the program's own readers know and refuse to read
// and so leave to this one, read as a grey square while they end in
// "WATCHED" and fail otherwise; the reads, and those made on the GUI
// thread, are counted.
const QByteArray kJpegXrStart("II\xBC\x01\x08\0\0\0", 8);

class WatchedCodecFactory : public Tev::Image::Codec::SurfaceCodecFactory {
public:
    static std::atomic<int>& reads()
    {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<int>& guiThreadReads()
    {
        static std::atomic<int> reads{0};
        return reads;
    }
    static void registerOnce()
    {
        static const bool registered = [] {
            Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
                Tev::Image::Codec::SurfaceCodecFactorySPtr(new WatchedCodecFactory));
            return true;
        }();
        (void)registered;
    }
    Tev::Image::Codec::Capabilities capabilities(QIODevice*, const QByteArray& format) const override
    {
        return format == "jxr" ? Tev::Image::Codec::Capabilities(Tev::Image::Codec::CanRead) : 0u;
    }
    Tev::Image::Codec::SurfaceCodecSPtr create(QIODevice* device, const QByteArray&) const override
    {
        return Tev::Image::Codec::SurfaceCodecSPtr(new Codec(device));
    }
    Tev::Image::Codec::FormatEntryList readableFormats() const override
    {
        return {{QStringLiteral("jxr"), QStringLiteral("Watched test image")}};
    }
    Tev::Image::Codec::FormatEntryList writableFormats() const override { return {}; }

private:
    class Codec : public Tev::Image::Codec::SurfaceCodec {
    public:
        explicit Codec(QIODevice* device)
            : m_device(device)
        {
        }
        bool read(Tev::Surfaces::SurfaceSPtr& surface, Tev::Image::Codec::SurfaceCodecOptions*) override
        {
            ++reads();
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++guiThreadReads();
            if (!m_device || !m_device->readAll().endsWith("WATCHED")) {
                noteReadFailure(QStringLiteral("its pixels are not watched ones"));
                return false;
            }
            surface.reset(new Tev::Surfaces::Surface);
            surface->allocate(Tev::Surfaces::SurfaceDescription(4, 4, Tev::Surfaces::PF_RGB8), 64);
            std::memset(surface->data(), 0x80, surface->byteSize());
            return true;
        }
        bool write(const Tev::Surfaces::SurfaceSPtr&, const Tev::Image::Codec::SurfaceCodecOptions*) override
        {
            return false;
        }

    private:
        QIODevice* m_device;
    };
};

// EXPORT is answered from what the stack's renders found of its
// photographs, with no decode on the GUI thread that pressed it: a large
// photograph stalled the window. A photograph found unreadable refuses the
// export at once, writing nothing.
TEST_F(StackDocumentTest, AnExportDecodesNoPhotographOnTheGuiThread)
{
    registerCodecs();
    WatchedCodecFactory::registerOnce();
    const ScopedDispatcher dispatcher;
    Tev::MetaCompositing::QQTree tree;
    editEmptyStack(tree);
    const QString wall = write(QStringLiteral("wall.jxr"), kJpegXrStart + "WATCHED");
    ASSERT_EQ(document.importRefusal(url(wall)).toStdString(), "");
    insertPhotographs(tree, QStringList{url(wall)});
    Tev::SimpleAssets::ImageAsset* image = nullptr;
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return (image = imageLayerOf(wall)) != nullptr; }, 10000));
    ASSERT_NE(image, nullptr) << "no layer of the photograph";

    const QDir out(dataHome.filePath(QStringLiteral("out")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    QSignalSpy finished(&document, &QQStackDocument::exportFinished);
    // Damaged since its layer's last render read it.
    write(QStringLiteral("wall.jxr"), kJpegXrStart + "BROKEN");
    WatchedCodecFactory::guiThreadReads() = 0;
    document.exportImages(out.path(), QStringLiteral("wall"), QStringLiteral("png"), 7);
    EXPECT_EQ(WatchedCodecFactory::guiThreadReads().load(), 0) << "the photograph was decoded on the GUI thread";
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000));
    EXPECT_FALSE(document.isExporting());

    // As a render reads it, off the GUI thread: known, it refuses the export.
    ASSERT_EQ(readFailureOffTheGuiThread(image), QStringLiteral("its pixels are not watched ones"));
    for (const QString& file : out.entryList(QDir::Files))
        QFile::remove(out.filePath(file));
    finished.clear();
    WatchedCodecFactory::guiThreadReads() = 0;
    document.exportImages(out.path(), QStringLiteral("wall"), QStringLiteral("png"), 7);
    EXPECT_EQ(WatchedCodecFactory::guiThreadReads().load(), 0);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(finished.at(0).at(2).toString().toStdString(),
              "Nothing is exported: the photograph \"wall.jxr\" of the stack could not be read: its pixels are "
              "not watched ones. Its layer's maps would be blank.");
    EXPECT_EQ(out.entryList(QDir::Files), QStringList());
}

// A photograph judged for its import is decoded once on its way into the
// stack: its layer's first read takes the judged pixels (it was decoded
// again there), unless the file changed since; later reads decode the file.
TEST_F(StackDocumentTest, AJudgedPhotographIsDecodedOnceForItsLayer)
{
    registerCodecs();
    WatchedCodecFactory::registerOnce();
    const ScopedDispatcher dispatcher;
    Tev::MetaCompositing::QQTree tree;
    editEmptyStack(tree);
    const QString wall = write(QStringLiteral("kept.jxr"), kJpegXrStart + "WATCHED");
    const QString changed = write(QStringLiteral("changed.jxr"), kJpegXrStart + "WATCHED");
    WatchedCodecFactory::reads() = 0;
    ASSERT_NO_FATAL_FAILURE(judgeAllKept({url(wall), url(changed)}));
    EXPECT_EQ(WatchedCodecFactory::reads().load(), 2);
    write(QStringLiteral("changed.jxr"), kJpegXrStart + "BROKEN, since");
    insertPhotographs(tree, QStringList{url(wall), url(changed)});
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return imageLayerOf(wall) && imageLayerOf(changed); }, 10000));
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 30000));

    const int judgedReads = WatchedCodecFactory::reads().load();
    EXPECT_EQ(readFailureOffTheGuiThread(imageLayerOf(wall)), QString());
    EXPECT_EQ(WatchedCodecFactory::reads().load(), judgedReads) << "decoded again for its layer";
    EXPECT_EQ(readFailureOffTheGuiThread(imageLayerOf(changed)), QStringLiteral("its pixels are not watched ones"))
        << "the pixels judged before the file changed were taken";
    EXPECT_EQ(readFailureOffTheGuiThread(imageLayerOf(wall)), QString());
    EXPECT_EQ(WatchedCodecFactory::reads().load(), judgedReads + 2);
    EXPECT_EQ(Tev::SimpleAssets::DecodedPhotographs::instance().keptBytes(), 0u);
}

TEST_F(StackDocumentTest, TheDefaultWorkflowHandedToQmlStaysWithItsModule)
{
    // Handed out through QML, as the main window asks for it: an object
    // without parent would become the JavaScript engine's to collect.
    qRegisterMetaType<Tev::Assets::AssetReference*>();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("stackDocument"), &document);
    QQmlExpression call(engine.rootContext(), nullptr, QStringLiteral("stackDocument.defaultWorkflowRef()"));
    auto* workflow = qvariant_cast<Tev::Assets::AssetReference*>(call.evaluate());
    ASSERT_FALSE(call.hasError()) << call.error().toString().toStdString();
    ASSERT_NE(workflow, nullptr);
    EXPECT_EQ(workflow, document.defaultWorkflowRef());
    EXPECT_EQ(QQmlEngine::objectOwnership(workflow), QQmlEngine::CppOwnership);
}

// Qt's warnings while one lives, from any thread, passed on to the handler
// before it.
class QtWarnings {
public:
    QtWarnings()
    {
        const std::lock_guard<std::mutex> lock(mutex());
        texts().clear();
        previous() = qInstallMessageHandler(&QtWarnings::take);
    }
    ~QtWarnings() { qInstallMessageHandler(previous()); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    QStringList written() const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        return texts();
    }

private:
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            const std::lock_guard<std::mutex> lock(mutex());
            texts().append(text);
        }
        if (previous())
            previous()(type, context, text);
    }
    static std::mutex& mutex()
    {
        static std::mutex guard;
        return guard;
    }
    static QStringList& texts()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

// Runs a tool of the machine's; what it writes on its standard output goes
// to `output` when named.
void runTool(const QString& program, const QStringList& arguments, const QString& output = QString())
{
    QProcess tool;
    if (output.isEmpty())
        tool.setProcessChannelMode(QProcess::MergedChannels);
    else
        tool.setStandardOutputFile(output);
    tool.start(program, arguments);
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        << program.toStdString() << ": " << tool.readAll().toStdString();
}

// The window's note of a photograph fitted to the square material gives its
// sides as its layer reads them, made by real tools: a portrait stored on
// its side, which the layer turns as its EXIF tag says (the note gave the
// stored 256 x 512 of a photograph the material shows 512 x 256), and a TGA
// of a colour map, of which the reader Qt's note asked wrote "QTgaHandler"
// warnings into the log at every import.
TEST_F(StackDocumentTest, AFittedPhotographIsToldAtTheSidesItsLayerReads)
{
    registerCodecs();
    const ScopedDispatcher dispatcher;
    const QString portrait = dataHome.filePath(QStringLiteral("portrait.jpg"));
    const QString colours = dataHome.filePath(QStringLiteral("colours.ppm"));
    const QString mapped = dataHome.filePath(QStringLiteral("mapped.tga"));
    runTool(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys\n"
                            "from PIL import Image\n"
                            "photo = Image.open(sys.argv[1]).convert('RGB')\n"
                            "tag = Image.Exif()\n"
                            "tag[0x0112] = 6\n"
                            "photo.resize((256, 512), Image.LANCZOS).save(sys.argv[2], exif=tag.tobytes())\n"
                            "photo.resize((64, 32), Image.LANCZOS).quantize(64).convert('RGB').save(sys.argv[3])\n"),
             Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")), portrait, colours});
    runTool(QStringLiteral("pamtotga"), {QStringLiteral("-cmap16"), colours}, mapped);
    ASSERT_FALSE(HasFatalFailure());
    QFile tga(mapped);
    ASSERT_TRUE(tga.open(QIODevice::ReadOnly));
    const QByteArray header = tga.read(18);
    ASSERT_TRUE(header.size() == 18 && header[1] == 1 && header[7] == 15)
        << "pamtotga wrote no map of 15-bit colours";

    struct Case {
        const char* title;
        QString file;
        int width;
        int height;
    };
    const std::vector<Case> cases = {
        {"a JPEG of 256 x 512 pixels stored on its side (EXIF Orientation 6)", portrait, 512, 256},
        {"a TGA of a colour map of 15-bit entries", mapped, 64, 32},
    };
    Tev::MetaCompositing::QQTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        editEmptyStack(tree);
        QSignalSpy fitted(&document, &QQStackDocument::photographFitted);
        const QtWarnings warnings;
        ASSERT_NO_FATAL_FAILURE(judgeAllKept({url(c.file)}));
        insertPhotographs(tree, QStringList{url(c.file)});
        ASSERT_TRUE(fitted.count() == 1 || fitted.wait(30000)) << "nothing was said of the fitted photograph";
        EXPECT_EQ(fitted.at(0).at(0).toString().toStdString(),
                  QStringLiteral("The photograph \"%1\" is %2 x %3 pixels and the material is square: the "
                                 "photograph is fitted to it, stretched out of its aspect.")
                      .arg(QFileInfo(c.file).fileName())
                      .arg(c.width)
                      .arg(c.height)
                      .toStdString());
        ASSERT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 30000));
        EXPECT_EQ(warnings.written().join(QLatin1Char('\n')).toStdString(), "");

        Tev::SimpleAssets::ImageAsset* image = imageLayerOf(c.file);
        ASSERT_NE(image, nullptr);
        const Tev::RenderableBase::CrucSurfaceSPtr read = QtConcurrent::run([image] {
                                                              return image->createSurface(
                                                                  image->usages().value(0));
                                                          }).result();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(QSize(int(read->getWidth()), int(read->getHeight())), QSize(c.width, c.height))
            << "the note and the layer disagree";
    }
}

// The note of the photographs an import fitted takes their sides from what
// the import's judgement decoded: of a format Qt's readers do not know, the
// photograph was decoded again for it, on the GUI thread, where a large TIFF
// or EXR stalled the window.
TEST_F(StackDocumentTest, TellingAFittedPhotographDecodesNothingOnTheGuiThread)
{
    registerCodecs();
    WatchedCodecFactory::registerOnce();
    const ScopedDispatcher dispatcher;
    Tev::MetaCompositing::QQTree tree;
    editEmptyStack(tree);
    const QString wall = write(QStringLiteral("told.jxr"), kJpegXrStart + "WATCHED");
    ASSERT_NO_FATAL_FAILURE(judgeAllKept({url(wall)}));
    WatchedCodecFactory::guiThreadReads() = 0;
    insertPhotographs(tree, QStringList{url(wall)});
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return imageLayerOf(wall) != nullptr; }, 10000));
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return !document.isComputing(); }, 30000));
    EXPECT_EQ(WatchedCodecFactory::guiThreadReads().load(), 0) << "the photograph was decoded on the GUI thread";
}

} // namespace
