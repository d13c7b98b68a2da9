/*
 * Holds the built-in workflow channels in one table with the lookups over it, the stored form of a
 * channel, and the registration of both types with Qt and the serializer. The table is built on
 * first use and then only read. usageDisplayName searches it by name, while builtInUsage picks
 * rows by fixed position, so the row order matters. A channel's node nests the usage's own node,
 * and registerUsageTypes declares how usage nodes of version 100 are brought to version 200.
 */
#include "renderablebase/WorkflowChannel.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/SerializationNode.h"
#include "data/serialization/ValueSerializer.h"

#include <mutex>

namespace Tev::RenderableBase {

using Tev::Data::Serialization::Node;

namespace {

// A missing member throws instead of leaving a default, and a failing one has its name added to
// the error before it travels on.
template <typename T>
void readRequired(Node& node, const QString& name, T& value)
{
    std::unique_ptr<Node> member = node.childNode(name);
    if (!member)
        Tev::Data::Serialization::Detail::throwMemberNotFound(name);
    try {
        if constexpr (std::is_same_v<T, Usage>)
            value.readFromNode(*member);
        else
            Tev::Data::Serialization::readValue(*member, value);
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(name.toStdString());
        throw;
    }
}

// The custom name counts only for Custom rows; the others take their name from the kind, so
// "BaseColor" still resolves to "baseColor".
WorkflowChannel row(const char* identifier, const char* customName, const char* label, uint8_t baseUsage,
                    QVector4D defaultValue, uint32_t pixelFormat)
{
    return WorkflowChannel(Usage(identifier, customName, label, baseUsage), defaultValue, pixelFormat);
}

} // namespace

WorkflowChannel::WorkflowChannel(const Usage& usage, const QString& label, const QVector4D& defaultValue,
                                 uint32_t pixelFormat)
    : m_usage(usage), m_label(label), m_default(defaultValue), m_pixelFormat(pixelFormat)
{
}

WorkflowChannel::WorkflowChannel(const Usage& usage, const QVector4D& defaultValue, uint32_t pixelFormat)
    : WorkflowChannel(usage, usage.label(), defaultValue, pixelFormat)
{
}

// Labels are left out, and usages compare by name ignoring case. A NaN component makes a channel
// unequal even to its own copy.
bool WorkflowChannel::operator==(const WorkflowChannel& other) const
{
    // Component by component: QVector4D's own comparison is fuzzy.
    for (int i = 0; i < 4; ++i)
        if (!(m_default[i] == other.m_default[i]))
            return false;
    return m_usage == other.m_usage && m_pixelFormat == other.m_pixelFormat;
}

void WorkflowChannel::writeToNode(Node& node) const
{
    node.writeClassInfo(QString::fromLatin1(className()), ClassVersion);
    Node usage = node.subnode(QStringLiteral("usage"));
    m_usage.writeToNode(usage);
    Node label = node.subnode(QStringLiteral("label"));
    Tev::Data::Serialization::writeValue(label, m_label);
    Node defaultValue = node.subnode(QStringLiteral("default"));
    Tev::Data::Serialization::writeValue(defaultValue, m_default);
    Node pixelFormat = node.subnode(QStringLiteral("pixelFormat"));
    Tev::Data::Serialization::writeValue(pixelFormat, static_cast<unsigned int>(m_pixelFormat));
}

void WorkflowChannel::readFromNode(Node& node)
{
    Tev::Data::checkClassInfo(node, QString::fromLatin1(className()));
    Usage usage;
    QString label;
    QVector4D defaultValue;
    unsigned int pixelFormat = 0;
    readRequired(node, QStringLiteral("usage"), usage);
    readRequired(node, QStringLiteral("label"), label);
    readRequired(node, QStringLiteral("default"), defaultValue);
    readRequired(node, QStringLiteral("pixelFormat"), pixelFormat);
    // The usage's node holds no label and its reader puts the resolved name there, so the
    // channel's label is restored here; a scan would otherwise read "scan1" instead of "Scan 1".
    usage.setLabel(label);
    // Members change only after all four reads succeeded, so a throw leaves the channel as it was.
    m_usage = usage;
    m_label = label;
    m_default = defaultValue;
    m_pixelFormat = pixelFormat;
}

const std::vector<WorkflowChannel>& builtInUsages()
{
    // Built once on the first call; C++ makes this initialisation thread-safe, and later calls
    // return the same table.
    static const std::vector<WorkflowChannel> table = [] {
        const QVector4D black(0, 0, 0, 1);
        // These are rows 0 to 10, which builtInUsage addresses by position: adding or moving one
        // means changing the indices there, including the scans' 10 + n.
        std::vector<WorkflowChannel> rows{
            row("baseColor", "BaseColor", "Base Color", Usage::BaseColor, black, 5),
            row("diffuse", "Diffuse", "Diffuse", Usage::Diffuse, black, 5),
            row("normal", "Normal", "Normal", Usage::Normal, QVector4D(0, 0, 1, 1), 10),
            row("roughness", "Roughness", "Roughness", Usage::Roughness, QVector4D(0, 0, 0, 0), 1),
            row("metallic", "Metallic", "Metallic", Usage::Metallic, QVector4D(0, 0, 0, 0), 1),
            row("height", "Height", "Height", Usage::Height, QVector4D(0, 0, 0, 0), 7),
            row("ambientOcclusion", "AmbientOcclusion", "Ambient Occlusion", Usage::AmbientOcclusion,
                QVector4D(1, 0, 0, 0), 7),
            row("opacity", "Opacity", "Opacity", Usage::Opacity, QVector4D(1, 1, 1, 1), 1),
            row("specularLevel", "SpecularLevel", "Specular Level", Usage::SpecularLevel,
                QVector4D(0.5f, 0.5f, 0.5f, 0.5f), 1),
            row("specular", "Specular", "Specular", Usage::Specular, black, 5),
            row("glossiness", "Glossiness", "Glossiness", Usage::Glossiness, black, 5),
        };
        // Appends scan1 to scan8 as rows 11 to 18. They share the kind Custom, so only the name
        // tells them apart.
        for (int n = 1; n <= 8; ++n) {
            const QByteArray name = "scan" + QByteArray::number(n);
            const QByteArray label = "Scan " + QByteArray::number(n);
            rows.push_back(row(name.constData(), name.constData(), label.constData(), Usage::Custom, black, 5));
        }
        return rows;
    }();
    return table;
}

// Matches by name, not by kind: a Custom usage named "normal" shows as "Normal". Without a match
// the usage's own label is used, or its resolved name when the label is empty.
QString usageDisplayName(const Usage& usage)
{
    for (const WorkflowChannel& row : builtInUsages())
        if (row.usage().resolvedName().compare(usage.resolvedName(), Qt::CaseInsensitive) == 0)
            return row.label();
    return usage.label().isEmpty() ? usage.resolvedName() : usage.label();
}

// Returns a copy that the caller owns, so changing it does not touch the shared table. Kinds
// without a case, and Custom names other than the eight scans, give null.
std::unique_ptr<WorkflowChannel> builtInUsage(const Usage& usage)
{
    int index = -1;
    switch (usage.baseUsage()) {
    case Usage::BaseColor: index = 0; break;
    case Usage::Opacity: index = 7; break;
    case Usage::AmbientOcclusion: index = 6; break;
    case Usage::Normal: index = 2; break;
    case Usage::Height: index = 5; break;
    case Usage::Specular: index = 9; break;
    case Usage::SpecularLevel: index = 8; break;
    case Usage::Glossiness: index = 10; break;
    case Usage::Roughness: index = 3; break;
    case Usage::Metallic: index = 4; break;
    case Usage::Custom:
        for (int n = 1; n <= 8; ++n)
            if (usage.resolvedName().compare(QStringLiteral("scan%1").arg(n), Qt::CaseInsensitive) == 0) {
                // scan3 gives 13, the third row after the eleven fixed ones. The break below
                // leaves only the loop; the one after the loop ends the case.
                index = 10 + n;
                break;
            }
        break;
    default: break;
    }
    if (index < 0)
        return nullptr;
    return std::make_unique<WorkflowChannel>(builtInUsages()[std::size_t(index)]);
}

void registerUsageTypes()
{
    static std::once_flag once;
    // Repeated calls do nothing, and a concurrent caller waits until the registration is done. If
    // it throws, the next call tries again.
    std::call_once(once, [] {
        qRegisterMetaType<Usage>("Tev::RenderableBase::Usage");
        qRegisterMetaType<WorkflowChannel>("Tev::RenderableBase::WorkflowChannel");
        Tev::Data::declareType<Usage>(Usage::ClassVersion);
        Tev::Data::declareType<WorkflowChannel>(WorkflowChannel::ClassVersion);
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Sorbex::v2::Usage"),
                                         QString::fromLatin1(Usage::className()));
        // Version 100 named the usage by "identifier", "name" and "baseUsage".
        Tev::Data::declareClassUpdater(QString::fromLatin1(Usage::className()), 100, 200, [](Node& node) {
            std::unique_ptr<Node> identifierNode = node.childNode(QStringLiteral("identifier"));
            std::unique_ptr<Node> nameNode = node.childNode(QStringLiteral("name"));
            std::unique_ptr<Node> baseUsageNode = node.childNode(QStringLiteral("baseUsage"));
            if (!identifierNode || !nameNode || !baseUsageNode)
                return;
            QString identifier;
            QString name;
            int baseUsage = Usage::Unset;
            Tev::Data::Serialization::readValue(*identifierNode, identifier);
            Tev::Data::Serialization::readValue(*nameNode, name);
            Tev::Data::Serialization::readValue(*baseUsageNode, baseUsage);
            // The constructor applies the current naming rule to the old fields: kind 35 with an
            // empty name and identifier "a" gives "a", kind 1 gives "baseColor". The label can
            // stay empty because only the resolved name is written; baseUsage is already in the
            // node.
            const Usage usage(identifier, name, QString(), uint8_t(baseUsage));
            Node resolved = node.subnode(QStringLiteral("resolvedName"));
            Tev::Data::Serialization::writeValue(resolved, usage.resolvedName());
        });
        Tev::Data::Serialization::QVariantSerializer::instance().registerType(
            QString::fromLatin1(Usage::className()), &writeUsageVariant, &readUsageVariant);
    });
}

} // namespace Tev::RenderableBase
