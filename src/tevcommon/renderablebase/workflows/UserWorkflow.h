// The user's choice of workflow for a project: a private copy of the chosen
// workflow's description and a computation policy per channel, keyed by the
// lower-cased channel name. Never changed after construction, so holders on
// different threads share it without a lock; the description is released in
// its own thread.
#pragma once

#include "renderablebase/RenderParameters.h"
#include "renderablebase/Usage.h"

#include "data/QObjectDeleteLater.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

namespace Tev::RenderableBase {

class RenderableIODesc;
class WorkflowData;

namespace UsageEnums {
Q_NAMESPACE
enum ComputationPolicy : uint8_t { Auto = 0, AlwaysCompute = 1, AlwaysIgnore = 2 };
Q_ENUM_NS(ComputationPolicy)
} // namespace UsageEnums

class UserWorkflow {
public:
    using Policies = QHash<QString, UsageEnums::ComputationPolicy>;

    // Keeps a clone of the description (no parent) and a copy of the policies.
    UserWorkflow(const WorkflowData& data, const Policies& policies);
    ~UserWorkflow();
    UserWorkflow(const UserWorkflow&) = delete;
    UserWorkflow& operator=(const UserWorkflow&) = delete;

    UserWorkflowSPtr copyShared() const;

    const WorkflowData* data() const { return m_data.get(); }
    const Policies& policies() const { return m_policies; }

    // The user's policy for the usage's name; else AlwaysCompute for a
    // workflow channel, Auto for a custom usage, AlwaysIgnore otherwise.
    UsageEnums::ComputationPolicy computationPolicy(const Usage& usage) const;
    // At most one usage per output description, in output order.
    Usages selectOutputUsages(const RenderableIODesc& description) const;
    // Whether a channel a material gives is one to offer in a project of
    // this workflow: every one but a channel that only the other built-in
    // workflow has (other than the one this takes after), that this one
    // lacks and no policy names. The built-in materials give the channels
    // of both, of which a project shows and exports those of its own.
    bool offersChannel(const Usage& usage) const;

    bool operator==(const UserWorkflow& other) const;
    bool operator!=(const UserWorkflow& other) const { return !(*this == other); }

private:
    bool hasChannel(const QString& lowerName) const;

    std::unique_ptr<WorkflowData, Tev::QObjectDeleteLater> m_data;
    Policies m_policies;
};

// Registers the shared pointer under "Tev::RenderableBase::UserWorkflowSPtr". Runs once.
void registerUserWorkflowMetaType();

} // namespace Tev::RenderableBase

Q_DECLARE_METATYPE(Tev::RenderableBase::UserWorkflowSPtr)
