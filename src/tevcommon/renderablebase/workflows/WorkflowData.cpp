/*
 * Builds workflow descriptions and answers questions about their channels and equality. The
 * constructor sets up the fields and a placeholder shader. The usage queries walk the channel list
 * afresh on each call, so no lookup table has to be kept in step with it.
 */
#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

namespace Tev::RenderableBase {

using Tev::Data::ScopedOptionInhibitor;
using Tev::Data::SerializableFieldBase;

WorkflowData::WorkflowData(QObject* parent)
    : SerializableData(true, parent)
    , workflowChannels(this, QStringLiteral("workflowChannels"), SerializableFieldBase::ReadOnly)
    , normalFormat(this, QStringLiteral("normalFormat"), SerializableFieldBase::SendEvent)
    , fragmentShader(this, QStringLiteral("fragmentShader"), SerializableFieldBase::ReadOnly)
    , typeNumber(this, QStringLiteral("typeNumber"), SerializableFieldBase::ReadOnly)
{
    // The shader field is declared ReadOnly, so that option is lifted for this object until the
    // constructor ends; the assignment below depends on it.
    ScopedOptionInhibitor writable(this, ScopedOptionInhibitor::ReadOnly);
    fragmentShader = QUrl(QStringLiteral("qrc:/shaders/Missing.frag"));
}

WorkflowData::~WorkflowData() = default;

WorkflowData* WorkflowData::cloneWorkflow(QObject* parent) const
{
    // The cast yields null if the clone is not a WorkflowData, so callers get either the right
    // type or nothing.
    return qobject_cast<WorkflowData*>(clone(parent));
}

Usages WorkflowData::channelUsages() const
{
    Usages usages;
    usages.reserve(int(workflowChannels.size()));
    for (const WorkflowChannel& channel : workflowChannels)
        usages.append(channel.usage());
    return usages;
}

bool WorkflowData::hasChannelForUsage(const QString& name) const
{
    // Resolved names are compared, so "basecolor" finds a channel whose usage resolves to
    // "BaseColor".
    for (const WorkflowChannel& channel : workflowChannels)
        if (channel.usage().resolvedName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool WorkflowData::hasChannelForAnyUsage(const Usages& usages) const
{
    // One match is enough; an empty list gives false.
    for (const Usage& usage : usages)
        if (hasChannelForUsage(usage.resolvedName()))
            return true;
    return false;
}

bool WorkflowData::operator==(const WorkflowData& other) const
{
    return workflowChannels.values() == other.workflowChannels.values()
        && normalFormat.value() == other.normalFormat.value();
}

} // namespace Tev::RenderableBase
