#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20174.h"

#include "core/settings/ApplicationSettings.h"
#include "core/logging/Report.h"
#include "core/settings/VariantSettings.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20175.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const kContext = "VGRFormatUpdater20174";

// Does nothing without a report item, so the callers need no check of their own.
void appendDetail(const QSharedPointer<Report>& item, const QString& text)
{
    if (item)
        item->addChild(QSharedPointer<Report>::create(text, 2));
}

} // namespace

VGRFormatUpdater20174::VGRFormatUpdater20174(const Version& version, int flags) : FormatUpdaterBase(version, flags) {}

QString VGRFormatUpdater20174::title() const
{
    return updaterText(kContext, "Fix the material program URL of mesh resources for the new shader folder");
}

QString VGRFormatUpdater20174::description() const
{
    return title();
}

QString VGRFormatUpdater20174::parseFailureText(int line, int column, const QString& message) const
{
    // The first part is translated under the context "Xml", not kContext; the parser's message
    // follows on its own line.
    return QCoreApplication::translate("Xml", "Xml error (line=%1, column=%2)").arg(line).arg(column) +
           QStringLiteral(" :\n") + message;
}

bool VGRFormatUpdater20174::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    return fixMeshProgramUrls(document, item);
}

bool VGRFormatUpdater20174::fixMeshProgramUrls(QDomDocument& document, const QSharedPointer<Report>& item)
{
    bool changed = false;
    const QDomElement content = PackageXmlUtils(&document).contentElement();
    for (const QDomElement& resource : PackageXmlUtils::findElements(content, QStringLiteral("resource"), true)) {
        const QDomElement options = resource.firstChildElement(QStringLiteral("options"));
        if (options.isNull())
            continue;
        for (QDomElement option = options.firstChildElement(QStringLiteral("option")); !option.isNull();
             option = option.nextSiblingElement(QStringLiteral("option"))) {
            const QDomElement name = option.firstChildElement(QStringLiteral("name"));
            if (name.isNull() || PackageXmlUtils::value(name) != QLatin1String("scene"))
                continue;
            QDomElement value = option.firstChildElement(QStringLiteral("value"));
            if (value.isNull())
                continue;
            Tev::Core::VariantSettings settings;
            // Images stay images when the map is written back.
            settings.setValues(decodeSceneOption(PackageXmlUtils::value(value), true));
            // An option that needs no change keeps its stored text. So does a value that does not
            // decode, because its empty map holds no program URL.
            if (!fixProgramUrls(settings, item))
                continue;
            // The counterpart of the decoding above: the map is streamed to bytes and stored as
            // base64, which is plain ASCII and so fits an XML text.
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream << settings.getValues();
            PackageXmlUtils::setValue(value, QString::fromLatin1(bytes.toBase64()));
            changed = true;
        }
    }
    return changed;
}

bool VGRFormatUpdater20174::fixProgramUrls(Tev::Core::VariantSettings& settings, const QSharedPointer<Report>& item)
{
    QVariantMap values = settings.getValues();
    QStringList keys;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("/program/url")))
            keys.append(it.key());
    }
    if (keys.isEmpty())
        return false;
    const QDir resources = Tev::Core::ApplicationSettings::instance().applicationResourceDir();
    bool changed = false;
    for (const QString& key : keys) {
        const QUrl url = values.value(key).toUrl();
        // toLocalFile() is empty for URLs that are not file URLs, so these are skipped.
        if (!url.isValid() || url.toLocalFile().isEmpty())
            continue;
        const QFileInfo old(url.toLocalFile());
        // absolutePath() leaves out the file name, so this matches files directly in the shader
        // folder and not those in a subfolder of it.
        if (!old.absolutePath().endsWith(QLatin1String("/resources/view3d/shaders")))
            continue;
        const QString candidate = resources.absoluteFilePath(QStringLiteral("view3d/shaders/") + old.fileName());
        // Already points at the right file: neither a change nor a report entry.
        if (candidate == url.toLocalFile())
            continue;
        if (QFileInfo::exists(candidate)) {
            const QUrl fixed = QUrl::fromLocalFile(candidate);
            values.insert(key, fixed.toString());
            changed = true;
            appendDetail(item, QStringLiteral("Fix: %1 to %2").arg(url.toString(), fixed.toString()));
        } else {
            // The old URL is kept, and the report names the file that was looked for.
            appendDetail(item, QStringLiteral("Program File not found '%1'").arg(candidate));
        }
    }
    if (changed)
        settings.setValues(values);
    return changed;
}

} // namespace Tev::VGRDataControl
