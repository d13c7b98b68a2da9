/*
 * Supplies the material-utility tests with assets and archives and reads collections back for
 * comparison. An archive can go from cookedArchive, which writes the file once and remembers its
 * path, through copyArchive to a path of the test's own, and into importArchive, which registers
 * it by URL and discovers its children. The cooked files are shared across tests, while assets
 * belong to the service of the current Library. memberNames asks that service for each asset, so
 * it needs a live Library; memberIds reads the references alone.
 */
#include "MaterialUtilsTestKit.h"

#include "assets/AssetReference.h"
#include "core/async/AsyncEventDispatcher.h"
#include "assets/collections/CollectionAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace MaterialUtilsTest {

ScopedDispatcher::ScopedDispatcher()
    : m_dispatcher(std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>())
{
    Tev::Async::setDispatcher(m_dispatcher.get());
}

ScopedDispatcher::~ScopedDispatcher()
{
    // The destructor's body runs before m_dispatcher is destroyed, so the global pointer is
    // cleared while its target still exists.
    Tev::Async::setDispatcher(nullptr);
}

Library::Library() = default;

Tev::Assets::Asset* Library::makeAsset(const QString& typeName, const QByteArray& id, bool insert)
{
    Tev::Assets::Asset* asset = service().createAsset(id, typeName);
    asset->name = QString::fromUtf8(id);
    if (insert)
        service().insertAsset(asset);
    return asset;
}

Tev::Assets::CollectionAsset* Library::collection(const QByteArray& id)
{
    return make<Tev::Assets::CollectionAsset>(id);
}

Tev::Sorbex::SorbexArchiveAsset* Library::importArchive(const QString& path)
{
    const Tev::Assets::AssetReference* reference =
        service().getOrCreateReference(QUrl::fromLocalFile(path), Tev::Sorbex::SorbexArchiveAsset::typeName());
    // Null when the reference leads to no asset or to one of another type; the caller gets that
    // null and has to check it.
    auto* archive = qobject_cast<Tev::Sorbex::SorbexArchiveAsset*>(service().getAsset(reference));
    if (archive)
        archive->discoverChildrenRecursively();
    return archive;
}

QString cookedArchive(const QString& stem, int materials, int filters)
{
    // Static, so the folder and the paths handed out stay valid from test to test until the
    // program exits.
    static QTemporaryDir folder;
    static QHash<QString, QString> cooked;
    // Both cache key and file name: stem "wood" with 2 materials and 1 filter gives "wood-2-1",
    // apart from "wood-2-0".
    const QString key = QStringLiteral("%1-%2-%3").arg(stem).arg(materials).arg(filters);
    if (cooked.contains(key))
        return cooked.value(key);
    QList<SorbexTest::GraphRecipe> graphs;
    for (int i = 1; i <= materials; ++i) {
        SorbexTest::GraphRecipe graph;
        graph.identifier = QStringLiteral("%1_material_%2").arg(stem).arg(i);
        graph.label = QStringLiteral("%1 %2").arg(stem).arg(i);
        graphs << graph;
    }
    for (int i = 1; i <= filters; ++i) {
        SorbexTest::GraphRecipe graph;
        graph.kind = SorbexTest::GraphRecipe::Filter;
        graph.identifier = QStringLiteral("%1_filter_%2").arg(stem).arg(i);
        graph.label = QStringLiteral("%1 filter %2").arg(stem).arg(i);
        graph.userTags = QStringLiteral("crucivel::type=filter");
        graphs << graph;
    }
    const QString path = QDir(folder.path()).filePath(key + QStringLiteral(".vgrar"));
    // A failed cook is not remembered, so the next call tries again; copyArchive turns the empty
    // path into false.
    if (!SorbexTest::cookPackage(QStringLiteral("Package_") + stem, graphs, path))
        return QString();
    cooked.insert(key, path);
    return path;
}

bool copyArchive(const QString& archive, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy does not overwrite: an existing file at the path gives false.
    return !archive.isEmpty() && QFile::copy(archive, path);
}

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with 0
    // milliseconds.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QList<QByteArray> memberIds(const Tev::Assets::CollectionAsset& collection)
{
    QList<QByteArray> ids;
    // A null member still adds an empty id, which keeps list positions equal to member positions.
    for (const Tev::Assets::AssetReference* member : collection.collectionAssetAssets)
        ids << (member ? member->id() : QByteArray());
    return ids;
}

QStringList memberNames(const Tev::Assets::CollectionAsset& collection)
{
    QStringList names;
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    for (const Tev::Assets::AssetReference* member : collection.collectionAssetAssets) {
        const Tev::Assets::Asset* asset = service->getAsset(member);
        names << (asset ? asset->name.value() : QStringLiteral("<missing>"));
    }
    return names;
}

} // namespace MaterialUtilsTest
