/*
 * Keeps the ordered lists of parameters, inputs and outputs of a renderable and the uid tables
 * that speed up lookups in them. Descriptions are created from usages, one at a time or one per
 * workflow channel, and appended to the lists. The lookups read the tables alone, so
 * updateParameterIndex has to run after a list changes; loading, cloning and the workflow methods
 * do this themselves, while addInput and addOutput leave it to the caller.
 */
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

namespace Tev::RenderableBase {

using Tev::Data::ScopedOptionInhibitor;

namespace {

// Keeps output uids apart from the input uids, which count from 0, for workflows of up to 1000
// channels.
constexpr unsigned int kFirstWorkflowOutputUid = 1000;

template <class Desc>
Desc* initImageDesc(Desc* desc, const Usage& usage, unsigned int uid)
{
    // Most fields written below are read-only, so this must stay alive until updateDefaultValue()
    // has returned.
    ScopedOptionInhibitor writable(desc, ScopedOptionInhibitor::ReadOnly);
    desc->type = ParameterDesc::Image;
    desc->usages.append(usage);
    desc->uid = uid;
    desc->identifier = usage.resolvedName();
    desc->label = usage.label();
    // Has to follow the append: it takes the first usage from the list and would reset the default
    // to an invalid value if the list were empty.
    desc->updateDefaultValue();
    return desc;
}

// Starts from a fresh table, so pointers to descriptions no longer in the list are not kept. Null
// list entries are skipped.
template <class Desc>
void resetTable(QHash<unsigned int, Desc*>& table, const Tev::Data::Vector<Desc*>& list)
{
    table = QHash<unsigned int, Desc*>();
    table.reserve(8);
    for (Desc* desc : list) {
        if (!desc)
            continue;
        // QHash::insert would replace an existing entry; the check lets the first description in
        // list order win.
        if (!table.contains(desc->uid.value()))
            table.insert(desc->uid.value(), desc);
    }
}

} // namespace

RenderableIODesc::RenderableIODesc(QObject* parent)
    : SerializableData(true, parent)
    , parameters(this, QStringLiteral("parameters"))
    , inputs(this, QStringLiteral("inputs"))
    , outputs(this, QStringLiteral("outputs"))
{
    m_parametersByUid.reserve(8);
    m_inputsByUid.reserve(8);
    m_outputsByUid.reserve(8);
}

RenderableIODesc::~RenderableIODesc() = default;

Tev::Data::SerializableData* RenderableIODesc::clone(QObject* parent) const
{
    Tev::Data::SerializableData* copy = SerializableData::clone(parent);
    // The tables are plain members rather than registered fields, so they are filled here from the
    // copy's own lists.
    if (auto* desc = qobject_cast<RenderableIODesc*>(copy))
        desc->updateParameterIndex();
    return copy;
}

void RenderableIODesc::onLoadedFromDisk()
{
    updateParameterIndex();
}

InputDesc* RenderableIODesc::addInput(const Usage& usage, unsigned int uid)
{
    InputDesc* desc = createInputDesc(usage, uid, this);
    inputs.append(desc);
    return desc;
}

OutputDesc* RenderableIODesc::addOutput(const Usage& usage, unsigned int uid)
{
    OutputDesc* desc = createOutputDesc(usage, uid, this);
    outputs.append(desc);
    return desc;
}

// Three channels get uids 0, 1 and 2. Inputs already in the list stay, and the count starts at 0
// on each call.
void RenderableIODesc::addInputsFromWorkflow(const WorkflowData& workflow)
{
    unsigned int uid = 0;
    for (const WorkflowChannel& channel : workflow.workflowChannels)
        addInput(channel.usage(), uid++);
    updateParameterIndex();
}

void RenderableIODesc::setFromWorkflow(const WorkflowData& workflow)
{
    unsigned int uid = kFirstWorkflowOutputUid;
    for (const WorkflowChannel& channel : workflow.workflowChannels)
        addOutput(channel.usage(), uid++);
    updateParameterIndex();
}

// With a null parent the caller has to delete the result or append it to a list and call
// updateParameterIndex(), which adopts it.
InputDesc* RenderableIODesc::createInputDesc(const Usage& usage, unsigned int uid, QObject* parent)
{
    return initImageDesc(new InputDesc(parent), usage, uid);
}

OutputDesc* RenderableIODesc::createOutputDesc(const Usage& usage, unsigned int uid, QObject* parent)
{
    return initImageDesc(new OutputDesc(parent), usage, uid);
}

// Walks the list, not the table, so it also finds parameters not yet indexed and returns them in
// list order.
QList<ParameterDesc*> RenderableIODesc::findParameters(
    const std::function<bool(const ParameterDesc&)>& predicate) const
{
    QList<ParameterDesc*> found;
    for (ParameterDesc* desc : parameters)
        if (desc && predicate(*desc))
            found.append(desc);
    return found;
}

ParameterDesc* RenderableIODesc::parameterByUid(unsigned int uid)
{
    // QHash::value returns the given null for an unknown uid and, unlike operator[], adds no
    // entry.
    return m_parametersByUid.value(uid, nullptr);
}

const ParameterDesc* RenderableIODesc::parameterByUid(unsigned int uid) const
{
    return m_parametersByUid.value(uid, nullptr);
}

InputDesc* RenderableIODesc::inputByUid(unsigned int uid)
{
    return m_inputsByUid.value(uid, nullptr);
}

const InputDesc* RenderableIODesc::inputByUid(unsigned int uid) const
{
    return m_inputsByUid.value(uid, nullptr);
}

OutputDesc* RenderableIODesc::outputByUid(unsigned int uid)
{
    return m_outputsByUid.value(uid, nullptr);
}

const OutputDesc* RenderableIODesc::outputByUid(unsigned int uid) const
{
    return m_outputsByUid.value(uid, nullptr);
}

void RenderableIODesc::updateParameterIndex()
{
    // Descriptions appended without a parent become this object's.
    adoptFieldObjects();
    resetTable(m_parametersByUid, parameters);
    resetTable(m_inputsByUid, inputs);
    resetTable(m_outputsByUid, outputs);
}

} // namespace Tev::RenderableBase
