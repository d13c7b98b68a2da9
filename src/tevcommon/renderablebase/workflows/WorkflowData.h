// A workflow's description: the texture channels a material produces (usage,
// label, default value, pixel format), the normal-map convention, the
// fragment shader of the 3D view and a type number. A persistent object;
// the channels, shader and type number are read-only once made, the normal
// format can be changed freely.
#pragma once

#include "renderablebase/WorkflowChannel.h"

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QUrl>

namespace Tev::RenderableBase {

class WorkflowData : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    enum NormalFormat : uint32_t { DirectX = 0, OpenGL = 1 };
    Q_ENUM(NormalFormat)

    static constexpr int ClassVersion = 300;

    explicit WorkflowData(QObject* parent = nullptr);
    ~WorkflowData() override;

    WorkflowData* cloneWorkflow(QObject* parent) const;

    Usages channelUsages() const;
    // Names compared ignoring case.
    bool hasChannelForUsage(const QString& name) const;
    bool hasChannelForAnyUsage(const Usages& usages) const;

    // The equality of user workflows: equal channel lists and normal
    // formats; the fragment shader and the type number are not compared.
    bool operator==(const WorkflowData& other) const;
    bool operator!=(const WorkflowData& other) const { return !(*this == other); }

    Tev::Data::Vector<WorkflowChannel> workflowChannels;
    Tev::Data::Field<NormalFormat> normalFormat;
    Tev::Data::Field<QUrl> fragmentShader;
    Tev::Data::Field<unsigned int> typeNumber;
};

} // namespace Tev::RenderableBase

namespace Tev::Data::Serialization {

// Stored as an unsigned value node.
template <>
struct ValueSerializer<Tev::RenderableBase::WorkflowData::NormalFormat> {
    static void write(Node& node, const Tev::RenderableBase::WorkflowData::NormalFormat& value)
    {
        writeValue(node, static_cast<unsigned int>(value));
    }
    static void read(Node& node, Tev::RenderableBase::WorkflowData::NormalFormat& value)
    {
        unsigned int number = 0;
        readValue(node, number);
        value = static_cast<Tev::RenderableBase::WorkflowData::NormalFormat>(number);
    }
};

} // namespace Tev::Data::Serialization
