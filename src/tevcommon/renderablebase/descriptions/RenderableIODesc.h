// What a renderable asset takes and gives: its tweakable parameters, its
// image inputs and its image outputs, in order, with lookup tables from uid
// to description. The object is the Qt parent of its descriptions; the
// tables hold plain pointers into the lists and are rebuilt by
// `updateParameterIndex` once descriptions have been added.
#pragma once

#include "renderablebase/descriptions/IODesc.h"

#include "data/objects/Vector.h"

#include <QHash>

#include <functional>

namespace Tev::RenderableBase {

class WorkflowData;

class RenderableIODesc : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;

    explicit RenderableIODesc(QObject* parent = nullptr);
    ~RenderableIODesc() override;

    // The copy's tables find the copy's descriptions.
    Tev::Data::SerializableData* clone(QObject* parent) const override;
    void onLoadedFromDisk() override;

    // Append an image description of the usage; the tables are left as they are.
    InputDesc* addInput(const Usage& usage, unsigned int uid);
    OutputDesc* addOutput(const Usage& usage, unsigned int uid);
    // One input per workflow channel (uids 0, 1, ...), then the tables.
    void addInputsFromWorkflow(const WorkflowData& workflow);
    // One output per workflow channel (uids 1000, 1001, ...), then the tables.
    void setFromWorkflow(const WorkflowData& workflow);

    // Descriptions owned by the caller, added nowhere.
    static InputDesc* createInputDesc(const Usage& usage, unsigned int uid, QObject* parent);
    static OutputDesc* createOutputDesc(const Usage& usage, unsigned int uid, QObject* parent);

    QList<ParameterDesc*> findParameters(const std::function<bool(const ParameterDesc&)>& predicate) const;

    // Null for a uid the tables do not hold.
    ParameterDesc* parameterByUid(unsigned int uid);
    const ParameterDesc* parameterByUid(unsigned int uid) const;
    InputDesc* inputByUid(unsigned int uid);
    const InputDesc* inputByUid(unsigned int uid) const;
    OutputDesc* outputByUid(unsigned int uid);
    const OutputDesc* outputByUid(unsigned int uid) const;

    // Rebuilds the three tables (of descriptions sharing a uid the first
    // stays) and makes descriptions appended without a parent its children.
    void updateParameterIndex();

    Tev::Data::Vector<ParameterDesc*> parameters;
    Tev::Data::Vector<InputDesc*> inputs;
    Tev::Data::Vector<OutputDesc*> outputs;

private:
    QHash<unsigned int, ParameterDesc*> m_parametersByUid;
    QHash<unsigned int, InputDesc*> m_inputsByUid;
    QHash<unsigned int, OutputDesc*> m_outputsByUid;
};

} // namespace Tev::RenderableBase
