/*
 * Keeps one shared workflow pointer in the item's private object and works out the shader path
 * from it on each read, so storing a new workflow is all it takes to change both properties.
 */
#include "renderablebase/qml/QQUserWorkflowInfo.h"

#include "renderablebase/workflows/WorkflowData.h"

namespace Tev::RenderableBase {

class QQUserWorkflowInfo::Private : public Tev::QtUtils::QQTevQuickItemPrivate {
public:
    explicit Private(QQUserWorkflowInfo* item) : QQTevQuickItemPrivate(item) {}

    UserWorkflowSPtr userWorkflow;
};

QQUserWorkflowInfo::QQUserWorkflowInfo(QQuickItem* parent) : QQTevQuickItem(new Private(this), parent) {}

QQUserWorkflowInfo::~QQUserWorkflowInfo() = default;

QQUserWorkflowInfo::Private* QQUserWorkflowInfo::d() const
{
    return static_cast<Private*>(d_ptr);
}

UserWorkflowSPtr QQUserWorkflowInfo::userWorkflow() const
{
    return d()->userWorkflow;
}

void QQUserWorkflowInfo::setUserWorkflow(const UserWorkflowSPtr& workflow)
{
    d()->userWorkflow = workflow;
    // Sent after the pointer is stored, so a binding that reads back during either signal already
    // gets the new workflow and its shader.
    emit userWorkflowChanged();
    emit fragmentShaderPathChanged();
}

QUrl QQUserWorkflowInfo::fragmentShaderPath() const
{
    const UserWorkflowSPtr& workflow = d()->userWorkflow;
    if (!workflow || !workflow->data())
        return QUrl();
    return workflow->data()->fragmentShader.value();
}

} // namespace Tev::RenderableBase
