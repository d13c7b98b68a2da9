/*
 * Moves sampler usage annotations of MDL graphs to the standard usage annotation, which takes one
 * string instead of two. migrateSamplerUsageAnnotations() picks the annotations by their full
 * signature, and migrateSamplerUsageAnnotation() rewrites the signature, renames the operand
 * "name" to "hint" and drops the operand "label". Problems with the operands are logged and do not
 * stop the other annotations from being migrated.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201806MDL14AnnoUsage.h"

#include "core/logging/Log.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201805MDL14FresnelLayer.h"

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const kDisambiguation = "Qmx::Core::VGRFormatUpdater201806MDL14AnnoUsage";
const char* const kOldSignature = "mdl::tev::base::annotations::sampler_usage(string,string)";

void logError(const QString& text)
{
    Tev::Core::Log::error(mdlUpdaterLogTag(), text);
}

QString missingOperandText(const char* name)
{
    return QString::fromLatin1(kOldSignature) + QLatin1String(" annotation does not have a operand named '") +
           QLatin1String(name) + QLatin1Char('\'');
}

} // namespace

VGRFormatUpdater201806MDL14AnnoUsage::VGRFormatUpdater201806MDL14AnnoUsage(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201806MDL14AnnoUsage::title() const
{
    return objectText("Migrate `mdl::tev::base::annotations::sampler_usage` from Quorvane specific annotations to "
                      "MDL 1.4 standard one.",
                      kDisambiguation);
}

QString VGRFormatUpdater201806MDL14AnnoUsage::description() const
{
    return objectText("Migrate `mdl::tev::base::annotations::sampler_usage(string,string)` < MDL 1.4 -> "
                      "`mdl::anno::usage(string)` (MDL 1.4).",
                      kDisambiguation);
}

QString VGRFormatUpdater201806MDL14AnnoUsage::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(objectText("Xml error (line=%1, column=%2):\n%3", "Xml"), line, column, message);
}

QString VGRFormatUpdater201806MDL14AnnoUsage::writeFailureText() const
{
    return objectText("Failed to set device content", "Qmx::Core");
}

bool VGRFormatUpdater201806MDL14AnnoUsage::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    if (!migrateSamplerUsageAnnotations(document))
        return false;
    if (item)
        item->addChild(objectText("sampler_usage annotations successfully migrated to anno::usage"), 1);
    return true;
}

bool VGRFormatUpdater201806MDL14AnnoUsage::migrateSamplerUsageAnnotations(QDomDocument& document)
{
    bool found = false;
    for (const QDomElement& annotation : elementsByTag(document, QStringLiteral("mdl_annotation"))) {
        // The match is on the whole signature text. A migrated annotation no longer matches, so a
        // second run finds nothing and reports no change.
        if (childValue(annotation, QStringLiteral("mdl_path")) != QLatin1String(kOldSignature))
            continue;
        found = true;
        migrateSamplerUsageAnnotation(annotation);
    }
    return found;
}

void VGRFormatUpdater201806MDL14AnnoUsage::migrateSamplerUsageAnnotation(QDomElement annotation)
{
    QDomElement path = annotation.firstChildElement(QStringLiteral("mdl_path"));
    // Comes first, so an annotation whose operands turn out incomplete still carries the new
    // signature and is counted as found.
    PackageXmlUtils::setValue(path, QStringLiteral("mdl::anno::usage(string)"));

    QDomElement operands = annotation.firstChildElement(QStringLiteral("mdl_operands"));
    // Also true for a missing "mdl_operands" element, since a null element has no children.
    if (!operands.hasChildNodes()) {
        logError(missingOperandText("name"));
        return;
    }
    bool nameFound = false;
    bool labelRemoved = false;
    QDomNode operand = operands.firstChild();
    while (!operand.isNull()) {
        // Taken before the operand may be removed, because a removed node has lost its siblings.
        const QDomNode next = operand.nextSibling();
        QDomElement name = operand.firstChildElement(QStringLiteral("name"));
        const QString text = PackageXmlUtils::value(name);
        if (text == QLatin1String("name")) {
            // Only the operand's name changes; its value stays, so name = "height" ends up as hint
            // = "height".
            PackageXmlUtils::setValue(name, QStringLiteral("hint"));
            nameFound = true;
        } else if (text == QLatin1String("label")) {
            // removeChild() returns a null node when it fails; the operands after this one are
            // then left as they are.
            if (operands.removeChild(operand).isNull()) {
                logError(QStringLiteral("Failed to remove operands 'label' from ") + QLatin1String(kOldSignature));
                return;
            }
            labelRemoved = true;
        }
        operand = next;
    }
    // At most one message is logged here: when both operands are absent, only "name" is reported.
    if (!nameFound)
        logError(missingOperandText("name"));
    else if (!labelRemoved)
        logError(missingOperandText("label"));
}

} // namespace Tev::VGRDataControl
