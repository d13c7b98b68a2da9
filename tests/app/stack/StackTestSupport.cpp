/*
 * Turns a JSON fixture into a tree asset whose presets point at stage assets, and flattens an item
 * model into text that a test can compare. Loading makes two passes over the nodes: the first
 * derives each child's parent from the slots, the second builds the nodes and asks stageRef for
 * the asset of each preset. Stage assets are looked up in the fixture's service before they are
 * made, so presets that agree on name and input count share one asset. The base fixture must have
 * set up that service before a stack is loaded.
 */
#include "StackTestSupport.h"

#include "stack/models/StackDataModelRoles.h"

#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetReference.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace StackTest {

using namespace Tev::MetaCompositing;
using Tev::Data::ScopedOptionInhibitor;

const Tev::Assets::AssetReference* StackModelFixture::stageRef(const QString& name, int materialInputs)
{
    // Counts on across all tests of the process, so no two material_input parameters made here get
    // the same number; the first gets 9001.
    static int uidBase = 0;
    if (name == QLatin1String("missing")) {
        // Being static, the reference outlives the test that first asks for it, and this path
        // never touches the service.
        static Tev::Assets::AssetReference missing(QByteArrayLiteral("missing-stage-asset"), QStringLiteral("missing"),
                                                   Tev::Assets::AssetReference::Scope::Persistent);
        return &missing;
    }
    // The input count is part of the id: "wood" with 2 inputs becomes "stage-wood-2", with -1
    // plain "stage-wood". One name can therefore stand for several assets in a fixture.
    const QByteArray id = "stage-" + name.toUtf8() + (materialInputs >= 0 ? "-" + QByteArray::number(materialInputs) : "");
    if (Tev::Assets::Asset* existing = service->getAssetById(id))
        return ref(existing);
    MetaCompositingTest::StageAsset* stage = addStage(id);
    {
        ScopedOptionInhibitor writable(stage, ScopedOptionInhibitor::ReadOnly);
        stage->name = name;
    }
    stage->addOutput(QStringLiteral("baseColor"), QVariant(), 0);
    // Zero still adds the parameter; only a negative count leaves it out.
    if (materialInputs >= 0)
        stage->addParameter(QStringLiteral("material_input"), 9000 + unsigned(++uidBase), materialInputs);
    return ref(stage);
}

std::unique_ptr<TreeAsset> StackModelFixture::loadStack(const QString& name)
{
    QFile file(Tev::Test::dataPath(QStringLiteral("app/stack/%1.json").arg(name)));
    // A file that does not open fails the test but does not stop the load, which goes on with an
    // empty document: no nodes and a root of -1.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    Tree prototype;
    // Maps child id to parent id. It is filled before any node is built because a child may be
    // listed ahead of its parent; if two nodes name the same child, the later one wins.
    QHash<int, int> parents;
    for (const QJsonValue& value : document.value(QStringLiteral("nodes")).toArray())
        for (const QJsonValue& child : value.toObject().value(QStringLiteral("children")).toArray())
            if (child.toInt() != -1)
                parents.insert(child.toInt(), value.toObject().value(QStringLiteral("id")).toInt());
    for (const QJsonValue& value : document.value(QStringLiteral("nodes")).toArray()) {
        const QJsonObject object = value.toObject();
        TreeNode* node = TreeControl::createNode(prototype, object.value(QStringLiteral("id")).toInt());
        ScopedOptionInhibitor writable(node, ScopedOptionInhibitor::ReadOnly);
        node->type = object.value(QStringLiteral("type")).toString();
        node->flavour = object.value(QStringLiteral("flavour")).toString();
        node->visible = object.value(QStringLiteral("visible")).toBool(true);
        // An explicit "parent" beats the derived one, and a node that no slot names gets -1.
        node->parentId = object.contains(QStringLiteral("parent"))
                             ? object.value(QStringLiteral("parent")).toInt()
                             : parents.value(node->id.value(), -1);
        // Empty slots stay in the list as -1 to keep positions: [3, -1, 5] yields three entries
        // here but only two in parents.
        for (const QJsonValue& child : object.value(QStringLiteral("children")).toArray())
            node->childrenIds.append(child.toInt());
        const QJsonObject presets = object.value(QStringLiteral("presets")).toObject();
        for (auto it = presets.begin(); it != presets.end(); ++it) {
            const QJsonObject preset = it.value().toObject();
            auto* made = new Tev::RenderableBase::RenderablePreset(node);
            ScopedOptionInhibitor presetWritable(made, ScopedOptionInhibitor::ReadOnly);
            made->set(stageRef(preset.value(QStringLiteral("asset")).toString(),
                               preset.value(QStringLiteral("materialInputs")).toInt(-1)),
                      {});
            node->presets.insert(it.key(), made);
        }
        TreeControl::insertSorted(prototype, node);
    }
    {
        ScopedOptionInhibitor writable(&prototype, ScopedOptionInhibitor::ReadOnly);
        prototype.rootNodeId = document.value(QStringLiteral("root")).toInt(-1);
    }
    auto asset = std::make_unique<TreeAsset>();
    asset->initTreeAsset(name, prototype);
    return asset;
}

// Recursion ends at rows without children. A row "Wood" of type 3 at depth 1 becomes "  Wood [3]",
// and a row without a layer type shows 0.
QStringList listing(const QAbstractItemModel& model, const QModelIndex& parent, int depth)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const int type = model.data(index, StackDataModelRoles::LayerType).toInt();
        lines << QString(depth * 2, QLatin1Char(' ')) + model.data(index, StackDataModelRoles::Name).toString()
                     + QStringLiteral(" [%1]").arg(type);
        lines += listing(model, index, depth + 1);
    }
    return lines;
}

} // namespace StackTest
