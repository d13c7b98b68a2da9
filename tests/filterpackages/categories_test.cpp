// The built "Filters" folder: one archive per package, every filter graph
// named in "categories.json", which also files the filters compiled into the
// program.
#include "FilterKit.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

using namespace FilterTest;

TEST(FilterCategories, EveryBuiltFilterIsFiledUnderACategory)
{
    QFile file(QString::fromStdString(filtersFolder() + "/categories.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject categories = QJsonDocument::fromJson(file.readAll()).object();
    for (const QString& name : categories.keys())
        EXPECT_TRUE(categories.value(name).isString()) << name.toStdString();

    const QStringList archives =
        QDir(QString::fromStdString(filtersFolder())).entryList({QStringLiteral("*.vgrar")}, QDir::Files);
    ASSERT_FALSE(archives.isEmpty());
    std::set<std::string> labels;
    for (const QString& archive : archives) {
        FilterRender render(archive.toStdString());
        ASSERT_TRUE(render.ready()) << archive.toStdString();
        for (const Nimbra::GraphDesc& graph : render.package().graphs) {
            SCOPED_TRACE(graph.label.c_str());
            EXPECT_EQ(userTags(graph.userTag.c_str())["crucivel::type"], "filter");
            EXPECT_TRUE(categories.contains(QString::fromUtf8(graph.label.c_str())));
            labels.insert(graph.label.c_str());
        }
    }
    // The compiled filters have no archive: the program registers them under
    // these names, and FILTERS shows them only through their category.
    for (const char* compiled : {"Normal to Height", "Material Lumarest", "Image Lumarest", "Unshader"})
        labels.insert(compiled);
    std::set<std::string> filed;
    for (const QString& name : categories.keys())
        filed.insert(name.toStdString());
    EXPECT_EQ(labels, filed) << "every category entry names a built or compiled filter";
}
