/*
 * Rewrites calls of the old fresnel layer signature in MDL graphs to the colour form, whose weight
 * is a colour instead of a float. migrateFresnelLayers() gathers the calls and one set of document
 * uids, and migrateFresnelLayer() changes each call: first its signature, then its constant
 * weight, and last the connection that feeds the weight, if there is one. For such a connection a
 * "mdl::color(float)" node is put between the source and the call.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201805MDL14FresnelLayer.h"

#include "core/logging/Log.h"
#include "vgrdatacontrol/updaters/DocumentUidSet.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const kDisambiguation = "Qmx::Core::VGRFormatUpdater201805MDL14FresnelLayer";
const char* const kOldSignature = "mdl::df::fresnel_layer(color,float,bsdf,bsdf,float3)";

// Numbers in the document are always C-locale text, whatever the process locale.
locale_t cLocale()
{
    // Made once on first use and kept for the life of the process. Under a locale with a decimal
    // comma, a plain strtof would stop at the point and read "0.5" as 0.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Leading white space skipped, trailing characters ignored; the two error
// texts are fixed so that the load report does not depend on the C++ library.
float readWeight(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    char* end = nullptr;
    // strtof_l sets errno on a range error but never clears it, so an older value would otherwise
    // pass for a failure of this call.
    errno = 0;
    const float value = strtof_l(begin, &end, cLocale());
    // No number was found at all, as with an empty text. By contrast "0.5abc" gives 0.5, and
    // "1e50" lies beyond the float range and ends in the second exception.
    if (end == begin)
        throw std::invalid_argument("invalid stof argument");
    if (errno == ERANGE)
        throw std::out_of_range("stof argument out of range");
    return value;
}

// Reads up to two numbers; one that cannot be read stays 0, and so does the
// second when the first cannot be read.
void readPosition(const QString& text, float& x, float& y)
{
    x = 0.0f;
    y = 0.0f;
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    char* end = nullptr;
    const float first = strtof_l(begin, &end, cLocale());
    if (end == begin)
        return;
    x = first;
    // The second read goes on where the first stopped: "120 40 0" gives x 120 and y 40, and the
    // third number is not read.
    begin = end;
    const float second = strtof_l(begin, &end, cLocale());
    if (end != begin)
        y = second;
}

QString shortNumber(double value)
{
    return QString::asprintf("%g", value);
}

QDomElement findOperand(const QDomElement& operands, const QString& name)
{
    for (QDomElement operand = operands.firstChildElement(); !operand.isNull();
         operand = operand.nextSiblingElement()) {
        if (childValue(operand, QStringLiteral("name")) == name)
            return operand;
    }
    return {};
}

QDomElement findConnection(const QDomElement& connections, const QString& identifier)
{
    for (QDomElement connection = connections.firstChildElement(); !connection.isNull();
         connection = connection.nextSiblingElement()) {
        if (childValue(connection, QStringLiteral("identifier")) == identifier)
            return connection;
    }
    return {};
}

} // namespace

// Returns a reference to a function static, so callers may keep it. The annotation updater logs
// under the same tag.
const QString& mdlUpdaterLogTag()
{
    static const QString tag = QStringLiteral("vgrupdater/MDL");
    return tag;
}

VGRFormatUpdater201805MDL14FresnelLayer::VGRFormatUpdater201805MDL14FresnelLayer(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201805MDL14FresnelLayer::title() const
{
    return objectText("Migrate `df::fresnel_layer` from MDL 1.3 to MDL 1.4 equivalent.", kDisambiguation);
}

QString VGRFormatUpdater201805MDL14FresnelLayer::description() const
{
    return objectText("Migrate `mdl::df::fresnel_layer(color,float,bsdf,bsdf,float3)` (MDL 1.3) -> "
                      "`mdl::df::color_fresnel_layer(color,color,bsdf,bsdf,float3)` (MDL 1.4).",
                      kDisambiguation);
}

QString VGRFormatUpdater201805MDL14FresnelLayer::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(objectText("Xml error (line=%1, column=%2):\n%3", "Xml"), line, column, message);
}

QString VGRFormatUpdater201805MDL14FresnelLayer::writeFailureText() const
{
    return objectText("Failed to set device content", "Qmx::Core");
}

bool VGRFormatUpdater201805MDL14FresnelLayer::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    if (!migrateFresnelLayers(document))
        return false;
    if (item)
        item->addChild(objectText("fresnel_layer$1.3 successfully migrated"), 1);
    return true;
}

bool VGRFormatUpdater201805MDL14FresnelLayer::migrateFresnelLayers(QDomDocument& document)
{
    // One set for the whole run, so that the uids given to converter nodes are known when the next
    // call is migrated.
    DocumentUidSet uids(document);
    bool found = false;
    // The converter nodes that the migration inserts call another function,
    // so a list taken before the first change meets every old call once.
    for (const QDomElement& instance :
         elementsByTag(document, QStringLiteral("mdl_node_implementation_mdl_instance"))) {
        if (childValue(instance, QStringLiteral("mdl_path")) != QLatin1String(kOldSignature))
            continue;
        // Counts as a change even when the weight cannot be migrated, because the signature is
        // rewritten in any case.
        found = true;
        migrateFresnelLayer(document, instance, uids);
    }
    return found;
}

void VGRFormatUpdater201805MDL14FresnelLayer::migrateFresnelLayer(QDomDocument& document, QDomElement instance,
                                                                  DocumentUidSet& uids)
{
    // The signature changes before the weight is examined. The early returns for an unexpected
    // weight therefore leave the new signature with the operand as found, plus a log entry.
    QDomElement path = instance.firstChildElement(QStringLiteral("mdl_path"));
    PackageXmlUtils::setValue(path, QStringLiteral("mdl::df::color_fresnel_layer(color,color,bsdf,bsdf,float3)"));

    const QDomElement weight =
        findOperand(instance.firstChildElement(QStringLiteral("mdl_operands")), QStringLiteral("weight"));
    if (weight.isNull()) {
        Tev::Core::Log::error(mdlUpdaterLogTag(), QString::fromLatin1(kOldSignature) +
                                                      QLatin1String(" function does not have a operand named 'weight'"));
        return;
    }
    QDomElement type = weight.firstChildElement(QStringLiteral("type"));
    const QString typeText = PackageXmlUtils::value(type);
    if (typeText == QLatin1String("mdl::call")) {
        Tev::Core::Log::error(mdlUpdaterLogTag(),
                              QString::fromLatin1(kOldSignature) +
                                  QLatin1String(" function has an unexcpected function call attached to operand 'weight'"));
        return;
    }
    if (typeText != QLatin1String("mdl::float")) {
        Tev::Core::Log::error(mdlUpdaterLogTag(),
                              QString::fromLatin1(kOldSignature) +
                                  QLatin1String(" function has an unexcpected attachment to operand 'weight': %1")
                                      .arg(typeText));
        return;
    }

    QDomElement value = weight.firstChildElement(QStringLiteral("value"));
    // A weight of "0.5" becomes "0.5;0.5;0.5", the same amount in every colour channel.
    // readWeight() throws on a text that is no number, before type and value are touched.
    const QString grey = shortNumber(readWeight(PackageXmlUtils::value(value)));
    PackageXmlUtils::setValue(type, QStringLiteral("mdl::color"));
    PackageXmlUtils::setValue(value, QStringLiteral("%1;%1;%1").arg(grey));

    // The instance sits in an implementation element, which sits in the node; the connections, the
    // layout and the node list are reached by climbing from there.
    QDomElement implementation = instance.parentNode().toElement();
    QDomElement node = implementation.parentNode().toElement();
    QDomNode nodes = node.parentNode();
    QDomElement connection =
        findConnection(node.firstChildElement(QStringLiteral("connections")), QStringLiteral("weight"));
    // Without a connection the constant colour is all that is needed.
    if (connection.isNull())
        return;
    // The old source has to be read before the reference is overwritten, because it becomes the
    // input of the converter. With source 7 and new uid 90 the chain runs from 7 to converter 90
    // to this call.
    QDomElement connRef = connection.firstChildElement(QStringLiteral("connRef"));
    const QString source = PackageXmlUtils::value(connRef);

    const unsigned int uid = uids.newUid();
    uids.insert(uid);
    PackageXmlUtils::setValue(connRef, QString::number(uid));

    float x = 0.0f;
    float y = 0.0f;
    readPosition(childValue(node.firstChildElement(QStringLiteral("GUILayout")), QStringLiteral("gpos")), x, y);

    QDomElement converter = document.createElement(QStringLiteral("mdl_node"));
    nodes.insertBefore(converter, node);
    appendValueElement(document, converter, QStringLiteral("uid"), QString::number(uid));
    QDomElement connections = appendNewElement(document, converter, QStringLiteral("connections"));
    QDomElement input = appendNewElement(document, connections, QStringLiteral("connection"));
    // The connection names the operand it feeds, so this must equal the operand name "value" given
    // below.
    appendValueElement(document, input, QStringLiteral("identifier"), QStringLiteral("value"));
    appendValueElement(document, input, QStringLiteral("connRef"), source);
    QDomElement converterImplementation =
        appendNewElement(document, converter, QStringLiteral("mdl_node_implementation"));
    QDomElement call =
        appendNewElement(document, converterImplementation, QStringLiteral("mdl_node_implementation_mdl_instance"));
    appendValueElement(document, call, QStringLiteral("mdl_path"), QStringLiteral("mdl::color(float)"));
    QDomElement operands = appendNewElement(document, call, QStringLiteral("mdl_operands"));
    QDomElement operand = appendNewElement(document, operands, QStringLiteral("mdloperandvalue"));
    appendValueElement(document, operand, QStringLiteral("name"), QStringLiteral("value"));
    appendValueElement(document, operand, QStringLiteral("type"), QStringLiteral("mdl::float"));
    appendValueElement(document, operand, QStringLiteral("value"), QStringLiteral("0"));
    QDomElement metaData = appendNewElement(document, operand, QStringLiteral("mdl_operand_meta_data"));
    appendValueElement(document, metaData, QStringLiteral("accept_connection"), QStringLiteral("1"));
    QDomElement layout = appendNewElement(document, converter, QStringLiteral("GUILayout"));
    // The converter goes 60 units to the left of the call with the same y: "120 40 0" becomes "60
    // 40 0". If the position cannot be read, it lands at "-60 0 0".
    const float left = x - 60.0f;
    appendValueElement(document, layout, QStringLiteral("gpos"),
                       QStringLiteral("%1 %2 0").arg(shortNumber(left), shortNumber(y)));
}

} // namespace Tev::VGRDataControl
