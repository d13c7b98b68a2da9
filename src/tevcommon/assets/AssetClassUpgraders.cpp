/*
 * Rewrites stored nodes in place, before typed objects are filled from them, so that documents of
 * older class versions can still be loaded. Each function takes the node's "Fields" child, reads
 * old members through readMember and adds the new ones through writeMember; the old members are
 * not removed. The functions share no state and are registered per class and version pair in
 * registerAssetClasses. A step relies on the member names the step before it wrote, so names and
 * order must stay matched.
 */
#include "assets/AssetClassUpgraders.h"

#include "data/serialization/DocumentNames.h"
#include "data/serialization/SerializationNode.h"
#include "data/serialization/ValueSerializer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace Tev::Assets::Upgraders {

namespace Names = Tev::Data::Serialization::Names;
using Tev::Data::Serialization::readValue;
using Tev::Data::Serialization::writeValue;

namespace {

// An absent member reads as the empty value.
template <typename T>
T readMember(const Node& fields, const QString& name)
{
    // Value-initialized, so an absent bool reads as false rather than as an indeterminate value.
    T value{};
    if (std::unique_ptr<Node> member = fields.childNode(name))
        readValue(*member, value);
    return value;
}

template <typename T>
void writeMember(Node& fields, const QString& name, const T& value)
{
    Node member = fields.subnode(name);
    writeValue(member, value);
}

// Tells an absent member from a stored empty one, which readMember returns alike.
bool hasMember(const Node& fields, const QString& name)
{
    return fields.childNode(name) != nullptr;
}

} // namespace

// Changes nothing, but is registered so that a version 100 database has a step leading to 200 to
// 300.
void assetDatabase100To200(Node&) {}

void assetDatabase200To300(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    fields->createValueSubnode(QStringLiteral("metaDataList"), Names::fieldArray());
}

void assetReference100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    const QUrl url = readMember<QUrl>(*fields, QStringLiteral("referenceURL"));
    const QByteArray hash = readMember<QByteArray>(*fields, QStringLiteral("referenceHash"));
    QByteArray id = url.toString().toUtf8();
    const QString scheme = url.scheme();
    // Collections and filters were named by their URL alone.
    if (scheme != QLatin1String("collection") && scheme != QLatin1String("filterbundle")
        && scheme != QLatin1String("filter"))
        id += hash;
    writeMember(*fields, QStringLiteral("referenceID"), id);
    writeMember(*fields, QStringLiteral("externalFileUrl"), url);
}

void assetReference200To300(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    QStringList parts;
    if (hasMember(*fields, QStringLiteral("assetTypeName"))) {
        const QString typeName = readMember<QString>(*fields, QStringLiteral("assetTypeName"));
        // Keeps what follows the last colon: "Tev::Assets::CollectionAsset" gives
        // "CollectionAsset". A type name stored empty still adds an empty part, so the joined text
        // then starts with ";" when a URL follows.
        parts << typeName.section(QLatin1Char(':'), -1);
    }
    if (hasMember(*fields, QStringLiteral("externalFileUrl"))) {
        const QUrl url = readMember<QUrl>(*fields, QStringLiteral("externalFileUrl"));
        if (!url.isEmpty())
            parts << QStringLiteral("file=\"%1\"").arg(url.toString());
    }
    writeMember(*fields, QStringLiteral("debugInfo"), parts.join(QLatin1Char(';')));
}

void metaData100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    const QUrl url = readMember<QUrl>(*fields, QStringLiteral("assetURL"));
    Node reference = fields->subnode(QStringLiteral("assetRef"));
    // Stamped 200 because the members below have that version's layout; assetReference200To300 is
    // the step that applies to it from there.
    reference.writeClassInfo(QStringLiteral("Tev::Assets::AssetReference"), 200);
    Node referenceFields = reference.subnode(Names::fields());
    writeMember(referenceFields, QStringLiteral("assetTypeName"), QString());
    writeMember(referenceFields, QStringLiteral("externalFileUrl"), url);
    writeMember(referenceFields, QStringLiteral("referenceID"), url.toString().toUtf8());
}

void metaDataItem100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    const QVariant value = readMember<QVariant>(*fields, QStringLiteral("value"));
    // Only empty texts and empty text lists count. An absent value reads as an invalid variant and
    // a number 0 is no text, so neither is marked.
    const bool empty = (value.userType() == QMetaType::QString && value.toString().isEmpty())
                       || (value.userType() == QMetaType::QStringList && value.toStringList().isEmpty());
    // An absent "modifiedByUser" reads as false, so such an empty text is marked;
    // restoreInheritedTexts later fills marked items from the source's record.
    writeMember(*fields, QStringLiteral("sameAsSource"),
                empty && !readMember<bool>(*fields, QStringLiteral("modifiedByUser")));
}

void collection100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    const QUrl url = readMember<QUrl>(*fields, QStringLiteral("assetURL"));
    const QString type = readMember<QString>(*fields, QStringLiteral("assetType"));
    // Stays empty, and is still written below, when the collection has no own reference.
    QUrl backupUrl;
    if (std::unique_ptr<Node> ownReference = fields->childNode(QStringLiteral("assetHash"))) {
        if (std::unique_ptr<Node> referenceFields = ownReference->childNode(Names::fields())) {
            backupUrl = readMember<QUrl>(*referenceFields, QStringLiteral("referenceBackupURL"));
            // Stored inside the own reference, where assetReference200To300 looks for the type
            // name.
            writeMember(*referenceFields, QStringLiteral("assetTypeName"), type);
        }
    }
    writeMember(*fields, QStringLiteral("assetExternalFileURL"), url);
    writeMember(*fields, QStringLiteral("assetExternalFileBackupURL"), backupUrl);
}

// Linked collections of version 100 pass through collection100To200 first, which is registered for
// them too.
void linkedCollection200To300(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(Names::fields());
    if (!fields)
        return;
    writeMember(*fields, QStringLiteral("filter"), QStringLiteral("material"));
}

} // namespace Tev::Assets::Upgraders
