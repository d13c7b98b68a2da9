// The QML item behind the export popup's channel list: decides which output
// channels exist (an export filter's outputs, the user workflow's channels or
// a list given by QML), which are ticked, and which ticks are remembered user
// choices; exposes them as a ChannelsModel and the ticked usages as a list.
// GUI thread.
#pragma once

#include "channels/ChannelsModel.h"

#include "renderablebase/RenderParameters.h"

#include <QQuickItem>
#include <QVariant>
#include <QVariantList>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::CrucGUI {

class QQChannelsManagerPrivate;

class QQChannelsManager : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QVariant channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(QVariantList supportedChannels READ supportedChannels WRITE setSupportedChannels
                   NOTIFY supportedChannelsChanged)
    Q_PROPERTY(QVariantList exportableChannels READ exportableChannels NOTIFY exportableChannelsChanged)
    Q_PROPERTY(bool showOnlyWorkflowChannels READ showOnlyWorkflowChannels WRITE setShowOnlyWorkflowChannels)
    Q_PROPERTY(Tev::RenderableBase::UserWorkflowSPtr userWorkflow READ userWorkflow WRITE setUserWorkflow)
    Q_PROPERTY(Tev::Assets::AssetReference* exportFilter READ exportFilter WRITE setExportFilter)
    Q_PROPERTY(QVector<QPair<QString,bool> > exportChannelEnablementStates READ exportChannelEnablementStates
                   WRITE setExportChannelEnablementStates NOTIFY exportChannelEnablementStatesChanged)
public:
    explicit QQChannelsManager(QQuickItem* parent = nullptr);
    ~QQChannelsManager() override;

    // Registers "ChannelsModel" and "QQChannelsManager" of "QQCrucivel" 1.0.
    static void registerQmlTypes();

    // The model as a QObject pointer; the same object for the item's life.
    QVariant channels() const;
    ChannelsModel* model() const;

    QVariantList supportedChannels() const;
    void setSupportedChannels(const QVariantList& channels);
    QVariantList exportableChannels() const;
    bool showOnlyWorkflowChannels() const;
    void setShowOnlyWorkflowChannels(bool show);
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow() const;
    void setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow);
    Tev::Assets::AssetReference* exportFilter() const;
    void setExportFilter(Tev::Assets::AssetReference* filter);
    ChannelEnablementStates exportChannelEnablementStates() const;
    void setExportChannelEnablementStates(const ChannelEnablementStates& states);

signals:
    void channelsChanged();
    void supportedChannelsChanged();
    void exportableChannelsChanged();
    void exportChannelEnablementStatesChanged();

private:
    friend class QQChannelsManagerPrivate;
    QQChannelsManagerPrivate* d;
};

} // namespace Tev::CrucGUI
