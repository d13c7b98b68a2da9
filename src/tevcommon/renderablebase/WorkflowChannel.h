// One channel of a workflow: its usage, label, default colour and pixel
// format; and the fixed table of built-in channels. Plain values; the table
// is made once and only read, so any thread may use it.
#pragma once

#include "renderablebase/Usage.h"

#include <QVector4D>

#include <memory>
#include <vector>

namespace Tev::RenderableBase {

class WorkflowChannel {
    Q_GADGET
public:
    static constexpr int ClassVersion = 100;
    static const char* className() { return "Tev::RenderableBase::WorkflowChannel"; }

    WorkflowChannel() = default;
    WorkflowChannel(const Usage& usage, const QString& label, const QVector4D& defaultValue, uint32_t pixelFormat);
    // The usage's label becomes the channel's.
    WorkflowChannel(const Usage& usage, const QVector4D& defaultValue, uint32_t pixelFormat);

    const Usage& usage() const { return m_usage; }
    const QString& label() const { return m_label; }
    const QVector4D& defaultValue() const { return m_default; }
    uint32_t pixelFormat() const { return m_pixelFormat; }

    // Resolved names equal ignoring case, defaults equal exactly, same
    // pixel format; labels and kinds are not compared.
    bool operator==(const WorkflowChannel& other) const;
    bool operator!=(const WorkflowChannel& other) const { return !(*this == other); }

    void writeToNode(Tev::Data::Serialization::Node& node) const;
    void readFromNode(Tev::Data::Serialization::Node& node);

private:
    Usage m_usage;
    QString m_label;
    QVector4D m_default{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_pixelFormat = 1;
};

// The 19 built-in channels: baseColor, diffuse, normal, roughness, metallic,
// height, ambientOcclusion, opacity, specularLevel, specular, glossiness and
// scan1 to scan8.
const std::vector<WorkflowChannel>& builtInUsages();
// A copy of the built-in channel of a usage, or none (diffuse has none).
std::unique_ptr<WorkflowChannel> builtInUsage(const Usage& usage);
// The name a usage is shown by: the label of the built-in channel of its
// resolved name (ignoring case; "Base Color" for baseColor), else its own
// label, else its resolved name. Graphs name their outputs by identifier.
QString usageDisplayName(const Usage& usage);

// Declares the class versions of Usage and WorkflowChannel, the older class
// name of Usage and its version-100 updater, the meta types and the QVariant
// functions of Usage. Runs once, whoever calls it first.
void registerUsageTypes();

} // namespace Tev::RenderableBase

Q_DECLARE_METATYPE(Tev::RenderableBase::WorkflowChannel)

namespace Tev::Data::Serialization {

// Channels stored in lists take their own node form.
template <>
struct ValueSerializer<Tev::RenderableBase::WorkflowChannel> {
    static void write(Node& node, const Tev::RenderableBase::WorkflowChannel& value) { value.writeToNode(node); }
    static void read(Node& node, Tev::RenderableBase::WorkflowChannel& value) { value.readFromNode(node); }
};

} // namespace Tev::Data::Serialization
