// A user workflow as QML sees it, with the fragment shader its material
// preview uses. Lives on the main thread.
#pragma once

#include "renderablebase/workflows/UserWorkflow.h"

#include "data/qml/QQTevQuickItem.h"

#include <QUrl>

namespace Tev::RenderableBase {

class QQUserWorkflowInfo : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::RenderableBase::UserWorkflowSPtr userWorkflow READ userWorkflow WRITE setUserWorkflow NOTIFY
                   userWorkflowChanged)
    Q_PROPERTY(QUrl fragmentShaderPath READ fragmentShaderPath NOTIFY fragmentShaderPathChanged)
public:
    explicit QQUserWorkflowInfo(QQuickItem* parent = nullptr);
    ~QQUserWorkflowInfo() override;

    UserWorkflowSPtr userWorkflow() const;
    // Always announces both properties, even for the same workflow.
    void setUserWorkflow(const UserWorkflowSPtr& workflow);
    // The workflow's fragment shader; empty without a workflow or its data.
    QUrl fragmentShaderPath() const;

signals:
    void userWorkflowChanged();
    void fragmentShaderPathChanged();

private:
    class Private;
    Private* d() const;
};

} // namespace Tev::RenderableBase
