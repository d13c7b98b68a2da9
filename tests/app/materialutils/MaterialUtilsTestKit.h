// What the material-utility tests share: the process-wide asset database on a
// fresh data folder with every asset type of the library registered, assets
// made by type and id, archives cooked by the console cooker from
// hand-written material and filter packages, and event-loop waits.
#pragma once

#include "../../sorbex/GraphPackageKit.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace Tev::Assets {
class CollectionAsset;
}

namespace MaterialUtilsTest {

class Library : public SorbexTest::GraphLibrary {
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
