// Runs the QML tests of the asset utilities: the invokables of the context
// property "AssetUtils", the file information item and the launcher-link item,
// on a real database in a temporary data home with cooked archives.
#include "../../materialutils/MaterialUtilsTestKit.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsRegistration.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;

// What the QML tests need from native code: archives on disk and a look at
// the database.
class Fixture : public QObject {
    Q_OBJECT
public:
    explicit Fixture(MaterialUtilsTest::Library& library) : m_library(library) {}

    Q_INVOKABLE QString idOf(Tev::Assets::AssetReference* reference) const
    {
        return reference ? QString::fromUtf8(reference->id()) : QString();
    }
    Q_INVOKABLE bool exists(const QString& id) const
    {
        return m_library.service().getAssetById(id.toUtf8()) != nullptr;
    }
    Q_INVOKABLE int assetCount(Tev::Assets::AssetReference* reference) const
    {
        auto* collection = qobject_cast<CollectionAsset*>(m_library.service().getAsset(reference));
        return collection ? collection->assetCount() : -1;
    }
    // A copy of a cooked archive of `count` materials, as a URL text.
    Q_INVOKABLE QString archiveUrl(const QString& relativePath, const QString& stem, int count) const
    {
        const QString path = QDir(m_folder.path()).filePath(relativePath);
        return MaterialUtilsTest::copyArchive(MaterialUtilsTest::cookedArchive(stem, count), path)
                   ? QUrl::fromLocalFile(path).toString()
                   : QString();
    }
    Q_INVOKABLE QString folderUrl(const QString& relativePath) const
    {
        const QString path = QDir(m_folder.path()).filePath(relativePath);
        QDir().mkpath(path);
        return QUrl::fromLocalFile(path).toString();
    }
    Q_INVOKABLE QString imageUrl(const QString& relativePath) const
    {
        const QString path = QDir(m_folder.path()).filePath(relativePath);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image.save(path) ? QUrl::fromLocalFile(path).toString() : QString();
    }
    // A new collection holding the materials of an imported archive.
    Q_INVOKABLE Tev::Assets::AssetReference* collectionOf(const QString& id, const QString& archiveUrl)
    {
        CollectionAsset* collection = m_library.collection(id.toUtf8());
        if (!archiveUrl.isEmpty()) {
            auto* archive = m_library.importArchive(QUrl(archiveUrl).toLocalFile());
            if (!archive)
                return nullptr;
            for (auto* material : m_library.childrenOf<Tev::Sorbex::SorbexMaterialAsset>(*archive))
                Tev::Assets::CollectionControl::addAsset(collection, material->ownReference());
        }
        return collection->ownReference();
    }
    Q_INVOKABLE bool fileExists(const QString& url) const { return QFile::exists(QUrl(url).toLocalFile()); }
    Q_INVOKABLE QString workingFolder() const { return m_folder.path(); }

private:
    MaterialUtilsTest::Library& m_library;
    QTemporaryDir m_folder;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        Tev::CrucGUI::registerAssetUtilsQmlTypes();
        m_library = std::make_unique<MaterialUtilsTest::Library>();
        m_utils = std::make_unique<Tev::CrucGUI::AssetUtils>();
        m_fixture = std::make_unique<Fixture>(*m_library);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("AssetUtils"), m_utils.get());
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    void cleanupTestCase()
    {
        m_fixture.reset();
        m_utils.reset();
        m_library.reset();
    }

private:
    std::unique_ptr<MaterialUtilsTest::Library> m_library;
    std::unique_ptr<Tev::CrucGUI::AssetUtils> m_utils;
    std::unique_ptr<Fixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(app_assetutils_qml, Setup)

#include "assetutils_qmltest.moc"
