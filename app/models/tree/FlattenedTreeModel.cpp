/*
 * Presents a tree model as one list in pre-order, each row keeping a persistent key into the
 * source, its depth and its fold state. Attaching a source chooses the two extra role numbers,
 * fills the rows and connects the source's signals, which then keep the list in step by inserting,
 * removing or refilling rows. Folding changes only a row's state and removes nothing here; the
 * filter at the end hides a row when one of its ancestors is folded. Parents are not stored: they
 * follow from order and depth, so a node's descendants must stay directly below it.
 */
#include "models/tree/FlattenedTreeModel.h"

#include "core/Exception.h"
#include "data/DataLogger.h"

#include <QAbstractProxyModel>
#include <QSet>
#include <QtQml>

#include <algorithm>
#include <utility>
#include <vector>

namespace Tev::Data {

namespace {

const std::string& modelTag()
{
    static const std::string tag = "FlattenedTreeModel";
    return tag;
}

// Takes the enum itself or anything that converts to an integer; a value that does not convert
// counts as LEAF, which hides nothing.
int foldStateOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<FlattenedTreeModel::FoldState>())
        return int(value.value<FlattenedTreeModel::FoldState>());
    bool ok = false;
    const int state = value.toInt(&ok);
    return ok ? state : FlattenedTreeModel::LEAF;
}

// The roots the log was told of; the models live on the main thread only.
QSet<QString>& saidRootRows()
{
    static QSet<QString> roots;
    return roots;
}

} // namespace

FlattenedTreeModel::FlattenedTreeModel(QObject* parent)
    : FlattenedTreeModel(1, parent)
{
}

FlattenedTreeModel::FlattenedTreeModel(int rootMode, QObject* parent)
    : QAbstractListModel(parent)
    , m_rootMode(rootMode)
{
    qRegisterMetaType<FoldState>("Tev::Data::FlattenedTreeModel::FoldState");
}

FlattenedTreeModel::~FlattenedTreeModel()
{
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
}

void FlattenedTreeModel::registerQmlType()
{
    qmlRegisterType<FlattenedTreeModel>("QQCrucivel", 1, 0, "FlattenedTreeModel");
}

void FlattenedTreeModel::setSourceModel(QAbstractItemModel* source)
{
    if (source == m_source)
        return;
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    // The old source is disconnected by now, so its modelReset can no longer arrive to finish the
    // reset begun for it. It is ended here, since each begin needs its end before rebuild() starts
    // another.
    if (m_sourceResetting) {
        m_sourceResetting = false;
        endResetModel();
    }
    m_source = source;

    m_roleNames.clear();
    m_depthRole = -1;
    m_foldStateRole = -1;
    if (m_source) {
        m_roleNames = m_source->roleNames();
        int largest = -1;
        for (auto it = m_roleNames.cbegin(); it != m_roleNames.cend(); ++it)
            largest = std::max(largest, it.key());
        // The two extra roles lie above all the source's roles, so that data() can tell them
        // apart, and never below 257. A largest role of 200 gives 257 and 258; a largest of 300
        // gives 301 and 302. They are settled before rebuild(), because views react to its reset.
        m_depthRole = largest < 256 ? 257 : largest + 1;
        m_foldStateRole = m_depthRole + 1;
        m_roleNames.insert(m_depthRole, QByteArrayLiteral("depth"));
        m_roleNames.insert(m_foldStateRole, QByteArrayLiteral("foldState"));
    }

    rebuild();

    if (m_source) {
        m_connections.push_back(connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this,
                                        &FlattenedTreeModel::onModelAboutToBeReset));
        m_connections.push_back(
            connect(m_source, &QAbstractItemModel::modelReset, this, &FlattenedTreeModel::onModelReset));
        m_connections.push_back(
            connect(m_source, &QAbstractItemModel::rowsInserted, this, &FlattenedTreeModel::onRowsInserted));
        m_connections.push_back(connect(m_source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                        &FlattenedTreeModel::onRowsAboutToRemoved));
        m_connections.push_back(
            connect(m_source, &QAbstractItemModel::rowsRemoved, this, &FlattenedTreeModel::onRowsRemoved));
        m_connections.push_back(
            connect(m_source, &QAbstractItemModel::rowsMoved, this, &FlattenedTreeModel::onRowsMoved));
        m_connections.push_back(
            connect(m_source, &QAbstractItemModel::dataChanged, this, &FlattenedTreeModel::onDataChanged));
    }
}

// When the source is a proxy, the key points into the model beneath that proxy, one level down.
// Keys are comparable only when made here, and boundIndexOfRow() must map them back before the
// source is asked for data.
QPersistentModelIndex FlattenedTreeModel::keyOf(const QModelIndex& sourceIndex) const
{
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(m_source))
        return QPersistentModelIndex(proxy->mapToSource(sourceIndex));
    return QPersistentModelIndex(sourceIndex);
}

// Searches all rows in order, so its cost grows with the list. It gives -1 for an invalid index as
// well as for one that has no row.
int FlattenedTreeModel::rowOfKey(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return -1;
    const QPersistentModelIndex key = keyOf(sourceIndex);
    if (!key.isValid())
        return -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key)
            return int(i);
    }
    return -1;
}

// In root mode 1 the list hangs from the source's first top row; in other modes it starts from the
// invisible root, whose children get depth 0.
QModelIndex FlattenedTreeModel::startIndex() const
{
    return m_rootMode == 1 ? m_source->index(0, 0) : QModelIndex();
}

void FlattenedTreeModel::rebuild()
{
    beginResetModel();
    fillRows();
    endResetModel();
}

// Must run between beginResetModel() and endResetModel(), as it replaces the rows without telling
// views; rebuild() and onModelReset() provide that frame. A null or empty source leaves the list
// empty.
void FlattenedTreeModel::fillRows()
{
    m_rows.clear();
    if (m_source && m_source->rowCount() > 0) {
        const QModelIndex start = startIndex();
        int depth = 0;
        if (m_rootMode == 1) {
            // The root starts as LEAF even when rows follow it. They still show, because the
            // filter hides rows only below a FOLDED one.
            m_rows.push_back(Row{keyOf(start), 0, LEAF});
            // Said the first time a root shows: the panels that show the
            // collection trees are made again at every lab change, and their
            // sources reset, each time with the same roots.
            const QString rootText = start.data(Qt::DisplayRole).toString();
            if (!saidRootRows().contains(rootText)) {
                saidRootRows().insert(rootText);
                Tev::Data::dataLogger().info(modelTag()) << "Adding root row: " << rootText;
            }
            depth = 1;
        }
        appendSubtree(start, depth);
    }
}

// Each stack entry remembers which child of its parent comes next. For a parent with children A
// and B, where A has a child A1, and depth 1, the rows become A (1, UNFOLDED), A1 (2, LEAF), B (1,
// LEAF).
void FlattenedTreeModel::appendSubtree(const QModelIndex& parent, int depth)
{
    // Pre-order without recursion: a source may nest thousands deep.
    struct Level {
        QModelIndex parent;
        int count;
        int next;
        int depth;
    };
    std::vector<Level> levels{Level{parent, m_source->rowCount(parent), 0, depth}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.count) {
            levels.pop_back();
            continue;
        }
        const QModelIndex child = m_source->index(level.next++, 0, level.parent);
        // Copied because level refers into the vector, and the push_back below may move its
        // elements; level must not be used after it.
        const int childDepth = level.depth;
        const int children = m_source->rowCount(child);
        m_rows.push_back(Row{keyOf(child), childDepth, children > 0 ? UNFOLDED : LEAF});
        if (children > 0)
            levels.push_back(Level{child, children, 0, childDepth + 1});
    }
}

// The index belongs to the model the key was made in, which is not the attached source when that
// is a proxy.
QModelIndex FlattenedTreeModel::sourceIndexOfRow(int row) const
{
    if (row < 0 || std::size_t(row) >= m_rows.size())
        return QModelIndex();
    return QModelIndex(m_rows[std::size_t(row)].key);
}

QModelIndex FlattenedTreeModel::boundIndexOfRow(int row) const
{
    const QModelIndex key = sourceIndexOfRow(row);
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(m_source))
        return proxy->mapFromSource(key);
    return key;
}

int FlattenedTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> FlattenedTreeModel::roleNames() const
{
    return m_roleNames;
}

QVariant FlattenedTreeModel::data(const QModelIndex& index, int role) const
{
    if (!m_source) {
        Tev::Data::dataLogger().error(modelTag()) << "Cannot retrieve data, no source model";
        return QVariant();
    }
    const int row = index.row();
    if (row < 0 || std::size_t(row) >= m_rows.size()) {
        // During a source reset the rows are already dropped, so a view still asking for an old
        // row is expected and gets an empty value without a log entry.
        if (!m_sourceResetting)
            Tev::Data::dataLogger().error(modelTag()) << "Index out of bounds: row=" << row;
        return QVariant();
    }
    if (role == m_depthRole)
        return QVariant(m_rows[std::size_t(row)].depth);
    if (role == m_foldStateRole)
        return QVariant(m_rows[std::size_t(row)].foldState);
    return m_source->data(boundIndexOfRow(row), role);
}

bool FlattenedTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (!m_source || row < 0 || std::size_t(row) >= m_rows.size())
        return false;
    // Depth follows from the tree's structure and cannot be written.
    if (role == m_depthRole)
        return false;
    if (role == m_foldStateRole) {
        // Every view rebuilds its rows from the new fold states.
        beginResetModel();
        m_rows[std::size_t(row)].foldState = foldStateOf(value);
        endResetModel();
        return true;
    }
    return m_source->setData(boundIndexOfRow(row), value, role);
}

void FlattenedTreeModel::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    // Checked before any row changes, so a refused insertion leaves the list as it was.
    if (first != last) {
        Tev::Exception::throwParameterException<1>(
            Tev::Data::dataLogger(), modelTag(),
            "FlattenedTreeModel::onRowsInserted(): adding multiple rows is not supported");
    }
    // The inserted row's own rows follow it, each after the rows before it,
    // without recursion: an inserted subtree may nest thousands deep.
    std::vector<std::pair<QModelIndex, int>> pending{{parent, first}};
    while (!pending.empty()) {
        const auto [above, row] = pending.back();
        pending.pop_back();
        const QModelIndex inserted = insertSourceRow(above, row);
        if (!inserted.isValid())
            continue;
        // Pushed from last to first, so that child 0 is taken off the stack first.
        // insertSourceRow() finds a place by counting the siblings already listed, so earlier
        // siblings must be in before later ones.
        for (int j = m_source->rowCount(inserted) - 1; j >= 0; --j)
            pending.emplace_back(inserted, j);
    }
}

// Finds the list position by counting direct children below the parent and skipping deeper rows.
// With the parent at row 2, depth 1, followed by depths 2, 3, 2, inserting child 1 passes rows 3
// and 4 and stops at row 5. A child number equal to the count of existing children lands after the
// parent's last descendant.
QModelIndex FlattenedTreeModel::insertSourceRow(const QModelIndex& parent, int first)
{
    const int parentRow = rowOfKey(parent);
    if (parentRow < 0) {
        Tev::Data::dataLogger().warning(modelTag())
            << "FlattenedTreeModel::onRowsInserted(): Cannot insert row: parent not found";
        return QModelIndex();
    }
    const int parentDepth = m_rows[std::size_t(parentRow)].depth;
    int position = parentRow + 1;
    int children = 0;
    while (std::size_t(position) < m_rows.size() && m_rows[std::size_t(position)].depth > parentDepth) {
        if (m_rows[std::size_t(position)].depth == parentDepth + 1) {
            if (children == first)
                break;
            ++children;
        }
        ++position;
    }

    const QModelIndex inserted = m_source->index(first, 0, parent);
    beginInsertRows(QModelIndex(), position, position);
    m_rows.insert(m_rows.begin() + position,
                  Row{keyOf(inserted), parentDepth + 1, m_source->rowCount(inserted) > 0 ? UNFOLDED : LEAF});
    endInsertRows();

    // A child inserted under a folded node unfolds it.
    const int parentAgain = rowOfKey(parent);
    // This also covers a LEAF parent that has just got its first child. The signal names the fold
    // role, which makes the filter test its rows again.
    if (parentAgain >= 0 && m_rows[std::size_t(parentAgain)].foldState != UNFOLDED) {
        m_rows[std::size_t(parentAgain)].foldState = UNFOLDED;
        const QModelIndex changed = index(parentAgain, 0);
        emit dataChanged(changed, changed, {m_foldStateRole});
    }
    return inserted;
}

// Works before the source removes anything, while the keys of the leaving rows and their parent
// can still be matched.
void FlattenedTreeModel::onRowsAboutToRemoved(const QModelIndex& parent, int first, int last)
{
    // Sources empty a whole node in one signal (a collection being cleared):
    // its rows go one by one, the last first, so that the child numbers of
    // the rows still to go stay right.
    for (int child = last; child >= first; --child)
        removeChildRows(parent, child);
}

// Removes a child with its whole subtree as one block. With the parent at row 0, depth 1, followed
// by depths 2, 3, 3, 2, child 0 begins at row 1 and ends before row 4, so rows 1 to 3 go; child 1
// is row 4 alone. A child number not found changes nothing.
void FlattenedTreeModel::removeChildRows(const QModelIndex& parent, int child)
{
    const int parentRow = rowOfKey(parent);
    if (parentRow < 0) {
        Tev::Data::dataLogger().warning(modelTag()) << "Cannot remove row: parent not found";
        return;
    }
    const int childDepth = m_rows[std::size_t(parentRow)].depth + 1;
    int position = parentRow + 1;
    int children = 0;
    int begin = -1;
    while (std::size_t(position) < m_rows.size() && m_rows[std::size_t(position)].depth >= childDepth) {
        if (m_rows[std::size_t(position)].depth == childDepth) {
            if (children == child) {
                begin = position;
                break;
            }
            ++children;
        }
        ++position;
    }
    if (begin < 0)
        return;
    int end = begin + 1;
    while (std::size_t(end) < m_rows.size() && m_rows[std::size_t(end)].depth > childDepth)
        ++end;
    // Qt takes the last row inclusively, while end is one past it.
    beginRemoveRows(QModelIndex(), begin, end - 1);
    m_rows.erase(m_rows.begin() + begin, m_rows.begin() + end);
    endRemoveRows();
}

void FlattenedTreeModel::onRowsRemoved(const QModelIndex& parent, int, int)
{
    const int parentRow = rowOfKey(parent);
    if (parentRow < 0) {
        Tev::Data::dataLogger().warning(modelTag()) << "Cannot remove row: parent not found";
        return;
    }
    // Only after the removal does the source's count show whether children remain, which is why
    // this is not done in onRowsAboutToRemoved().
    if (m_source->rowCount(parent) == 0) {
        m_rows[std::size_t(parentRow)].foldState = LEAF;
        const QModelIndex changed = index(parentRow, 0);
        emit dataChanged(changed, changed, {m_foldStateRole});
    }
}

void FlattenedTreeModel::onRowsMoved(const QModelIndex&, int, int, const QModelIndex&, int)
{
    Tev::Exception::throwInternalException<1>(Tev::Data::dataLogger(), modelTag(),
                                               "FlattenedTreeModel::onRowsMoved(): operation not supported");
}

void FlattenedTreeModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QVector<int>& roles)
{
    // Neighbouring source rows may have descendants between them in the list, so each is looked up
    // and signalled separately instead of as one range. The first one without a row ends the loop.
    for (int sourceRow = topLeft.row(); sourceRow <= bottomRight.row(); ++sourceRow) {
        const int row = rowOfKey(m_source->index(sourceRow, 0, topLeft.parent()));
        if (row < 0) {
            Tev::Data::dataLogger().warning(modelTag())
                << "Cannot update data: source index not found in flattened data";
            return;
        }
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, roles);
    }
}

// The source's rows are gone from its reset's start: its persistent
// indexes still name them until the reset ends, so this model drops its rows
// at once, and a view that reads meanwhile reads nothing of the source.
void FlattenedTreeModel::onModelAboutToBeReset()
{
    // A repeated announcement must not begin a second reset, as only one end follows.
    if (m_sourceResetting)
        return;
    beginResetModel();
    m_rows.clear();
    m_sourceResetting = true;
}

void FlattenedTreeModel::onModelReset()
{
    // A reset whose start was not seen gets a complete reset of its own.
    if (!m_sourceResetting) {
        rebuild();
        return;
    }
    // The rows and the flag are both settled before endResetModel(), because views read the model
    // again on that signal.
    fillRows();
    m_sourceResetting = false;
    endResetModel();
}

FlattenedTreeModelFilter::FlattenedTreeModelFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // A fold state decides over the rows below its own, which the proxy would
    // not test again on a change of that one row: a child inserted under a
    // folded row unfolds it and must then show.
    connect(this, &QSortFilterProxyModel::sourceModelChanged, this, [this] {
        auto* flat = qobject_cast<FlattenedTreeModel*>(sourceModel());
        if (!flat)
            return;
        connect(flat, &QAbstractItemModel::dataChanged, this,
                [this, flat](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                    // The connection to a former source may still exist, so changes from any model
                    // but the current one are ignored. An empty role list means that all roles may
                    // have changed, the fold state included.
                    if (sourceModel() == flat && (roles.isEmpty() || roles.contains(flat->foldStateRole())))
                        invalidateFilter();
                });
    });
}

FlattenedTreeModelFilter::~FlattenedTreeModelFilter() = default;

// Walks upward and looks only at ancestors, which are the nearest rows of ever smaller depth. For
// depths 0, 1, 2, 2 and row 3, row 2 is passed over as a sibling, row 1 is the parent and row 0
// the root; if either of those is FOLDED, row 3 is hidden. A folded row itself stays visible
// unless something above it is folded too.
bool FlattenedTreeModelFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const auto* flat = qobject_cast<const FlattenedTreeModel*>(sourceModel());
    // Another kind of source has no fold states, so all its rows pass.
    if (!flat)
        return true;
    int depth = flat->index(sourceRow, 0).data(flat->depthRole()).toInt();
    for (int row = sourceRow - 1; row >= 0 && depth > 0; --row) {
        const QModelIndex above = flat->index(row, 0);
        const int aboveDepth = above.data(flat->depthRole()).toInt();
        if (aboveDepth >= depth)
            continue;
        if (foldStateOf(above.data(flat->foldStateRole())) == FlattenedTreeModel::FOLDED)
            return false;
        depth = aboveDepth;
    }
    return true;
}

} // namespace Tev::Data
