// The list of output channels an export offers: one row per channel usage,
// kept in usage order and unique by resolved name ignoring case, with the
// channel's tick and whether that tick is a remembered user choice. GUI thread.
#pragma once

#include "renderablebase/Usage.h"

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>

namespace Tev::CrucGUI {

// (resolved usage name, ticked) pairs: the user's remembered choices.
using ChannelEnablementStates = QVector<QPair<QString, bool>>;

class ChannelsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ChannelUsageRole = Qt::UserRole + 1,
        ResolvedUsageName,
        UsageDisplayName,
        ComputeEnabledRole,
        ComputationEnablementSavedRole
    };
    Q_ENUM(Role)

    struct Channel {
        Tev::RenderableBase::Usage usage;
        bool computeEnabled = false;
        bool computationEnablementSaved = false;
    };

    explicit ChannelsModel(QObject* parent = nullptr);
    ~ChannelsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    // One model reset that leaves no rows.
    void clear();
    // Inserts the channel at its place in usage order; false, changing
    // nothing, when a channel's resolved name equals the usage's ignoring case.
    bool addChannel(const Tev::RenderableBase::Usage& usage, bool computeEnabled, bool computationEnablementSaved);
    // Names match exactly; a channel named in the states takes its tick and is
    // marked remembered, the others lose the mark and keep their tick. One
    // model reset, no dataChanged.
    void applyEnablementStates(const ChannelEnablementStates& states);

    const QList<Channel*>& channels() const { return m_channels; }

private:
    QList<Channel*> m_channels;
};

} // namespace Tev::CrucGUI
