/*
 * Splits the binary 'scene' option of each resource into readable options and moves baking options
 * under a common prefix. rewrite() calls convertSceneOptions(), which walks the options of a
 * resource once; for a 'scene' option it decodes the value with decodeSceneOption(), has
 * insertSceneOptions() put the new options in front of it, and then removes it.
 * decodeSceneOption() is also used by VGRFormatUpdater20174, which expects the option still in its
 * binary form.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20175.h"

#include "vgrdatacontrol/reading/BoundedVariantReader.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"
#include "vgrdatacontrol/updaters/SceneOptionEntries.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const kContext = "VGRFormatUpdater20175";

} // namespace

// A failed read discards what was read so far, so callers get either the complete map or an empty
// one. With pixmapsAsImages set, the map can be streamed out again, as VGRFormatUpdater20174 does;
// this updater passes false because it turns the entries into text.
QVariantMap decodeSceneOption(const QString& base64, bool pixmapsAsImages)
{
    QDataStream stream(QByteArray::fromBase64(base64.toUtf8()));
    BoundedVariantReader reader(stream, pixmapsAsImages);
    QVariantMap map;
    if (!reader.readMap(map))
        return {};
    return map;
}

// SetsFormatVersion is added to whatever flags the caller passes.
VGRFormatUpdater20175::VGRFormatUpdater20175(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater20175::title() const
{
    return updaterText(kContext, "Change format of options stored on scene resources for baking and 3DView");
}

QString VGRFormatUpdater20175::description() const
{
    return updaterText(kContext, "Convert 'scene' option from binary format to human readable format and prefix all "
                                 "baking options by 'baking/'");
}

QString VGRFormatUpdater20175::parseFailureText(int line, int column, const QString& message) const
{
    return QCoreApplication::translate("Xml", "Xml error (line=%1, column=%2)").arg(line).arg(column) +
           QStringLiteral(" :\n") + message;
}

bool VGRFormatUpdater20175::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    return convertSceneOptions(document, item);
}

bool VGRFormatUpdater20175::convertSceneOptions(QDomDocument& document, const QSharedPointer<Report>& item)
{
    bool changed = false;
    const QDomElement content = PackageXmlUtils(&document).contentElement();
    for (const QDomElement& resource : PackageXmlUtils::findElements(content, QStringLiteral("resource"), true)) {
        QDomElement options = resource.firstChildElement(QStringLiteral("options"));
        if (options.isNull())
            continue;
        int generated = 0;
        int prefixed = 0;
        QDomElement option = options.firstChildElement(QStringLiteral("option"));
        while (!option.isNull()) {
            bool remove = false;
            QDomElement name = option.firstChildElement(QStringLiteral("name"));
            if (!name.isNull()) {
                const QString text = PackageXmlUtils::value(name);
                if (text == QLatin1String("scene")) {
                    changed = true;
                    remove = true;
                    const QDomElement value = option.firstChildElement(QStringLiteral("value"));
                    // The new options go in before the current one, so the walk, which moves on
                    // from the current one, does not visit them.
                    if (!value.isNull())
                        generated = insertSceneOptions(document, options, option,
                                                       decodeSceneOption(PackageXmlUtils::value(value), false));
                } else if (text.startsWith(QLatin1String("bakingresource"))) {
                    // "bakingresource/x" becomes "baking/bakingresource/x". The new name no longer
                    // starts with "bakingresource", so a second run would not prefix it again.
                    PackageXmlUtils::setValue(name, QStringLiteral("baking/") + text);
                    changed = true;
                    ++prefixed;
                }
            }
            // Fetched before the removal, since a removed element has no next sibling and the walk
            // would end early.
            const QDomElement next = option.nextSiblingElement(QStringLiteral("option"));
            if (remove)
                options.removeChild(option);
            option = next;
        }
        if (item) {
            if (generated != 0)
                item->addChild(QStringLiteral("%1 'scene' options have been generated").arg(generated), 1);
            if (prefixed != 0)
                item->addChild(QStringLiteral("%1 'baking' options have been converted.").arg(prefixed), 1);
        }
    }
    return changed;
}

// Adds one option per entry and returns their number. sceneOption must still be a child of
// options, as it marks the place of insertion; inserting each one directly before it keeps the
// order of the entries.
int VGRFormatUpdater20175::insertSceneOptions(QDomDocument& document, QDomElement& options,
                                              const QDomElement& sceneOption, const QVariantMap& map)
{
    const SceneOptionEntries::TextMap entries = SceneOptionEntries::sceneOptionEntries(map);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QString key = it.key();
        // Colons in keys become underscores: "a:b" is stored under the name "scene/a_b".
        key.replace(QLatin1Char(':'), QLatin1Char('_'));
        QDomElement option = document.createElement(QStringLiteral("option"));
        options.insertBefore(option, sceneOption);
        appendValueElement(document, option, QStringLiteral("name"), QStringLiteral("scene/") + key);
        appendValueElement(document, option, QStringLiteral("value"), it.value());
    }
    return entries.size();
}

} // namespace Tev::VGRDataControl
