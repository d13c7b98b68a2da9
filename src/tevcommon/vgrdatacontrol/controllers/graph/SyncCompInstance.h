// Keeps one instance node in step with the graph that it instances while that
// graph is edited: graph outputs added, renamed, retyped, moved or removed
// are followed by the node's instance outputs (a CompOutput and an
// OutputBridging sharing one uid) and by the connections that read them; a
// removed graph input takes the node's connection or parameter of that name
// with it. Every edit goes through the context of the message that reported
// the change, so one undo takes back both. Attaching and path changes only
// pair graph outputs with existing bridgings by identifier. Created by its
// behaviour factory; main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/listeners/DataMessage.h"
#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace Tev::VGRDataControl::Behavior {

class SyncCompInstance {
public:
    // The record of one graph output.
    class SyncGraphOutput {
    public:
        SyncGraphOutput(SyncCompInstance& owner, Tev::VGRData::Content::GraphOutput& output);
        ~SyncGraphOutput();
        SyncGraphOutput(const SyncGraphOutput&) = delete;
        SyncGraphOutput& operator=(const SyncGraphOutput&) = delete;

        void onChanged(const Tev::Data::DataMessage& message);

        Tev::Data::ListenerBridge<1, 1> listener;
        std::uint32_t channels = 0;
        std::uint32_t counterpartUid = 0;
        std::string identifier;
        Tev::Data::SecuredPtr<Tev::VGRData::Content::GraphOutput> output;

    private:
        SyncCompInstance& m_owner;
    };

    // The record of one graph input.
    class SyncParamInput {
    public:
        explicit SyncParamInput(Tev::VGRData::Content::ParamInput& input);
        ~SyncParamInput();
        SyncParamInput(const SyncParamInput&) = delete;
        SyncParamInput& operator=(const SyncParamInput&) = delete;

        void onChanged(const Tev::Data::DataMessage& message);

        Tev::Data::ListenerBridge<1, 1> listener;
        std::string identifier;
        bool connectable = false;
        Tev::Data::SecuredPtr<Tev::VGRData::Content::ParamInput> input;
    };

    using OutputRecords = std::list<std::unique_ptr<SyncGraphOutput>>;
    using InputRecords = std::list<std::unique_ptr<SyncParamInput>>;

    // A CompInstance held by the implementation of a compositing node.
    static bool accepts(const Tev::Data::BaseObject* object);

    SyncCompInstance();
    // Changes no content.
    ~SyncCompInstance();
    SyncCompInstance(const SyncCompInstance&) = delete;
    SyncCompInstance& operator=(const SyncCompInstance&) = delete;

    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);

    Tev::VGRData::Content::Graph* graph() const { return m_graph.get(); }
    const OutputRecords& outputRecords() const { return m_outputs; }
    const InputRecords& inputRecords() const { return m_inputs; }

private:
    void onPathChanged(const Tev::Data::DataMessage& message);
    void onGraphOutputsChanged(const Tev::Data::DataMessage& message);
    void onParamInputsChanged(const Tev::Data::DataMessage& message);
    void rebuild();
    void replayOutputs(const Tev::Data::ChangeSet& changes, Tev::Data::ModificationContext* context);
    std::unique_ptr<SyncGraphOutput> createOutputRecord(Tev::VGRData::Content::GraphOutput& output, int index,
                                                        Tev::Data::ModificationContext* context);
    void removeOutputRecord(SyncGraphOutput& record, Tev::Data::ModificationContext* context);
    void addInstanceOutput(const std::string& identifier, std::uint32_t channels, std::size_t index,
                           Tev::Data::ModificationContext& context);
    void removeInstanceOutput(const std::string& identifier, Tev::Data::ModificationContext& context);
    void mergeInstanceOutput(SyncGraphOutput& record, Tev::VGRData::Content::OutputBridging& other,
                             Tev::Data::ModificationContext& context);
    void moveInstanceOutput(SyncGraphOutput& record, int from, int to, Tev::Data::ModificationContext* context);
    void removeInputRecord(SyncParamInput& record, Tev::Data::ModificationContext* context);
    // Every connection of the node's graph that reads the instance node's
    // output of that uid.
    template <class F>
    void forEachReader(std::uint32_t outputUid, F&& apply);
    Tev::VGRData::Content::OutputBridging* bridgingByUid(std::uint32_t uid) const;
    Tev::VGRData::Content::OutputBridging* bridgingByIdentifier(const std::string& identifier) const;

    Tev::Data::ListenerBridge<1, 2> m_pathListener;
    std::unique_ptr<Tev::Data::ListenerBridge<1, 153>> m_outputsListener;
    std::unique_ptr<Tev::Data::ListenerBridge<1, 153>> m_inputsListener;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode> m_node;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::CompInstance> m_instance;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph> m_graph;
    OutputRecords m_outputs;
    InputRecords m_inputs;
};

} // namespace Tev::VGRDataControl::Behavior
