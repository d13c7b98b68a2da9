/*
 * Keeps the rows as heap-allocated channels that the model owns and deletes in clear and in the
 * destructor. addChannel places a new row, data reads it and setData edits its two flags, emitting
 * dataChanged only for a real change. The bulk operations, clear and applyEnablementStates, use
 * model resets instead, so a listener to dataChanged hears only of single edits.
 */
#include "channels/ChannelsModel.h"

#include "renderablebase/WorkflowChannel.h"

#include <QHash>

namespace Tev::CrucGUI {

using Tev::RenderableBase::Usage;

ChannelsModel::ChannelsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ChannelsModel::~ChannelsModel()
{
    qDeleteAll(m_channels);
}

int ChannelsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : m_channels.size();
}

QVariant ChannelsModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_channels.size())
        return QVariant();
    const Channel& channel = *m_channels.at(row);
    switch (role) {
    case ChannelUsageRole:
        return QVariant::fromValue(channel.usage);
    case ResolvedUsageName:
        return channel.usage.resolvedName();
    case UsageDisplayName:
        return Tev::RenderableBase::usageDisplayName(channel.usage);
    case ComputeEnabledRole:
        return channel.computeEnabled;
    case ComputationEnablementSavedRole:
        return channel.computationEnablementSaved;
    default:
        return QVariant();
    }
}

// Only the two flags can be written. False also means that the value was already there, in which
// case no signal goes out. QQChannelsManager relies on the signal and the one role it names to
// update its own lists.
bool ChannelsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (row < 0 || row >= m_channels.size())
        return false;
    Channel& channel = *m_channels[row];
    bool* flag = nullptr;
    if (role == ComputeEnabledRole)
        flag = &channel.computeEnabled;
    else if (role == ComputationEnablementSavedRole)
        flag = &channel.computationEnablementSaved;
    else
        return false;
    const bool newValue = value.toBool();
    if (*flag == newValue)
        return false;
    *flag = newValue;
    const QModelIndex changed = this->index(row);
    emit dataChanged(changed, changed, {role});
    return true;
}

QHash<int, QByteArray> ChannelsModel::roleNames() const
{
    return {
        {ChannelUsageRole, QByteArrayLiteral("channelUsage")},
        {ResolvedUsageName, QByteArrayLiteral("resolvedUsage")},
        {UsageDisplayName, QByteArrayLiteral("usageDisplayName")},
        {ComputeEnabledRole, QByteArrayLiteral("computeEnabled")},
        {ComputationEnablementSavedRole, QByteArrayLiteral("computationEnablementSaved")},
    };
}

void ChannelsModel::clear()
{
    beginResetModel();
    // Deleting inside the reset keeps views from reading freed channels.
    qDeleteAll(m_channels);
    m_channels.clear();
    endResetModel();
}

bool ChannelsModel::addChannel(const Usage& usage, bool computeEnabled, bool computationEnablementSaved)
{
    // The first channel of a name stays: with "Height" present, "height" is refused and its flags
    // are dropped.
    for (const Channel* channel : m_channels)
        if (channel->usage.resolvedName().compare(usage.resolvedName(), Qt::CaseInsensitive) == 0)
            return false;
    // Finds the first row whose usage is not less than the new one. With usages ordered A, B, C
    // and rows A and C, B passes A, stops at C and goes in at row 1. Rows stay sorted because this
    // is the only way in.
    int row = 0;
    while (row < m_channels.size() && m_channels.at(row)->usage < usage)
        ++row;
    beginInsertRows(QModelIndex(), row, row);
    m_channels.insert(row, new Channel{usage, computeEnabled, computationEnablementSaved});
    endInsertRows();
    return true;
}

void ChannelsModel::applyEnablementStates(const ChannelEnablementStates& states)
{
    // A name given twice takes its last value, as insert replaces the earlier one.
    QHash<QString, bool> byName;
    for (const auto& state : states)
        byName.insert(state.first, state.second);
    beginResetModel();
    for (Channel* channel : m_channels) {
        const auto found = byName.constFind(channel->usage.resolvedName());
        if (found != byName.constEnd()) {
            channel->computationEnablementSaved = true;
            channel->computeEnabled = found.value();
        } else {
            channel->computationEnablementSaved = false;
        }
    }
    endResetModel();
}

} // namespace Tev::CrucGUI
