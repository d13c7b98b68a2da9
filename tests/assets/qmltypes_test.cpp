// The QML types of the asset database, created by name in "QQCrucivel" 1.0
// and used through their meta-objects as QML would.
#include "AssetsTestSupport.h"

#include "assets/collections/CollectionTreeModel.h"
#include "assets/thumbnails/QQThumbnailCacheService.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace {

// Registers the two types and lets a small QML object create one of each and call their methods
// from its bindings, so creation, method access and return types are tested together. Registration
// has to come before the component gets its text, which imports the module and names the types.
TEST(AssetsQmlTypes, TheModelAndTheCacheServiceAreCreatableFromQml)
{
    Tev::AssetsTest::ScopedDataFolder data;
    Tev::Assets::CollectionTreeModel::registerQmlType();
    Tev::Assets::QQThumbnailCacheService::registerQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\nimport QQCrucivel 1.0\nQtObject {\n"
                      "    property var model: CollectionTreeModel {}\n"
                      "    property var cache: QQThumbnailCacheService {}\n"
                      "    property string folder: cache.cacheFolderPath()\n"
                      "    property int rows: model.rowCount()\n"
                      "}\n",
                      QUrl());
    // create hands the object to the caller. Declared after the engine, it is destroyed before it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_NE(qobject_cast<Tev::Assets::CollectionTreeModel*>(object->property("model").value<QObject*>()), nullptr);
    EXPECT_EQ(object->property("rows").toInt(), 1);
    EXPECT_TRUE(object->property("folder").toString().endsWith("thumbnailCache"));
}

} // namespace
