// Runs the QML tests of the asset list and tree types: the QML types are
// registered, and the process-wide asset database is loaded from a private
// data folder with a small tree of collections that the tests reach through
// the "library" context object.
#include "models/qml/QQCollectionTreeModel.h"
#include "models/tree/FlattenedTreeModel.h"

#include "materialutils/lists/AssetDatabaseFilter.h"
#include "materialutils/qml/QQAssetDatabase.h"
#include "materialutils/qml/QQAssetInfo.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

// Builds a small collection tree in the process-wide asset database and hands it to QML tests as a
// context object. Setup does this in a fixed order: it redirects the data folder, registers the
// asset classes, loads the database, builds the tree and registers the QML types, before an engine
// exists. Once there is an engine, it publishes the fixture, whose root reference is where the
// tests enter the tree. The database is closed after the tests.
class LibraryFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* root READ root CONSTANT)
public:
    Tev::Assets::AssetReference* root() const { return m_root; }

    // Root{Wood planks, wood chips{Metal}}
    void build()
    {
        m_root = collection("Root", nullptr)->ownReference();
        auto* rootCollection = qobject_cast<Tev::Assets::CollectionAsset*>(service()->getAsset(m_root));
        collection("Wood planks", rootCollection);
        // The inner call runs first and returns the new sub-collection, which then becomes the
        // parent of Metal.
        collection("Metal", collection("wood chips", rootCollection));
    }

private:
    static Tev::Assets::AssetDatabaseService* service() { return Tev::Assets::AssetDatabaseService::instance(); }
    static Tev::Assets::CollectionAsset* collection(const char* name, Tev::Assets::CollectionAsset* parent)
    {
        auto* made = qobject_cast<Tev::Assets::CollectionAsset*>(
            service()->createAsset(QByteArray(name), Tev::Assets::CollectionAsset::typeName()));
        made->name = QString::fromLatin1(name);
        service()->insertAsset(made);
        if (parent)
            Tev::Assets::CollectionControl::addAsset(parent, made->ownReference());
        return made;
    }

    // Null until build() has run; that happens before QML can read root, so the property can be
    // CONSTANT and needs no change signal.
    Tev::Assets::AssetReference* m_root = nullptr;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Has to come before load(), which would otherwise not use the temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        Tev::Assets::registerAssetClasses();
        Tev::Assets::AssetDatabaseService::instance()->load();
        m_library.build();
        Tev::Data::FlattenedTreeModel::registerQmlType();
        Tev::Data::QQCollectionTreeModel::registerQmlTypes();
        Tev::MaterialUtils::QQAssetDatabase::registerQmlTypes();
        Tev::MaterialUtils::AssetDatabaseFilter::registerQmlType();
        Tev::MaterialUtils::QQAssetInfo::registerQmlType();
        Tev::MaterialUtils::QQRenderableAssetInfo::registerQmlType();
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // The context takes no ownership; m_library lives as long as Setup.
        engine->rootContext()->setContextProperty(QStringLiteral("library"), &m_library);
    }
    void cleanupTestCase() { Tev::Assets::AssetDatabaseService::instance()->close(); }

private:
    QTemporaryDir m_home;
    LibraryFixture m_library;
};

QUICK_TEST_MAIN_WITH_SETUP(app_models_qml, Setup)

#include "assetlists_qmltest.moc"
