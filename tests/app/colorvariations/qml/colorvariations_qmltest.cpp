// Runs the QML tests of the colour-variation item on a real database in a
// temporary data home, with the cooked materials of the variation tests and
// the photographs of python3-skimage.
#include "../../materialutils/MaterialUtilsTestKit.h"

#include "colorvariations/extraction/ColorSet.h"
#include "colorvariations/qml/QQDevazir.h"
#include "colorvariations/variations/ColorVariations.h"

#include "simpleassets/ImageAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "assets/collections/CollectionAsset.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/FutureChain.h"

#include "support/TestSupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QThreadPool>
#include <QUrl>
#include <QFile>
#include <QtQuickTest>

#include <memory>

// What the QML tests need from native code: inputs, the colours a direct
// extraction finds, and a look at the results collection.
class Fixture : public QObject {
    Q_OBJECT
public:
    explicit Fixture(MaterialUtilsTest::Library& library) : m_library(library) {}

    Q_INVOKABLE QUrl photo(const QString& name) const
    {
        return QUrl::fromLocalFile(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/") + name);
    }
    Q_INVOKABLE QUrl missing() const { return QUrl::fromLocalFile(m_library.folder() + QStringLiteral("/none.png")); }
    // A real photograph cut off after 3000 bytes, as a broken download leaves one.
    Q_INVOKABLE QUrl cut() const
    {
        QFile source(photo(QStringLiteral("coffee.png")).toLocalFile());
        const QString path = m_library.folder() + QStringLiteral("/cut.png");
        QFile cut(path);
        if (!source.open(QIODevice::ReadOnly) || !cut.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QUrl();
        cut.write(source.read(3000));
        return QUrl::fromLocalFile(path);
    }
    // The colours the item must show for these settings, found on this thread.
    Q_INVOKABLE QVariantList extract(const QUrl& url, int count, int strategy, bool sortByHue) const
    {
        Tev::Devazir::ColorSet set;
        QVariantList colours;
        if (set.extract(nullptr, url, count, strategy, sortByHue ? 1 : 0))
            for (const QColor& colour : set.colors())
                colours.append(QVariant::fromValue(colour));
        return colours;
    }
    Q_INVOKABLE Tev::Assets::AssetReference* painted()
    {
        auto* archive = m_library.importArchive(QStringLiteral(TEV_VARIATION_MATERIALS_ARCHIVE));
        if (!archive)
            return nullptr;
        for (auto* material : m_library.childrenOf<Tev::Sorbex::SorbexMaterialAsset>(*archive))
            if (material->name.value() == QLatin1String("Painted"))
                return material->ownReference();
        return nullptr;
    }
    Q_INVOKABLE Tev::Assets::AssetReference* image()
    {
        Tev::SimpleAssets::ImageAsset* asset = m_library.insert(photo(QStringLiteral("coffee.png")).toLocalFile());
        return asset ? asset->ownReference() : nullptr;
    }
    Q_INVOKABLE int resultCount() const
    {
        Tev::Assets::CollectionAsset* results = Tev::Devazir::getDevazirResultsCollection();
        return results ? results->assetCount() : -1;
    }
    Q_INVOKABLE QString idOf(Tev::Assets::AssetReference* reference) const
    {
        return reference ? QString::fromUtf8(reference->id()) : QString();
    }
    // Waits until no extraction runs any more and their ends have arrived;
    // false when that does not come.
    Q_INVOKABLE bool settle() const
    {
        return Tev::Test::waitUntilSettled({}, {Tev::Async::dispatcher()->threadPool()});
    }
    Q_INVOKABLE void finishExtractions() const
    {
        Tev::Async::dispatcher()->threadPool()->waitForDone();
        settle();
    }

private:
    MaterialUtilsTest::Library& m_library;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        Tev::Devazir::QQDevazir::registerQmlTypes();
        m_library = std::make_unique<MaterialUtilsTest::Library>();
        m_fixture = std::make_unique<Fixture>(*m_library);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    void cleanupTestCase()
    {
        m_fixture->finishExtractions();
        m_fixture.reset();
        m_library.reset();
    }

private:
    std::unique_ptr<MaterialUtilsTest::Library> m_library;
    std::unique_ptr<Fixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(app_colorvariations_qml, Setup)

#include "colorvariations_qmltest.moc"
