// What the material-utility tests share: the process-wide asset database on a
// fresh data folder with every asset type of the library registered, assets
// made by type and id, archives cooked by the console cooker from
// hand-written material and filter packages, and event-loop waits.
#pragma once

#include "../../sorbex/GraphPackageKit.h"
#include "../../sorbex/SorbexTestKit.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace Tev::Assets {
class CollectionAsset;
}
namespace Tev::CrucBase {
class AsyncEventDispatcher_;
}
namespace Tev::Sorbex {
class SorbexArchiveAsset;
}

namespace MaterialUtilsTest {

// The asynchronous event dispatcher of the chains, set while it lives.
class ScopedDispatcher {
public:
    ScopedDispatcher();
    ~ScopedDispatcher();
    ScopedDispatcher(const ScopedDispatcher&) = delete;
    ScopedDispatcher& operator=(const ScopedDispatcher&) = delete;

private:
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
};

// The dispatcher comes first and goes last: the service's background work
// chains through it until the database is closed. Graph descriptions of an
// archive are read through the graph linker, on the pool too: it is loaded
// before the database and unloaded once the database is closed and its work
// has ended.
class Library : private ScopedDispatcher, private SorbexTest::ScopedLinker, public SorbexTest::GraphLibrary {
public:
    Library();

    // An asset of the type with that id, named after it, registered in the
    // service; inserted into the database when asked.
    template <class T>
    T* make(const QByteArray& id, bool insert = true)
    {
        return qobject_cast<T*>(makeAsset(T::typeName(), id, insert));
    }
    Tev::Assets::Asset* makeAsset(const QString& typeName, const QByteArray& id, bool insert = true);
    Tev::Assets::CollectionAsset* collection(const QByteArray& id);
    // The archive asset of a file with its children discovered.
    Tev::Sorbex::SorbexArchiveAsset* importArchive(const QString& path);
    // The archive's children of a type, in order.
    template <class T>
    std::vector<T*> childrenOf(const Tev::Assets::Asset& asset)
    {
        std::vector<T*> result;
        for (Tev::Assets::AssetReference* reference : asset.children.values())
            if (auto* child = qobject_cast<T*>(service().getAsset(reference)))
                result.push_back(child);
        return result;
    }
};

// The file of an archive cooked once per test program: `materials` material
// graphs named "<stem> 1" ... and `filters` filter graphs.
QString cookedArchive(const QString& stem, int materials, int filters = 0);
// A copy of a cooked archive at `path` (folders made as needed).
bool copyArchive(const QString& archive, const QString& path);

// Processes events until `done` or the time is up; the result of `done`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000);

QList<QByteArray> memberIds(const Tev::Assets::CollectionAsset& collection);
QStringList memberNames(const Tev::Assets::CollectionAsset& collection);

} // namespace MaterialUtilsTest
