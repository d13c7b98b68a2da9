// The working state of the user behind the QML singleton `Session`: the open
// project, a private working copy of its session (one document per lab), one
// document view per lab, the project's user workflow and the two lists of
// channel usages the channel panel shows. It chooses the document the current
// lab shows, makes an empty stack for the Create lab when there is nothing to
// show, routes undo and redo to the current document, and tells the viewport
// when to evaluate again and with which disk-cache strategies. Leaving a
// project hands the working session back to it, without the documents that
// point at temporary assets. Main thread only.
#pragma once

#include "assets/materialutils/MonitoringRenderer.h"

#include "renderablebase/RenderParameters.h"

#include <QQuickItem>
#include <QString>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::CrucProject {

class DocumentView;
class ProjectWorkflowFilter;
class QQSessionPrivate;

class QQSession : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* projectRef READ projectRef WRITE setProjectRef NOTIFY projectRefChanged)
    Q_PROPERTY(int currentLab READ currentLab WRITE setCurrentLab NOTIFY currentLabChanged)
    Q_PROPERTY(Tev::CrucProject::DocumentView* document READ document NOTIFY documentChanged)
    Q_PROPERTY(Tev::RenderableBase::UserWorkflowSPtr userWorkflow READ userWorkflow NOTIFY userWorkflowChanged)
    Q_PROPERTY(QString workflowName READ workflowName NOTIFY projectRefChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* libraryRootRef READ libraryRootRef NOTIFY projectRefChanged)
    Q_PROPERTY(bool reusingAnotherLabsDocument READ reusingAnotherLabsDocument NOTIFY
                   reusingAnotherLabsDocumentChanged)
    Q_PROPERTY(bool hasTemporaryAssets READ hasTemporaryAssets NOTIFY documentChanged)
    Q_PROPERTY(Tev::CrucProject::ProjectWorkflowFilter* workflowUsages READ workflowUsages NOTIFY projectRefChanged)
    Q_PROPERTY(Tev::CrucProject::ProjectWorkflowFilter* customUsages READ customUsages NOTIFY projectRefChanged)
    // The stack the window shows while no document holds it (Create's stack
    // before its first save): the usages list its channels then.
    Q_PROPERTY(Tev::Assets::AssetReference* unsavedStackRef READ unsavedStackRef WRITE setUnsavedStackRef NOTIFY
                   unsavedStackRefChanged)
public:
    using LoadCacheStrategy = Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy;
    using SaveCacheStrategy = Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy;

    // The lab whose document is made an "Unsaved material" when it has none.
    static constexpr int CreateLab = 1;

    explicit QQSession(QQuickItem* parent = nullptr);
    ~QQSession() override;

    Tev::Assets::AssetReference* projectRef() const;
    // Opens the project the reference names (null closes the open one).
    // Throws the internal exception of code 1 when the project's session
    // cannot be copied; the item is then as before the call.
    void openProject(Tev::Assets::AssetReference* projectRef);
    // The QML write of `projectRef`: openProject, with a failure logged
    // instead of thrown.
    void setProjectRef(Tev::Assets::AssetReference* projectRef);
    int currentLab() const;
    void setCurrentLab(int lab);
    DocumentView* document() const;
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow() const;
    QString workflowName() const;
    Tev::Assets::AssetReference* libraryRootRef() const;
    bool reusingAnotherLabsDocument() const;
    bool hasTemporaryAssets() const;
    ProjectWorkflowFilter* workflowUsages() const;
    ProjectWorkflowFilter* customUsages() const;
    Tev::Assets::AssetReference* unsavedStackRef() const;
    void setUnsavedStackRef(Tev::Assets::AssetReference* reference);

    Q_INVOKABLE void setDocument(Tev::Assets::AssetReference* assetRef, Tev::Assets::AssetReference* collectionRef,
                                 Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy loadStrategy,
                                 Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy saveStrategy);
    Q_INVOKABLE void setDocumentIfTree(Tev::Assets::AssetReference* assetRef,
                                       Tev::Assets::AssetReference* collectionRef,
                                       Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy loadStrategy,
                                       Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy saveStrategy);
    Q_INVOKABLE void createEmptyTree();
    Q_INVOKABLE void doGenericUndo();
    Q_INVOKABLE void doGenericRedo();
    Q_INVOKABLE void forceRefreshUsagesLists();

    // Registers the QML type "QQSession" and the meta types of its properties.
    static void registerQmlTypes();

signals:
    void projectRefChanged();
    void currentLabChanged();
    void documentChanged();
    void evaluationRequired(Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy loadStrategy,
                            Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy saveStrategy);
    void userWorkflowChanged();
    void reusingAnotherLabsDocumentChanged();
    void unsavedStackRefChanged();

private:
    friend class QQSessionPrivate;
    QQSessionPrivate* d;
};

} // namespace Tev::CrucProject
