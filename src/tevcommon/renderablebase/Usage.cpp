/*
 * Turns usage kinds into names, engine channels and a display order through two tables, one
 * indexed by kind and one listing the ranked kinds. The resolved name is fixed when a usage is
 * built or read; equality and the list searches go by it alone, while the kind decides the
 * channel. The label is display text that is not stored, so reading fills it from the resolved
 * name. The variant functions at the end wrap the same node form for a usage held in a QVariant.
 */
#include "renderablebase/Usage.h"

#include "renderablebase/RenderableBaseLogger.h"

#include "core/Exception.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/SerializationNode.h"
#include "data/serialization/ValueSerializer.h"

#include <iterator>

namespace Tev::RenderableBase {

using Tev::Data::Serialization::Node;

namespace {

// By base usage 0 to 34: the name and the engine framework's channel.
struct BaseUsageEntry {
    const char* name;
    int32_t channel;
};
// Indexed by the Usage::BaseUsage value, so the rows must keep the enum's order. Index and channel
// agree up to 12; no row has channel 13, so indices 13 to 31 map to one more, and the last three
// to 34, 35 and 33. baseUsageFromChannel spells out the inverse by hand and has to change along
// with this table.
const BaseUsageEntry kBaseUsages[35] = {
    {"diffuse", 0},        {"baseColor", 1},         {"opacity", 2},        {"emissive", 3},
    {"ambient", 4},        {"ambientOcclusion", 5},  {"mask", 6},           {"normal", 7},
    {"bump", 8},           {"height", 9},            {"displacement", 10},  {"specular", 11},
    {"specularLevel", 12}, {"glossiness", 14},       {"roughness", 15},     {"anisotropyLevel", 16},
    {"anisotropyAngle", 17}, {"transmissive", 18},   {"reflection", 19},    {"refraction", 20},
    {"coatWeight", 21},    {"coatSpecularLevel", 22}, {"coatColor", 23},    {"coatRoughness", 24},
    {"coatNormal", 25},    {"environment", 26},      {"IOR", 27},           {"scattering", 28},
    {"scattering0", 29},   {"scattering1", 30},      {"scattering2", 31},   {"scattering3", 32},
    {"metallic", 34},      {"panorama", 35},         {"any", 33},
};

// Larger than any index in kRankedUsages, so unranked usages tie and the name comparison decides.
constexpr int kUnranked = 65535;

// The workflows' channels in the order both workflows list them; every
// other channel (a photograph's scans among them) comes after them, by name.
constexpr uint8_t kRankedUsages[] = {Usage::BaseColor, Usage::Diffuse,    Usage::Normal, Usage::Roughness,
                                     Usage::Metallic,  Usage::Specular,   Usage::Glossiness, Usage::Height,
                                     Usage::AmbientOcclusion, Usage::Opacity, Usage::SpecularLevel};

int rankOfBaseUsage(uint8_t baseUsage)
{
    for (int rank = 0; rank < int(std::size(kRankedUsages)); ++rank)
        if (kRankedUsages[rank] == baseUsage)
            return rank;
    return kUnranked;
}

// With identifier "a" and an empty custom name, Custom gives "a", while kind 1 gives "baseColor"
// whatever the two strings hold.
QString resolve(const QString& identifier, const QString& customName, uint8_t baseUsage)
{
    if (baseUsage == Usage::Custom)
        return customName.isEmpty() ? identifier : customName;
    if (baseUsage == Usage::Unset)
        return identifier;
    return Usage::baseUsageName(baseUsage);
}

template <typename T>
void readRequired(Node& node, const QString& name, T& value)
{
    std::unique_ptr<Node> member = node.childNode(name);
    if (!member)
        Tev::Data::Serialization::Detail::throwMemberNotFound(name);
    try {
        Tev::Data::Serialization::readValue(*member, value);
    } catch (Tev::Exception::Data::SerializationException& error) {
        // Adds the member's name on the way out, so the error tells where it arose; the plain
        // rethrow keeps the exception's own type.
        error.addContext(name.toStdString());
        throw;
    }
}

} // namespace

Usage::Usage(const char* identifier, const char* customName, const char* label, uint8_t baseUsage)
    : Usage(QString::fromUtf8(identifier), QString::fromUtf8(customName), QString::fromUtf8(label), baseUsage)
{
}

Usage::Usage(const QString& identifier, const QString& customName, const QString& label, uint8_t baseUsage)
    : m_resolvedName(resolve(identifier, customName, baseUsage)), m_label(label), m_baseUsage(baseUsage)
{
}

Usage::Usage(const QString& resolvedName, const QString& label, uint8_t baseUsage)
    : m_resolvedName(resolvedName), m_label(label), m_baseUsage(baseUsage)
{
}

QString Usage::baseUsageName(uint8_t baseUsage)
{
    if (baseUsage < 35)
        return QString::fromLatin1(kBaseUsages[baseUsage].name);
    return QStringLiteral("UNKNOWN");
}

int32_t Usage::toEngineChannel(uint8_t baseUsage)
{
    return baseUsage < 35 ? kBaseUsages[baseUsage].channel : 36;
}

// Ranks by kind, not by name: a Custom usage named "baseColor" sorts after specularLevel, while
// lessUsageName, which sees only names, ranks it 0.
bool Usage::operator<(const Usage& other) const
{
    const int rank = rankOfBaseUsage(m_baseUsage);
    const int otherRank = rankOfBaseUsage(other.m_baseUsage);
    if (rank != otherRank)
        return rank < otherRank;
    return m_resolvedName < other.m_resolvedName;
}

// Kind and label do not count: a Custom usage named "Normal" equals one of kind Normal.
bool Usage::operator==(const Usage& other) const
{
    return m_resolvedName.compare(other.m_resolvedName, Qt::CaseInsensitive) == 0;
}

void Usage::writeToNode(Node& node) const
{
    node.writeClassInfo(QString::fromLatin1(className()), ClassVersion);
    Node name = node.subnode(QStringLiteral("resolvedName"));
    Tev::Data::Serialization::writeValue(name, m_resolvedName);
    Node base = node.subnode(QStringLiteral("baseUsage"));
    Tev::Data::Serialization::writeValue(base, int(m_baseUsage));
}

void Usage::readFromNode(Node& node)
{
    Tev::Data::checkClassInfo(node, QString::fromLatin1(className()));
    int baseUsage = Unset;
    readRequired(node, QStringLiteral("baseUsage"), baseUsage);
    QString resolvedName;
    readRequired(node, QStringLiteral("resolvedName"), resolvedName);
    // Assigned only after both reads succeeded, so a throw leaves the usage as it was.
    m_baseUsage = uint8_t(baseUsage);
    m_resolvedName = resolvedName;
    m_label = resolvedName;
}

// Goes through the kind table's names, ignoring case: "NORMAL" gives 2, "scan1" gives kUnranked.
int usageDisplayRank(const QString& name)
{
    for (int rank = 0; rank < int(std::size(kRankedUsages)); ++rank)
        if (name.compare(QLatin1String(kBaseUsages[kRankedUsages[rank]].name), Qt::CaseInsensitive) == 0)
            return rank;
    return kUnranked;
}

bool lessUsageName(const QString& a, const QString& b)
{
    const int rankA = usageDisplayRank(a);
    const int rankB = usageDisplayRank(b);
    if (rankA != rankB)
        return rankA < rankB;
    // Reached by two unranked names or two spellings of one ranked name. It is case-sensitive, so
    // "Normal" comes before "normal".
    return a < b;
}

bool containsUsageName(const Usages& usages, const QString& name)
{
    const QString lower = name.toLower();
    for (const Usage& usage : usages)
        if (usage.resolvedName().toLower() == lower)
            return true;
    return false;
}

bool containsAnyUsageName(const Usages& usages, const QStringList& names)
{
    for (const QString& name : names)
        if (containsUsageName(usages, name))
            return true;
    return false;
}

// Unlike toEngineChannel, which answers 36 for Unset too, this gives 36 for Custom alone and
// throws for Unset and above.
int textureUsageToFrameworkChannelUse(uint8_t baseUsage)
{
    if (baseUsage < 35)
        return kBaseUsages[baseUsage].channel;
    if (baseUsage == Usage::Custom)
        return 36;
    Tev::Exception::throwInternalException<1>(renderableBaseLogger(), "RenderableCacheController",
                                              "textureUsageToFrameworkChannelUse(): Invalid channel use !");
}

// Channel 13 is one-way: it reads as Specular, but Specular maps to 11. Glossiness goes out as 14
// and comes back as 14 - 1 = 13.
uint8_t baseUsageFromChannel(int32_t channel)
{
    if (channel >= 0 && channel <= 12)
        return uint8_t(channel);
    if (channel == 13)
        return Usage::Specular;
    if (channel >= 14 && channel <= 32)
        return uint8_t(channel - 1);
    switch (channel) {
    case 33: return Usage::Any;
    case 34: return Usage::Metallic;
    case 35: return Usage::Panorama;
    case 36: return Usage::Custom;
    default: return Usage::Unset;
    }
}

QString channelName(const Usage& usage)
{
    if (usage.baseUsage() == Usage::Custom || usage.baseUsage() == Usage::Unset)
        return usage.resolvedName();
    return Usage::baseUsageName(usage.baseUsage());
}

void writeUsageVariant(Node& node, const QVariant& variant)
{
    Usage usage;
    if (variant.userType() == qMetaTypeId<Usage>()) {
        usage = variant.value<Usage>();
    } else {
        // convert changes the variant it is called on, hence the copy. When it fails, usage keeps
        // its default, an empty name and kind Unset.
        QVariant converted = variant;
        if (converted.convert(qMetaTypeId<Usage>()))
            usage = converted.value<Usage>();
    }
    usage.writeToNode(node);
}

void readUsageVariant(Node& node, QVariant& variant)
{
    Usage usage;
    usage.readFromNode(node);
    variant = QVariant::fromValue(usage);
}

} // namespace Tev::RenderableBase
