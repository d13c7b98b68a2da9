/*
 * Turns each Base64 "export/dialogState" option found in a graph's options into several plain-text
 * options at the same place. rewrite() walks the graphs, their option lists and the options in
 * them, and hands the value text to exportDialogStateOptions(), which decodes the binary stream
 * into name and value pairs. newOption() makes one element per pair, and a document fragment swaps
 * them all in for the old option. A value that cannot be decoded leaves its option as it was.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201803.h"

#include "vgrdatacontrol/reading/BoundedVariantReader.h"

#include <QDomDocumentFragment>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

const char* const kContext = "VGRFormatUpdater201803";

// The stored number is an index into this list, so the order of the entries is part of the stream
// format and must stay. Format 8 gives "png"; a negative number or 15 and above gives an empty
// text.
QString extensionOf(qint32 format)
{
    static const QStringList extensions{
        QStringLiteral("psd"), QStringLiteral("dds"),     QStringLiteral("webp"), QStringLiteral("hdr"),
        QStringLiteral("exr"), QStringLiteral("jpg"),     QStringLiteral("jxr"),  QStringLiteral("jp2"),
        QStringLiteral("png"), QStringLiteral("surface"), QStringLiteral("tif"),  QStringLiteral("tga"),
        QStringLiteral("ico"), QStringLiteral("bmp"),     QStringLiteral("wap")};
    return format >= 0 && format < extensions.size() ? extensions.at(format) : QString();
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QDomElement newOption(QDomDocument& document, const QString& name, const QString& value)
{
    QDomElement option = document.createElement(QStringLiteral("option"));
    appendValueElement(document, option, QStringLiteral("name"), name);
    appendValueElement(document, option, QStringLiteral("value"), value);
    return option;
}

} // namespace

bool exportDialogStateOptions(const QByteArray& base64, QList<QPair<QString, QString>>& options)
{
    options.clear();
    QDataStream stream(QByteArray::fromBase64(base64));
    BoundedVariantReader reader(stream);
    // The reads follow the order of the fields in the stream, so none can be moved. Nothing is
    // appended until all of them have succeeded, which leaves the list empty on failure.
    qint32 version = 0;
    QString destination;
    QString pattern;
    qint32 format = 0;
    QVariantMap extras;
    if (!reader.readInt(version) || !reader.readString(destination) || !reader.readString(pattern) ||
        !reader.readInt(format))
        return false;
    // A version below 2 ends after the format number; autoExport then comes out as "false" and no
    // output options are written.
    if (version >= 2 && !reader.readMap(extras))
        return false;

    const bool autoExport = version >= 2 && extras.value(QStringLiteral("autoExport")).toBool();
    options.append({QStringLiteral("export/fromGraph/autoExport"), booleanText(autoExport)});
    options.append({QStringLiteral("export/fromGraph/destination"), destination});
    options.append({QStringLiteral("export/fromGraph/extension"), extensionOf(format)});
    const QVariant outputs = extras.value(QStringLiteral("outputs"));
    // A missing entry is an invalid variant and fails this test, so it simply adds no output
    // options.
    if (outputs.userType() == QMetaType::QVariantList) {
        for (const QVariant& output : outputs.toList()) {
            if (output.userType() != QMetaType::QVariantMap)
                continue;
            const QVariantMap map = output.toMap();
            // An enabled output with the identifier "height" becomes
            // "export/fromGraph/outputs/height" with the value "true".
            options.append({QStringLiteral("export/fromGraph/outputs/") + map.value(QStringLiteral("identifier")).toString(),
                            booleanText(map.value(QStringLiteral("isEnabled")).toBool())});
        }
    }
    options.append({QStringLiteral("export/fromGraph/pattern"), pattern});
    return true;
}

VGRFormatUpdater201803::VGRFormatUpdater201803(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater201803::title() const
{
    return updaterText(kContext, "Change the format of export options stored on graphs");
}

QString VGRFormatUpdater201803::description() const
{
    return updaterText(kContext, "The export options are now stored in a human-readable format.");
}

bool VGRFormatUpdater201803::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    bool changed = false;
    for (const QDomElement& graph : elementsByTag(document, QStringLiteral("graph"))) {
        for (QDomElement options : elementsByTag(graph, QStringLiteral("options"))) {
            for (const QDomElement& option : elementsByTag(options, QStringLiteral("option"))) {
                // Already replaced through an enclosing list.
                if (option.parentNode().isNull())
                    continue;
                if (childValue(option, QStringLiteral("name")) != QLatin1String("export/dialogState"))
                    continue;
                QList<QPair<QString, QString>> readable;
                if (!exportDialogStateOptions(childValue(option, QStringLiteral("value")).toUtf8(), readable))
                    continue;
                QDomDocumentFragment fragment = document.createDocumentFragment();
                for (const auto& entry : readable)
                    fragment.appendChild(newOption(document, entry.first, entry.second));
                // Inserting a fragment moves its children, so the new options take the old one's
                // place in their order. The old element then has no parent, which the check at the
                // top of the loop relies on.
                option.parentNode().replaceChild(fragment, option);
                changed = true;
            }
        }
    }
    if (changed && item)
        item->addChild(QStringLiteral("The export options have been changed successfully"), 1);
    return changed;
}

} // namespace Tev::VGRDataControl
