// The flattened view of a tree model: rows, depths and fold states of a real
// QStandardItemModel in both root modes, folding through the filter, one-row
// insertions and removals followed node by node, and the refused signals;
// every model is watched by QAbstractItemModelTester throughout.
#include "models/tree/FlattenedTreeModel.h"

#include "core/Exception.h"
#include "data/DataLogger.h"

#include "support/LogCapture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Tev::Data::FlattenedTreeModel;
using Tev::Data::FlattenedTreeModelFilter;

namespace {

using Tester = QAbstractItemModelTester;

QStandardItem* item(const char* name)
{
    return new QStandardItem(QString::fromLatin1(name));
}

// The model says each root row's text once in the process: a case that
// hears it names its root after the round, so that a run that repeats the
// cases (--gtest_repeat) hears it again. `round` counts the case's runs.
QString ofRound(const char* text, int round)
{
    return round == 1 ? QString::fromLatin1(text) : QStringLiteral("%1 (round %2)").arg(QLatin1String(text)).arg(round);
}

// A{B{E}, D}, under a root R when asked.
std::unique_ptr<QStandardItemModel> sampleTree(bool withRoot, const QString& rootName = QStringLiteral("R"))
{
    auto model = std::make_unique<QStandardItemModel>();
    QStandardItem* a = item("A");
    QStandardItem* b = item("B");
    b->appendRow(item("E"));
    a->appendRow(b);
    a->appendRow(item("D"));
    if (withRoot) {
        auto* r = new QStandardItem(rootName);
        r->appendRow(a);
        model->appendRow(r);
    } else {
        model->appendRow(a);
    }
    return model;
}

struct FlatRow {
    QString name;
    int depth;
    int foldState;
    bool operator==(const FlatRow& other) const
    {
        return name == other.name && depth == other.depth && foldState == other.foldState;
    }
};

std::ostream& operator<<(std::ostream& out, const FlatRow& row)
{
    return out << row.name.toStdString() << "/" << row.depth << "/" << row.foldState;
}

std::vector<FlatRow> rowsOf(const QAbstractItemModel& model, int depthRole, int foldRole)
{
    std::vector<FlatRow> rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i, 0);
        rows.push_back({index.data(Qt::DisplayRole).toString(), index.data(depthRole).toInt(),
                        index.data(foldRole).toInt()});
    }
    return rows;
}

QStringList namesOf(const QAbstractItemModel& model)
{
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names << model.index(i, 0).data().toString();
    return names;
}

// A flattened model and its fold filter over a source, all under the tester.
struct FlatView {
    FlatView(QAbstractItemModel* source, int rootMode)
        : flat(rootMode, nullptr)
    {
        sourceTester = std::make_unique<Tester>(source, Tester::FailureReportingMode::Fatal);
        flatTester = std::make_unique<Tester>(&flat, Tester::FailureReportingMode::Fatal);
        flat.setSourceModel(source);
        filter.setSourceModel(&flat);
        filterTester = std::make_unique<Tester>(&filter, Tester::FailureReportingMode::Fatal);
    }
    std::vector<FlatRow> rows() const { return rowsOf(flat, flat.depthRole(), flat.foldStateRole()); }

    FlattenedTreeModel flat;
    FlattenedTreeModelFilter filter;
    std::unique_ptr<Tester> sourceTester;
    std::unique_ptr<Tester> flatTester;
    std::unique_ptr<Tester> filterTester;
};

constexpr int L = FlattenedTreeModel::LEAF;
constexpr int U = FlattenedTreeModel::UNFOLDED;
constexpr int F = FlattenedTreeModel::FOLDED;

} // namespace

// A source whose owner resets it, as a collection tree's is when its panel
// is made again.
class ResettingModel : public QStandardItemModel {
public:
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
};

// Each lab change makes the collection trees again and resets their sources.
TEST(FlattenedTreeModel, SaysEachRootRowOnceNotForEveryTreeOrReset)
{
    static int rounds = 0;
    ++rounds;
    const QString first = ofRound("Root of the once test", rounds);
    const QString renamed = ofRound("Renamed root of the once test", rounds);
    ResettingModel source;
    auto* root = new QStandardItem(first);
    root->appendRow(item("A"));
    source.appendRow(root);
    Tev::Test::LogCapture log(Tev::Data::dataLogger());
    {
        FlatView view(&source, 1);
        for (int i = 0; i < 3; ++i)
            source.reset();
    }
    FlatView again(&source, 1);
    root->setText(renamed);
    source.reset();
    source.reset();
    std::vector<std::string> said;
    for (const std::string& message : log.messages())
        if (message.rfind("Adding root row", 0) == 0)
            said.push_back(message);
    EXPECT_EQ(said, (std::vector<std::string>{"Adding root row: " + first.toStdString(),
                                              "Adding root row: " + renamed.toStdString()}));
    EXPECT_EQ(again.rows(), (std::vector<FlatRow>{{renamed, 0, L}, {"A", 1, L}}));
}

TEST(FlattenedTreeModel, ListsTheTreeInPreOrderInBothRootModes)
{
    auto plain = sampleTree(false);
    FlatView all(plain.get(), 0);
    EXPECT_EQ(all.rows(), (std::vector<FlatRow>{{"A", 0, U}, {"B", 1, U}, {"E", 2, L}, {"D", 1, L}}));
    // Qt's default roles only: the two added roles come right after the user roles start.
    EXPECT_EQ(all.flat.depthRole(), 257);
    EXPECT_EQ(all.flat.foldStateRole(), 258);
    EXPECT_EQ(all.flat.roleNames().value(257), QByteArray("depth"));
    EXPECT_EQ(all.flat.roleNames().value(258), QByteArray("foldState"));
    EXPECT_EQ(all.flat.roleNames().value(Qt::DisplayRole), QByteArray("display"));
    EXPECT_EQ(all.flat.rowCount(all.flat.index(0, 0)), 0);
    EXPECT_EQ(all.flat.sourceIndexOfRow(2).data().toString(), QStringLiteral("E"));
    EXPECT_FALSE(all.flat.sourceIndexOfRow(4).isValid());

    static int rounds = 0;
    const QString rootName = ofRound("R", ++rounds);
    auto rooted = sampleTree(true, rootName);
    Tev::Test::LogCapture log(Tev::Data::dataLogger());
    FlatView root(rooted.get(), 1);
    // The root row is always created as a leaf, whatever lies below it.
    EXPECT_EQ(root.rows(),
              (std::vector<FlatRow>{{rootName, 0, L}, {"A", 1, U}, {"B", 2, U}, {"E", 3, L}, {"D", 2, L}}));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front().message, "Adding root row: " + rootName.toStdString());
    EXPECT_EQ(log.lines().front().tag, "FlattenedTreeModel");
    EXPECT_EQ(log.lines().front().severity, Tev::Logger::Info);
}

TEST(FlattenedTreeModel, FoldingResetsTheModelAndTheFilterHidesTheSubtree)
{
    auto tree = sampleTree(false);
    FlatView view(tree.get(), 0);
    QSignalSpy resets(&view.flat, &QAbstractItemModel::modelReset);
    const QModelIndex b = view.flat.index(1, 0);
    EXPECT_FALSE(view.flat.setData(b, 5, view.flat.depthRole()));
    EXPECT_TRUE(view.flat.setData(b, QVariant::fromValue(FlattenedTreeModel::FOLDED), view.flat.foldStateRole()));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(view.rows()[1], (FlatRow{"B", 1, F}));
    EXPECT_EQ(namesOf(view.filter), (QStringList{"A", "B", "D"}));

    // Folding A hides everything below it; a plain number is a fold state too.
    EXPECT_TRUE(view.flat.setData(view.flat.index(0, 0), 2, view.flat.foldStateRole()));
    EXPECT_EQ(namesOf(view.filter), (QStringList{"A"}));
    EXPECT_TRUE(view.flat.setData(view.flat.index(0, 0), 1, view.flat.foldStateRole()));
    EXPECT_TRUE(view.flat.setData(view.flat.index(1, 0), 1, view.flat.foldStateRole()));
    EXPECT_EQ(namesOf(view.filter), (QStringList{"A", "B", "E", "D"}));

    // Other roles reach the source; rows outside the list are refused.
    EXPECT_TRUE(view.flat.setData(view.flat.index(3, 0), QStringLiteral("D2"), Qt::EditRole));
    EXPECT_EQ(tree->item(0)->child(1)->text(), QStringLiteral("D2"));
    EXPECT_FALSE(view.flat.setData(view.flat.index(7, 0), 1, view.flat.foldStateRole()));
}

TEST(FlattenedTreeModel, InsertionsFollowTheSourceNodeByNode)
{
    auto tree = sampleTree(false);
    FlatView view(tree.get(), 0);
    QStandardItem* a = tree->item(0);
    QStandardItem* b = a->child(0);
    QStandardItem* d = a->child(1);

    // Under a folded B: B unfolds, with a change of its row, and the child shows.
    view.flat.setData(view.flat.index(1, 0), int(F), view.flat.foldStateRole());
    QSignalSpy changes(&view.flat, &QAbstractItemModel::dataChanged);
    b->appendRow(item("E2"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changes.at(0).at(2).value<QVector<int>>(), QVector<int>{view.flat.foldStateRole()});
    EXPECT_EQ(view.rows(),
              (std::vector<FlatRow>{{"A", 0, U}, {"B", 1, U}, {"E", 2, L}, {"E2", 2, L}, {"D", 1, L}}));
    EXPECT_EQ(namesOf(view.filter), (QStringList{"A", "B", "E", "E2", "D"}));

    // Under D, whose index shares its internal pointer with its sibling B in
    // this model: the row still goes under D, and D stops being a leaf.
    d->appendRow(item("F"));
    EXPECT_EQ(view.rows().back(), (FlatRow{"F", 2, L}));
    EXPECT_EQ(view.rows()[4], (FlatRow{"D", 1, U}));

    // A node that brings its own subtree, inserted between A's children.
    QStandardItem* g = item("G");
    QStandardItem* h = item("H");
    h->appendRow(item("I"));
    g->appendRow(h);
    g->appendRow(item("J"));
    a->insertRow(1, g);
    EXPECT_EQ(view.rows(), (std::vector<FlatRow>{{"A", 0, U},
                                                 {"B", 1, U},
                                                 {"E", 2, L},
                                                 {"E2", 2, L},
                                                 {"G", 1, U},
                                                 {"H", 2, U},
                                                 {"I", 3, L},
                                                 {"J", 2, L},
                                                 {"D", 1, U},
                                                 {"F", 2, L}}));
    EXPECT_EQ(namesOf(view.flat), namesOf(view.filter));

    // A top-level insertion has no parent row: a warning, the rows stay.
    Tev::Test::LogCapture log(Tev::Data::dataLogger());
    tree->appendRow(item("Z"));
    EXPECT_EQ(view.flat.rowCount(), 10);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "FlattenedTreeModel::onRowsInserted(): Cannot insert row: parent not found");
}

TEST(FlattenedTreeModel, RemovalsTakeTheSubtreeAndTheLastChildMakesALeaf)
{
    auto tree = sampleTree(false);
    FlatView view(tree.get(), 0);
    QStandardItem* a = tree->item(0);
    QSignalSpy changes(&view.flat, &QAbstractItemModel::dataChanged);
    QSignalSpy removals(&view.flat, &QAbstractItemModel::rowsRemoved);

    a->child(0)->removeRow(0);
    EXPECT_EQ(view.rows(), (std::vector<FlatRow>{{"A", 0, U}, {"B", 1, L}, {"D", 1, L}}));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);

    // Removing B takes its row; then removing D leaves A without children.
    a->child(0)->appendRow(item("E"));
    removals.clear();
    a->removeRow(0);
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals.at(0).at(1).toInt(), 1);
    EXPECT_EQ(removals.at(0).at(2).toInt(), 2);
    a->removeRow(0);
    EXPECT_EQ(view.rows(), (std::vector<FlatRow>{{"A", 0, L}}));
}

TEST(FlattenedTreeModel, DataChangesAreForwardedRowByRow)
{
    QStandardItemModel flatSource;
    for (const char* name : {"a", "b", "c", "d", "e"})
        flatSource.appendRow(item(name));
    FlatView view(&flatSource, 0);
    QSignalSpy changes(&view.flat, &QAbstractItemModel::dataChanged);
    emit flatSource.dataChanged(flatSource.index(2, 0), flatSource.index(4, 0), {Qt::DisplayRole});
    ASSERT_EQ(changes.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(changes.at(i).at(0).toModelIndex().row(), 2 + i);
        EXPECT_EQ(changes.at(i).at(2).value<QVector<int>>(), QVector<int>{Qt::DisplayRole});
    }
}

TEST(FlattenedTreeModel, RowsBehindAProxyAreNamedByTheirNode)
{
    auto tree = sampleTree(false);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(tree.get());
    FlatView view(&proxy, 0);
    const QModelIndex e = view.flat.sourceIndexOfRow(2);
    EXPECT_EQ(e.model(), tree.get());
    EXPECT_EQ(e.data().toString(), QStringLiteral("E"));
    tree->item(0)->child(1)->appendRow(item("F"));
    EXPECT_EQ(view.rows().back(), (FlatRow{"F", 2, L}));
}

TEST(FlattenedTreeModel, SeveralRowsRemovedAtOnceGoWithTheirSubtrees)
{
    auto tree = sampleTree(false);
    FlatView view(tree.get(), 0);
    QStandardItem* a = tree->item(0);
    a->appendRow(item("G"));
    ASSERT_EQ(view.flat.rowCount(), 5);
    // B with E, and D: three flat rows in two signals of their own.
    QSignalSpy removals(&view.flat, &QAbstractItemModel::rowsRemoved);
    a->removeRows(0, 2);
    EXPECT_EQ(removals.count(), 2);
    EXPECT_EQ(view.rows(), (std::vector<FlatRow>{{"A", 0, U}, {"G", 1, L}}));
    a->removeRows(0, 1);
    EXPECT_EQ(view.rows(), (std::vector<FlatRow>{{"A", 0, L}}));
}

TEST(FlattenedTreeModel, RefusesSeveralInsertedRowsAndReadsWithoutSource)
{
    using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
    auto tree = sampleTree(false);
    FlattenedTreeModel flat(0, nullptr);
    flat.setSourceModel(tree.get());
    const QModelIndex a = tree->index(0, 0);
    EXPECT_THROW(tree->insertRows(0, 2, a), ParameterError);

    FlattenedTreeModel empty(0, nullptr);
    Tev::Test::LogCapture log(Tev::Data::dataLogger());
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_TRUE(empty.roleNames().isEmpty());
    EXPECT_FALSE(empty.data(empty.index(0, 0), Qt::DisplayRole).isValid());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Cannot retrieve data, no source model"}));

    log.clear();
    EXPECT_FALSE(flat.data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Index out of bounds: row=-1"}));
}

namespace {

// A list whose indexes point at its rows, as the layer stack's model does:
// once a reset has begun the old rows are gone, and a read through an index
// made before is counted (and would read freed memory).
class PointerRows : public QAbstractItemModel {
public:
    explicit PointerRows(const QStringList& names) { fill(names); }
    // Replaces the rows within one reset; `during` runs once the old rows
    // are gone, as a view's binding may while the model rebuilds.
    void replaceRows(const QStringList& names, const std::function<void()>& during)
    {
        beginResetModel();
        m_rows.clear();
        m_resetting = true;
        during();
        fill(names);
        m_resetting = false;
        endResetModel();
    }
    int readsDuringReset() const { return m_readsDuringReset; }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        if (parent.isValid() || column != 0 || row < 0 || std::size_t(row) >= m_rows.size())
            return {};
        return createIndex(row, 0, m_rows[std::size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (m_resetting) {
            ++m_readsDuringReset;
            return {};
        }
        return index.isValid() && role == Qt::DisplayRole ? *static_cast<const QString*>(index.internalPointer())
                                                          : QVariant();
    }

private:
    void fill(const QStringList& names)
    {
        for (const QString& name : names)
            m_rows.push_back(std::make_unique<QString>(name));
    }
    std::vector<std::unique_ptr<QString>> m_rows;
    bool m_resetting = false;
    mutable int m_readsDuringReset = 0;
};

} // namespace

// Found by the user-action fuzzer under the address sanitizer: a view read a
// layer's row through this model while the stack's model rebuilt its rows,
// and the read went through an index of a freed row. From the start of the
// source's reset this model has no rows; it lists the new ones at its end.
TEST(FlattenedTreeModel, ASourceResetLeavesNoRowToReadUntilItEnds)
{
    PointerRows source({QStringLiteral("A"), QStringLiteral("B")});
    FlatView view(&source, 0);
    ASSERT_EQ(namesOf(view.flat), (QStringList{"A", "B"}));
    QSignalSpy resets(&view.flat, &QAbstractItemModel::modelReset);
    Tev::Test::LogCapture log(Tev::Data::dataLogger());
    int rowsDuringReset = -1;
    source.replaceRows({QStringLiteral("C")}, [&] {
        rowsDuringReset = view.flat.rowCount();
        // A binding of a delegate made before the reset asks for its row.
        EXPECT_FALSE(view.flat.data(view.flat.index(0, 0), Qt::DisplayRole).isValid());
        EXPECT_FALSE(view.filter.index(0, 0).data().isValid());
    });
    EXPECT_EQ(rowsDuringReset, 0);
    EXPECT_EQ(source.readsDuringReset(), 0);
    EXPECT_TRUE(log.messages().empty()) << "a read during the reset is no error";
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(namesOf(view.flat), (QStringList{"C"}));
    EXPECT_EQ(namesOf(view.filter), (QStringList{"C"}));
}

namespace {

// A tree that is one chain of `depth` nodes under a root node, whose chain
// can be attached later in one insertion.
class ChainModel : public QAbstractItemModel {
public:
    ChainModel(quintptr depth, bool attached)
        : m_depth(depth)
        , m_attached(attached)
    {
    }
    void attach()
    {
        beginInsertRows(index(0, 0), 0, 0);
        m_attached = true;
        endInsertRows();
    }
    // Node n (0 the root) has the internal id n.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (!hasIndex(row, column, parent))
            return QModelIndex();
        return createIndex(row, column, parent.isValid() ? parent.internalId() + 1 : 0);
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        return child.isValid() && child.internalId() > 0 ? createIndex(0, 0, child.internalId() - 1) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid())
            return 1;
        if (parent.column() > 0 || (parent.internalId() == 0 && !m_attached))
            return 0;
        return parent.internalId() < m_depth ? 1 : 0;
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole && index.isValid() ? QVariant(QString::number(index.internalId())) : QVariant();
    }

private:
    quintptr m_depth;
    bool m_attached;
};

} // namespace

// Trees far deeper than any stack of calls: filled, and followed through an
// insertion that brings a whole chain, in pre-order with their depths.
TEST(FlattenedTreeModel, AChainOfNodesFarDeeperThanAStackIsListedWhole)
{
    ChainModel deep(200000, true);
    FlattenedTreeModel flat(1, nullptr);
    flat.setSourceModel(&deep);
    ASSERT_EQ(flat.rowCount(), 200001);
    for (int row : {0, 1, 100000, 200000}) {
        EXPECT_EQ(flat.index(row, 0).data().toString(), QString::number(row));
        EXPECT_EQ(flat.index(row, 0).data(flat.depthRole()).toInt(), row);
    }
    EXPECT_EQ(flat.index(199999, 0).data(flat.foldStateRole()).toInt(), U);
    EXPECT_EQ(flat.index(200000, 0).data(flat.foldStateRole()).toInt(), L);

    ChainModel later(3000, false);
    FlatView view(&later, 1);
    ASSERT_EQ(view.flat.rowCount(), 1);
    later.attach();
    const std::vector<FlatRow> rows = view.rows();
    ASSERT_EQ(rows.size(), 3001u);
    for (int row : {0, 1, 2, 1500, 3000})
        EXPECT_EQ(rows[std::size_t(row)], (FlatRow{QString::number(row), row, row == 3000 ? L : U})) << row;
}
