// The channel usage an image carries (base colour, normal, a scan ...): a
// base usage kind and the resolved name that is the channel's identity in
// workflows, render results, cache file names and exports. A plain value.
#pragma once

#include "data/serialization/ValueSerializer.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace Tev::RenderableBase {

class Usage {
    Q_GADGET
public:
    enum BaseUsage : uint8_t {
        Diffuse = 0,
        BaseColor = 1,
        Opacity = 2,
        Emissive = 3,
        Ambient = 4,
        AmbientOcclusion = 5,
        Mask = 6,
        Normal = 7,
        Bump = 8,
        Height = 9,
        Displacement = 10,
        Specular = 11,
        SpecularLevel = 12,
        Glossiness = 13,
        Roughness = 14,
        AnisotropyLevel = 15,
        AnisotropyAngle = 16,
        Transmissive = 17,
        Reflection = 18,
        Refraction = 19,
        CoatWeight = 20,
        CoatSpecularLevel = 21,
        CoatColor = 22,
        CoatRoughness = 23,
        CoatNormal = 24,
        Environment = 25,
        IOR = 26,
        Scattering = 27,
        Scattering0 = 28,
        Scattering1 = 29,
        Scattering2 = 30,
        Scattering3 = 31,
        Metallic = 32,
        Panorama = 33,
        Any = 34,
        Custom = 35,
        Unset = 36
    };
    Q_ENUM(BaseUsage)

    static constexpr int ClassVersion = 200;
    static const char* className() { return "Tev::RenderableBase::Usage"; }

    Usage() = default;
    // By the resolution rule: a custom usage is named by its custom name (else
    // its identifier), an unset one by its identifier, every other kind by
    // the kind's own name.
    Usage(const char* identifier, const char* customName, const char* label, uint8_t baseUsage);
    Usage(const QString& identifier, const QString& customName, const QString& label, uint8_t baseUsage);
    // Takes the three values as they are.
    Usage(const QString& resolvedName, const QString& label, uint8_t baseUsage);

    const QString& resolvedName() const { return m_resolvedName; }
    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    uint8_t baseUsage() const { return m_baseUsage; }

    // "UNKNOWN" outside 0 to 34.
    static QString baseUsageName(uint8_t baseUsage);
    // The engine framework's channel of a kind; 36 outside 0 to 34.
    static int32_t toEngineChannel(uint8_t baseUsage);

    // Display order: baseColor, diffuse, normal, roughness, metallic,
    // specular, glossiness, height, ambientOcclusion, opacity,
    // specularLevel, then the rest by resolved name.
    bool operator<(const Usage& other) const;
    // Resolved names equal ignoring case.
    bool operator==(const Usage& other) const;
    bool operator!=(const Usage& other) const { return !(*this == other); }

    // The stored form: class info, "resolvedName" and "baseUsage"; reading
    // gives the resolved name as the label too.
    void writeToNode(Tev::Data::Serialization::Node& node) const;
    void readFromNode(Tev::Data::Serialization::Node& node);

private:
    QString m_resolvedName;
    QString m_label;
    uint8_t m_baseUsage = Unset;
};

using Usages = QVector<Usage>;

int usageDisplayRank(const QString& name);
bool lessUsageName(const QString& a, const QString& b);
bool containsUsageName(const Usages& usages, const QString& name);
bool containsAnyUsageName(const Usages& usages, const QStringList& names);

// The engine framework's channel use of a usage kind 0 to 35; other kinds
// throw an InternalException.
int textureUsageToFrameworkChannelUse(uint8_t baseUsage);
// The usage kind of a framework channel code; 36 for a code outside 0 to 36.
uint8_t baseUsageFromChannel(int32_t channel);
// The name used in file names: a custom or unset usage's own name, else the
// name of the kind's framework channel.
QString channelName(const Usage& usage);

// The QVariant functions of the serializer: a variant that holds or converts
// to a usage is written as that usage, anything else as the default usage.
void writeUsageVariant(Tev::Data::Serialization::Node& node, const QVariant& variant);
void readUsageVariant(Tev::Data::Serialization::Node& node, QVariant& variant);

} // namespace Tev::RenderableBase

Q_DECLARE_METATYPE(Tev::RenderableBase::Usage)

namespace Tev::Data::Serialization {

// Usages stored in fields and lists take their own node form.
template <>
struct ValueSerializer<Tev::RenderableBase::Usage> {
    static void write(Node& node, const Tev::RenderableBase::Usage& value) { value.writeToNode(node); }
    static void read(Node& node, Tev::RenderableBase::Usage& value) { value.readFromNode(node); }
};

} // namespace Tev::Data::Serialization
