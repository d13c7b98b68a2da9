// Runs the Qt Quick Tests of the QML interface in a temporary home: the
// program's types and QML modules registered, the asset library loaded and
// completed with the shipped content, and the context objects the panels
// reach by name. `fixture` compares item pictures with the references.
#include "ScreenshotComparer.h"

#include "CrucGuiResources.h"
#include "main/DatabaseCompletion.h"
#include "main/Registration.h"
#include "main/Startup.h"

#include "application/App.h"
#include "assetutils/AssetUtils.h"
#include "context/GlobalScope.h"
#include "context/KeysManager.h"
#include "context/PauseManager.h"
#include "context/QmlUtils.h"
#include "materialutils/collections/LinkedCollectionsWatcher.h"
#include "settings/UserSettingsController.h"

#include "assets/AssetDatabaseService.h"
#include "core/messaging/MessagingService.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/thumbnails/ThumbnailCacheController.h"
#include "core/async/AsyncEventDispatcher.h"
#include "core/messaging/MessagingService.h"
#include "nimbra/linking/LinkerApi.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "sorbex/Renderer.h"
#include "sorbex/Service.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QVariantList>
#include <QtQuickTest>

#include <atomic>
#include <memory>
#include <thread>

static void registerBundle()
{
    Q_INIT_RESOURCE(crucgui);
}

namespace {

const char* const photographFolder = "/usr/lib/python3/dist-packages/skimage/data";

// What the QML tests need from native code: pictures of items compared with
// the references, and real files in a working folder.
class Fixture : public QObject {
    Q_OBJECT
public:
    explicit Fixture(QString workingFolder) : m_folder(std::move(workingFolder)) {}

    // The item's picture in its window against "references/<name>.png",
    // the areas of the `masked` items (texts that change from run to run,
    // such as dates) painted over first. With TEV_UPDATE_REFERENCES set the
    // reference is written instead.
    Q_INVOKABLE bool matchesReference(QQuickItem* item, const QString& name, const QVariantList& masked = {})
    {
        m_lastMessage.clear();
        if (!item || !item->window()) {
            m_lastMessage = QStringLiteral("no item or no window");
            return false;
        }
        // A grab renders the scene as it is now (polish, sync and a frame of
        // its own), so no wait for a frame is needed; the picture is taken
        // again, events delivered in between, until two in a row agree and
        // whatever was still moving (a transition, a list laying out) has
        // settled.
        QImage picture = grab(item);
        for (int attempt = 0;; ++attempt) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QImage again = grab(item);
            if (again == picture)
                break;
            picture = std::move(again);
            if (attempt == 200) {
                m_lastMessage = name + QStringLiteral(": the picture kept changing over 200 grabs");
                return false;
            }
        }
        {
            const qreal ratio = item->window()->effectiveDevicePixelRatio();
            QPainter painter(&picture);
            for (const QVariant& entry : masked) {
                auto* hidden = qobject_cast<QQuickItem*>(entry.value<QObject*>());
                if (!hidden)
                    continue;
                const QRectF rect = hidden->mapRectToItem(item, QRectF(0, 0, hidden->width(), hidden->height()));
                painter.fillRect(QRectF(rect.topLeft() * ratio, rect.size() * ratio), Qt::magenta);
            }
        }
        const QString reference = QStringLiteral(TEV_REFERENCE_DIR "/%1.png").arg(name);
        if (qEnvironmentVariableIsSet("TEV_UPDATE_REFERENCES"))
            return picture.save(reference);
        const CrucGuiTest::Comparison comparison = CrucGuiTest::compareImages(picture, QImage(reference), 24, 0.005);
        if (!comparison.match) {
            const QString failed = QStringLiteral(TEV_BINARY_DIR "/tests/crucgui_screenshots");
            QDir().mkpath(failed);
            picture.save(failed + QStringLiteral("/%1.png").arg(name));
            m_lastMessage = name + QStringLiteral(": ") + comparison.message + QStringLiteral(", picture in ") + failed;
        }
        return comparison.match;
    }
    Q_INVOKABLE QString lastMessage() const { return m_lastMessage; }

    static QImage grab(QQuickItem* item)
    {
        const QImage window = item->window()->grabWindow();
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal ratio = window.devicePixelRatio();
        return window.copy(QRect(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                                 qRound(area.height() * ratio)));
    }

    // A copy of a photograph of the image library in the working folder.
    Q_INVOKABLE QUrl photographUrl(const QString& name, const QString& copyName = QString()) const
    {
        const QString target = QDir(m_folder).filePath(copyName.isEmpty() ? name : copyName);
        QFile::remove(target);
        if (!QFile::copy(QDir(QString::fromLatin1(photographFolder)).filePath(name), target))
            return {};
        return QUrl::fromLocalFile(target);
    }
    Q_INVOKABLE QUrl folderUrl(const QString& relativePath) const
    {
        const QString path = QDir(m_folder).filePath(relativePath);
        QDir().mkpath(path);
        return QUrl::fromLocalFile(path);
    }
    Q_INVOKABLE bool fileExists(const QUrl& url) const { return QFile::exists(url.toLocalFile()); }
    // A small file in a folder (made as needed); its path.
    Q_INVOKABLE QString writeFile(const QString& folder, const QString& name) const
    {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("cached") != 6)
            return {};
        return file.fileName();
    }
    Q_INVOKABLE bool pathExists(const QString& path) const { return QFile::exists(path); }
    // What a folder holds, hidden entries too, by name.
    Q_INVOKABLE QStringList entries(const QString& path) const
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    // Tells the user the texts from a thread of its own, as a save on a pool
    // thread does.
    Q_INVOKABLE void informFromAnotherThread(int type, const QStringList& texts) const
    {
        std::thread([type, texts] {
            for (const QString& text : texts)
                Tev::CrucBase::informUser(Tev::CrucBase::InformationType(type), text.toStdString());
        }).join();
    }
    // The first built-in workflow of the library.
    Q_INVOKABLE Tev::Assets::AssetReference* firstWorkflowRef() const
    {
        auto* workflows = qobject_cast<Tev::Assets::CollectionAsset*>(
            Tev::Assets::AssetDatabaseService::instance()->getAsset(Tev::CrucGUI::AssetUtils::getWorkflowsCollectionRef()));
        return workflows && workflows->assetCount() > 0 ? workflows->collectionAssetAssets.at(0) : nullptr;
    }
    // A cooked archive the build ships in the assets folder, e.g.
    // "Materials/Basics/tiles.vgrar"; with `copyFolder`, a copy in that folder of
    // the working folder, named `copyName` when given.
    Q_INVOKABLE QUrl shippedUrl(const QString& relativePath, const QString& copyFolder = QString(),
                                const QString& copyName = QString()) const
    {
        const QString shipped = QDir(Tev::AppUtils::App::applicationAssetsPath()).filePath(relativePath);
        if (copyFolder.isEmpty())
            return QFile::exists(shipped) ? QUrl::fromLocalFile(shipped) : QUrl();
        const QString folder = QDir(m_folder).filePath(copyFolder);
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(copyName.isEmpty() ? QFileInfo(shipped).fileName() : copyName);
        QFile::remove(target);
        return QFile::copy(shipped, target) ? QUrl::fromLocalFile(target) : QUrl();
    }

    // Asks the installed messaging service from a worker thread, as the
    // asset library's project import does; the caller blocks until the
    // question is closed.
    Q_INVOKABLE void askFromWorker(const QString& key)
    {
        if (m_asker.joinable())
            m_asker.join();
        m_answered = false;
        m_asker = std::thread([this, key = key.toStdString()] {
            m_answer = Tev::CrucBase::requestConfirmation(key);
            m_answered = true;
        });
    }
    Q_INVOKABLE bool questionAnswered() const { return m_answered; }
    Q_INVOKABLE bool lastAnswer() const { return m_answer; }
    ~Fixture() override
    {
        if (m_asker.joinable())
            m_asker.join();
    }

    // An export preset of the user's own, cooked by the build.
    Q_INVOKABLE QUrl userPresetUrl() const { return QUrl::fromLocalFile(QStringLiteral(TEV_USER_PRESET)); }

private:
    QString m_folder;
    QString m_lastMessage;
    std::thread m_asker;
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_answer{false};
};

class Setup : public QObject {
    Q_OBJECT
public:
    explicit Setup(const QString& home) : m_home(home) {}

public slots:
    void applicationAvailable()
    {
        registerBundle();
        Tev::CrucGUI::registerModuleResources();
        const QString linker = QStringLiteral(TEV_BINARY_DIR "/bin/libsorbex_linker.so");
        if (m_linker.load(linker.toLocal8Bit().constData()))
            Nimbra::Details::setLinkerApi(&m_linker.api());
        Tev::AppUtils::registerTypes();
        Tev::AppUtils::resourcePacks();
        m_settings = std::make_unique<Tev::Settings::UserSettingsSingleton>();
        m_surfaces = std::make_unique<Tev::RenderableBase::CrucSurfaceService>();
        // Materials render as in the program (the export panel writes them):
        // the engine of the build, GPU transfers on a context of their own,
        // a render cache in the home.
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
        m_surfaces->setCallSynchronizeAndRenderFromOwnContext(true);
        m_cachePath = QDir(m_home).filePath(QStringLiteral("renderCache"));
        m_cache = std::make_unique<Tev::RenderableBase::RenderableCacheController>(
            Tev::RenderableBase::RenderableCacheFolderSetting{[this] { return m_cachePath; },
                                                              [this](const QString& path) { m_cachePath = path; }});
        Tev::RenderableBase::setRenderableCacheController(m_cache.get());
        m_dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
        Tev::Async::setDispatcher(m_dispatcher.get());
        Tev::Assets::ThumbnailCacheController::instance();
        Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
        QObject::connect(service, &Tev::Assets::AssetDatabaseService::databaseChanged, service,
                         [service] { Tev::AppUtils::onDatabaseChanged(service); });
        service->load();
        m_utils = std::make_unique<Tev::CrucGUI::AssetUtils>();
        if (service->getDatabase())
            Tev::MaterialUtils::LinkedCollectionsWatcher::createInstance();
        m_evaluation = std::make_unique<Tev::Sorbex::SorbexEvaluationManager_>();
        m_evaluation->initRenderer();
        m_fixture = std::make_unique<Fixture>(QDir(m_home).filePath(QStringLiteral("work")));
        QDir().mkpath(QDir(m_home).filePath(QStringLiteral("work")));
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(":/crucgui/Common"));
        engine->addImportPath(QStringLiteral(":/crucgui/Apps/Sorbex Crucivel"));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("AssetUtils"), m_utils.get());
        context->setContextProperty(QStringLiteral("SurfacesIOUtils"), Tev::AppUtils::surfacesIOService());
        context->setContextProperty(QStringLiteral("GlobalScope"), &m_globalScope);
        context->setContextProperty(QStringLiteral("KeysManager"), &m_keys);
        context->setContextProperty(QStringLiteral("PauseManager"), &m_pause);
        context->setContextProperty(QStringLiteral("QmlUtils"), &m_qmlUtils);
        context->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    void cleanupTestCase()
    {
        m_fixture.reset();
        // Renders still under way finish first: their last steps need the
        // main thread, which the engine's shutdown would block.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000
               && (Tev::RenderableBase::BatchRenderer::instance().isBusy() || waited.elapsed() < 500)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        m_evaluation->shutdown();
        m_evaluation.reset();
        Tev::Sorbex::Service::instance().shutdown();
        Tev::RenderableBase::setRenderableCacheController(nullptr);
        m_cache.reset();
        m_utils.reset();
        Tev::MaterialUtils::LinkedCollectionsWatcher::destroyInstance();
        Tev::Assets::AssetDatabaseService::shutdown();
        Tev::Async::setDispatcher(nullptr);
        m_dispatcher.reset();
        m_surfaces.reset();
        m_settings.reset();
    }

private:
    QString m_home;
    Nimbra::Details::LinkerLibrary m_linker;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> m_settings;
    std::unique_ptr<Tev::RenderableBase::CrucSurfaceService> m_surfaces;
    QString m_cachePath;
    std::unique_ptr<Tev::RenderableBase::RenderableCacheController> m_cache;
    std::unique_ptr<Tev::Sorbex::SorbexEvaluationManager_> m_evaluation;
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
    std::unique_ptr<Tev::CrucGUI::AssetUtils> m_utils;
    std::unique_ptr<Fixture> m_fixture;
    Tev::CrucGUI::GlobalScope m_globalScope;
    Tev::CrucGUI::KeysManager m_keys;
    Tev::CrucGUI::PauseManager m_pause;
    Tev::CrucGUI::QmlUtils m_qmlUtils;
};

} // namespace

int main(int argc, char** argv)
{
    // A home of its own: settings, library, caches and logs start empty.
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QDir(home.path()).filePath(QString::fromLatin1(variable).toLower()).toLocal8Bit());
    Tev::AppUtils::App::prepareApplication();
    QApplication application(argc, argv);
    Setup setup(home.path());
    return quick_test_main_with_setup(argc, argv, "crucgui_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "crucgui_qmltest.moc"
