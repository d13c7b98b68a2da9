// Helpers of the layer panel tests: stacks read from small JSON fixtures
// (nodes with their slots and the stage assets their presets name), and the
// listing of a stage model as indented lines.
#pragma once

#include "MaterialAssetsFixture.h"

#include "metacompositing/asset/TreeAsset.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>

namespace StackTest {

class StackModelFixture : public MetaCompositingTest::MaterialAssetsFixture {
protected:
    // The stack of tests/data/app/stack/<name>.json. A fixture node is
    // {"id", "type", "flavour", "visible", "children", "parent", "presets":
    // {key: {"asset": name, "materialInputs": n}}}; the parent defaults to
    // the node whose slots name it. An asset named "missing" is one the
    // database does not hold.
    std::unique_ptr<Tev::MetaCompositing::TreeAsset> loadStack(const QString& name);
    // The stage asset of a fixture name (made on first use).
    const Tev::Assets::AssetReference* stageRef(const QString& name, int materialInputs = -1);
};

// One line per row, depth first: two spaces per level, the "nameRole" text
// and the layer type in brackets.
QStringList listing(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(), int depth = 0);

} // namespace StackTest
