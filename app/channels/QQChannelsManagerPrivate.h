// The state of QQChannelsManager and the rebuild of its channel list.
#pragma once

#include "channels/ChannelsModel.h"

#include "renderablebase/RenderParameters.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::CrucGUI {

class QQChannelsManager;

class QQChannelsManagerPrivate : public QObject {
    Q_OBJECT
public:
    explicit QQChannelsManagerPrivate(QQChannelsManager* owner);
    ~QQChannelsManagerPrivate() override;

    void rebuildChannels();
    void updateExportableChannels();
    void storeEnablementStates();

    QQChannelsManager* owner;
    ChannelsModel model;
    QVariantList supportedChannels;
    QVariantList exportableChannels;
    ChannelEnablementStates exportChannelEnablementStates;
    // The export popup always binds it; until then every supplied channel shows.
    bool showOnlyWorkflowChannels = false;
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow;
    // Not owned; forgotten when the reference goes.
    QPointer<Tev::Assets::AssetReference> exportFilter;

public slots:
    void slot_channelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QVector<int>& roles = QVector<int>());

private:
    Tev::RenderableBase::Usages candidateUsages() const;
    bool defaultEnablement(const Tev::RenderableBase::Usage& usage) const;
};

} // namespace Tev::CrucGUI
