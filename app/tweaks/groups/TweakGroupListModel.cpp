/*
 * Splits a flat list of tweaks into one row per distinct group name, each row pairing the name
 * with a filter model over the same source. Setting a source or a reset of it rebuilds all rows
 * through refreshData, while a change of visibility in the source is only passed on as a change of
 * the groups it touches. The rows hold no tweak data: visibility is worked out from the filters
 * when asked for.
 */
#include "tweaks/groups/TweakGroupListModel.h"

#include "tweaks/groups/TweakListFilter.h"
#include "tweaks/model/TweakListModel.h"

#include "data/QObjectDeleteLater.h"

#include "core/ScopedCallback.h"

#include <QtQml>

namespace Tev::Sorbex {

TweakGroupListModel::TweakGroupListModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

TweakGroupListModel::~TweakGroupListModel()
{
    // Source signals are cut first, so that none can reach the slots once the groups are gone.
    for (const auto& connection : m_sourceConnections)
        disconnect(connection);
    clearGroups();
}

void TweakGroupListModel::registerQmlTypes()
{
    qRegisterMetaType<Tev::Sorbex::TweakListFilter*>("Tev::Sorbex::TweakListFilter*");
    qRegisterMetaType<Tev::Sorbex::TweakGroupListModel*>("Tev::Sorbex::TweakGroupListModel*");
    qmlRegisterType<TweakGroupListModel>("QQCrucivel", 1, 0, "TweakGroupListModel");
    qmlRegisterType<TweakListFilter>("QQCrucivel", 1, 0, "TweakListFilter");
}

int TweakGroupListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || parent.column() > 0)
        return 0;
    return m_groups.size();
}

int TweakGroupListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex TweakGroupListModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex checks against rowCount and columnCount, so a valid parent or a row past the end
    // gives an invalid index.
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex TweakGroupListModel::parent(const QModelIndex&) const
{
    return {};
}

Qt::ItemFlags TweakGroupListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? QAbstractItemModel::flags(index) : Qt::NoItemFlags;
}

QVariant TweakGroupListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1 and ends here too.
    if (index.row() < 0 || index.row() >= m_groups.size())
        return {};
    const auto& group = m_groups.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Name:
        return group.first;
    case Tweaks:
        return QVariant::fromValue(group.second);
    // A group is visible as soon as one of its tweaks is; a group with no rows is not.
    case Visibility:
        for (int row = 0; row < group.second->rowCount(); ++row)
            if (group.second->index(row, 0).data(TweakListModel::Visibility).toBool())
                return true;
        return false;
    default:
        return {};
    }
}

QHash<int, QByteArray> TweakGroupListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(Name, "nameRole");
    names.insert(Tweaks, "tweaksRole");
    names.insert(Visibility, "visibilityRole");
    return names;
}

void TweakGroupListModel::setSourceModel(QAbstractItemModel* model)
{
    // Without this the former source would go on triggering rebuilds, and setting the same model
    // twice would connect it twice.
    for (const auto& connection : m_sourceConnections)
        disconnect(connection);
    m_sourceConnections.clear();
    m_source = model;
    if (m_source) {
        m_sourceConnections.push_back(
            connect(m_source, &QAbstractItemModel::modelReset, this, &TweakGroupListModel::refreshData));
        m_sourceConnections.push_back(
            connect(m_source, &QAbstractItemModel::dataChanged, this, &TweakGroupListModel::onDataChanged));
        // By the time destroyed is emitted the source is no longer a usable model, so the groups
        // are dropped without reading its rows.
        m_sourceConnections.push_back(connect(m_source, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_source = nullptr;
            clearGroups();
            endResetModel();
        }));
    }
    refreshData();
}

// Sends no model signals itself: while views may be attached, call it between beginResetModel and
// endResetModel.
void TweakGroupListModel::clearGroups()
{
    for (auto& group : m_groups)
        Tev::QObjectDeleteLater()(group.second);
    m_groups.clear();
}

void TweakGroupListModel::refreshData()
{
    beginResetModel();
    // Closes the reset on every way out, the early return for a null source included.
    Tev::Core::ScopedCallback end([this] { endResetModel(); });
    clearGroups();
    if (!m_source)
        return;
    auto addGroup = [this](const QString& name) {
        auto* filter = new TweakListFilter(name, this);
        filter->setSourceModel(m_source);
        m_groups.push_back({name, filter});
    };
    // The unnamed group is added before the scan, so it is row 0 even when no tweak lacks a group.
    // Source groups "A", "B", "A" give the rows "", "A", "B", in order of first appearance.
    addGroup(QString());
    for (int row = 0; row < m_source->rowCount(); ++row) {
        const QString name = m_source->index(row, 0).data(TweakListModel::Group).toString();
        bool known = false;
        for (const auto& group : m_groups)
            known = known || group.first == name;
        if (!known)
            addGroup(name);
    }
}

void TweakGroupListModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                        const QVector<int>& roles)
{
    if (!roles.contains(TweakListModel::Visibility))
        return;
    for (int i = 0; i < m_groups.size(); ++i) {
        TweakListFilter* filter = m_groups.at(i).second;
        for (int row = 0; row < filter->rowCount(); ++row) {
            // The changed range counts source rows, so each filter row is mapped back before
            // comparing: with source rows 2 to 3 changed, a group whose first tweak is source row
            // 2 matches at once.
            const int sourceRow = filter->mapToSource(filter->index(row, 0)).row();
            if (sourceRow >= topLeft.row() && sourceRow <= bottomRight.row()) {
                emit dataChanged(index(i, 0), index(i, 0), {Visibility});
                // One signal covers the whole group, as data() scans all its tweaks again.
                break;
            }
        }
    }
}

} // namespace Tev::Sorbex
