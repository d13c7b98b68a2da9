#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

namespace Tev::RenderableBase {

using Tev::Data::ScopedOptionInhibitor;
using Tev::Data::SerializableFieldBase;

namespace {

void fillBuiltIn(WorkflowData& workflow, const char* shader, unsigned int typeNumber,
                 const std::vector<const char*>& usageNames)
{
    ScopedOptionInhibitor writable(&workflow, ScopedOptionInhibitor::ReadOnly);
    for (const char* name : usageNames) {
        const Usage usage(QString::fromLatin1(name), QString(), Usage::Unset);
        for (const WorkflowChannel& row : builtInUsages()) {
            if (row.usage() == usage) {
                workflow.workflowChannels.append(row);
                break;
            }
        }
    }
    workflow.fragmentShader = QUrl(QString::fromLatin1(shader));
    workflow.typeNumber = typeNumber;
    workflow.normalFormat = WorkflowData::DirectX;
}

} // namespace

WorkflowData::WorkflowData(QObject* parent)
    : SerializableData(true, parent)
    , workflowChannels(this, QStringLiteral("workflowChannels"), SerializableFieldBase::ReadOnly)
    , normalFormat(this, QStringLiteral("normalFormat"), SerializableFieldBase::SendEvent)
    , fragmentShader(this, QStringLiteral("fragmentShader"), SerializableFieldBase::ReadOnly)
    , typeNumber(this, QStringLiteral("typeNumber"), SerializableFieldBase::ReadOnly)
{
    ScopedOptionInhibitor writable(this, ScopedOptionInhibitor::ReadOnly);
    fragmentShader = QUrl(QStringLiteral("qrc:/shaders/Missing.frag"));
}

WorkflowData::~WorkflowData() = default;

WorkflowData* WorkflowData::cloneWorkflow(QObject* parent) const
{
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
    for (const WorkflowChannel& channel : workflowChannels)
        if (channel.usage().resolvedName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool WorkflowData::hasChannelForAnyUsage(const Usages& usages) const
{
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

const WorkflowData& metallicRoughnessWorkflow()
{
    // Never destroyed: callers may hold it until the very end of the process.
    static const WorkflowData* const workflow = [] {
        auto* made = new WorkflowData;
        fillBuiltIn(*made, "qrc:/shaders/PBRShaderMetalRough.frag", 0,
                    {"baseColor", "normal", "roughness", "metallic", "height", "ambientOcclusion", "opacity",
                     "specularLevel"});
        return made;
    }();
    return *workflow;
}

const WorkflowData& specularGlossinessWorkflow()
{
    // Never destroyed, as the metallic-roughness one.
    static const WorkflowData* const workflow = [] {
        auto* made = new WorkflowData;
        fillBuiltIn(*made, "qrc:/shaders/PBRShaderSpecGloss.frag", 1,
                    {"diffuse", "normal", "specular", "glossiness", "height", "ambientOcclusion", "opacity"});
        return made;
    }();
    return *workflow;
}

} // namespace Tev::RenderableBase
