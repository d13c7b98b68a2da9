/*
 * Upgrades stored objects by editing the children of their "Fields" node, looking each child up
 * before reading it. The two workflow steps form a chain: the first writes the shader from which
 * the second derives the type number, so a version 100 workflow has to pass through them in that
 * order. The preset step stands alone and turns plain numbers into serialized usages.
 */
#include "renderablebase/registration/FormatUpdaters.h"

#include "renderablebase/Usage.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/SerializationNode.h"
#include "data/serialization/ValueSerializer.h"

namespace Tev::RenderableBase::Updaters {

namespace {

const QString kFields = QStringLiteral("Fields");
const QString kMetalRoughShader = QStringLiteral("qrc:/shaders/PBRShaderMetalRough.frag");
const QString kSpecGlossShader = QStringLiteral("qrc:/shaders/PBRShaderSpecGloss.frag");

// The text of a {"className": "QString", "value": ...} child, or none.
bool readTextChild(const Node& parent, const QString& name, QString& text)
{
    std::unique_ptr<Node> child = parent.childNode(name);
    if (!child)
        return false;
    Tev::Data::Serialization::readValue(*child, text);
    return true;
}

// Replaces a member wholesale, so no key of its old form is left behind.
void replaceWithUsage(Node& entry, const QString& member, const Usage& usage)
{
    // The new form is built under a temporary key, such as "secondUpgraded" for "second", and
    // takes the member's name once it is complete.
    const QString staging = member + QStringLiteral("Upgraded");
    Node fresh = entry.subnode(staging);
    Tev::Data::Serialization::QVariantSerializer::instance().serializeToNode(fresh, QVariant::fromValue(usage));
    entry.renameSubnode(staging, member);
}

} // namespace

void renderablePreset100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(kFields);
    if (!fields)
        return;
    std::unique_ptr<Node> assetRef = fields->childNode(QStringLiteral("assetRef"));
    if (!assetRef)
        return;
    std::unique_ptr<Node> refFields = assetRef->childNode(kFields);
    if (!refFields)
        return;
    QString typeName;
    if (!readTextChild(*refFields, QStringLiteral("assetTypeName"), typeName))
        return;
    // The stored type name goes through the class registry first, so that the comparison is made
    // on the resolved name. Presets for another asset type keep their tweaks.
    if (Tev::Data::resolveClassName(typeName) != QLatin1String("Tev::SimpleAssets::ImageAsset"))
        return;
    std::unique_ptr<Node> tweaks = fields->childNode(QStringLiteral("tweaks"));
    // Tested with childNode because subnode is also how the steps below add a new member.
    if (!tweaks || !tweaks->childNode(QStringLiteral("value")))
        return;
    Node values = tweaks->subnode(QStringLiteral("value"));
    values.forEachArrayItem([](Node& entry) {
        std::unique_ptr<Node> second = entry.childNode(QStringLiteral("second"));
        if (!second)
            return;
        QVariant value;
        Tev::Data::Serialization::QVariantSerializer::instance().deserializeFromNode(*second, value);
        bool isNumber = false;
        // An entry holding 3 becomes the usage "scan3" labelled "Scan 3". Text such as "3" counts
        // as a number too, as QVariant::toInt converts strings; an entry that does not convert
        // stays as it is.
        const int scan = value.toInt(&isNumber);
        if (!isNumber)
            return;
        const QString number = QString::number(scan);
        replaceWithUsage(entry, QStringLiteral("second"),
                         Usage(QStringLiteral("scan") + number, QStringLiteral("Scan ") + number, Usage::Custom));
    });
}

void workflowData100To200(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(kFields);
    // A shader that is already stored wins and is not overwritten.
    if (!fields || fields->childNode(QStringLiteral("fragmentShader")))
        return;
    QString name;
    if (!readTextChild(*fields, QStringLiteral("name"), name))
        return;
    // Only the exact text "Specular/Glossiness" selects the specular shader; any other name, even
    // one differing in letter case, gets the metallic one.
    const QString& shader = name == QLatin1String("Specular/Glossiness") ? kSpecGlossShader : kMetalRoughShader;
    Node field = fields->subnode(QStringLiteral("fragmentShader"));
    Tev::Data::Serialization::writeValue(field, QUrl(shader));
}

void workflowData200To300(Node& object)
{
    std::unique_ptr<Node> fields = object.childNode(kFields);
    if (!fields || fields->childNode(QStringLiteral("typeNumber")))
        return;
    std::unique_ptr<Node> shaderNode = fields->childNode(QStringLiteral("fragmentShader"));
    if (!shaderNode)
        return;
    QUrl shader;
    Tev::Data::Serialization::readValue(*shaderNode, shader);
    Node field = fields->subnode(QStringLiteral("typeNumber"));
    // Any shader but the specular one, a user's own included, gives 0. A version 100 workflow
    // named "Specular/Glossiness" thus gets the specular shader in the first step and type number
    // 1 here.
    Tev::Data::Serialization::writeValue(field, shader.toString() == kSpecGlossShader ? 1u : 0u);
}

} // namespace Tev::RenderableBase::Updaters
