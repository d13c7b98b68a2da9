/*
 * Turns the nested binary 'psdExporter' option into flat, readable "psd/..." options. rewrite()
 * finds the options and passes each value to psdExporterEntries(), which decodes it and walks down
 * through layer stack, layer, layer data and image, with one flatten function per level. They all
 * add to the same Entries map and extend a slash-separated prefix on the way. psdOptionText() then
 * makes each entry's text, and the new options take the place of the old one.
 */
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20176.h"

#include "vgrdatacontrol/reading/BoundedVariantReader.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <QCoreApplication>
#include <QUrl>

#include <limits>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

// Sorted by key as text, which is also the order of the written options: "layers/10" comes before
// "layers/2".
const char* const kContext = "VGRFormatUpdater20176";
using Entries = QMap<QString, QVariant>;

// Tests the exact type. Where a nested map is expected but another type is found, the flatten
// functions keep the value as a plain entry under its old key.
bool isMap(const QVariant& value)
{
    return value.userType() == QMetaType::QVariantMap;
}

// The empty prefix is handled apart so that a top-level key gets no leading slash.
QString joined(const QString& prefix, const QString& key)
{
    return prefix.isEmpty() ? key : prefix + QLatin1Char('/') + key;
}

// Flattens one image map. The preview becomes bytes, and the data URL is cut down to its file
// name, so that the entry no longer depends on a folder.
void flattenImage(const QVariantMap& image, const QString& prefix, Entries& entries)
{
    for (auto it = image.cbegin(); it != image.cend(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("preview")) {
            // Stays a null image if the value is not a StreamedPixmap; the entry is written all
            // the same.
            QImage picture;
            if (it.value().userType() == qMetaTypeId<StreamedPixmap>())
                picture = it.value().value<StreamedPixmap>().image;
            entries.insert(joined(prefix, key), pixmapStreamBytes(picture));
        } else if (key == QLatin1String("dataUrl")) {
            const QString text = it.value().toUrl().toString();
            const int slash = text.lastIndexOf(QLatin1Char('/'));
            if (!text.isEmpty() && slash >= 0)
                entries.insert(joined(prefix, QStringLiteral("graphRelativeDataUrl")), text.mid(slash + 1));
        } else if (key == QLatin1String("graphRelativeDataUrl")) {
            // Keys come in sorted order, so this one follows "dataUrl" and a stored relative name
            // replaces the one derived there. An empty one is skipped and leaves the derived name
            // in place.
            if (!it.value().toString().isEmpty())
                entries.insert(joined(prefix, key), it.value().toString());
        } else {
            entries.insert(joined(prefix, key), it.value());
        }
    }
}

// Drops the version and shortens "imgData" to "img" and "maskData" to "mask".
void flattenLayerData(const QVariantMap& data, const QString& prefix, Entries& entries)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("version"))
            continue;
        if (key == QLatin1String("imgData") && isMap(it.value()))
            flattenImage(it.value().toMap(), joined(prefix, QStringLiteral("img")), entries);
        else if (key == QLatin1String("maskData") && isMap(it.value()))
            flattenImage(it.value().toMap(), joined(prefix, QStringLiteral("mask")), entries);
        else
            entries.insert(joined(prefix, key), it.value());
    }
}

void flattenLayer(const QVariantMap& layer, const QString& prefix, Entries& entries)
{
    for (auto it = layer.cbegin(); it != layer.cend(); ++it) {
        if (it.key() == QLatin1String("data") && isMap(it.value()))
            flattenLayerData(it.value().toMap(), joined(prefix, QStringLiteral("data")), entries);
        else
            entries.insert(joined(prefix, it.key()), it.value());
    }
}

// Renames the parts of the stack for the new layout: "layerCount" becomes "layers/size", and the
// zero-based "layer_0" becomes the one-based "layers/1". In full, "layer_0" with data, "imgData"
// and "dataUrl" below "layerStack" ends as "layerStack/layers/1/data/img/graphRelativeDataUrl".
void flattenLayerStack(const QVariantMap& stack, const QString& prefix, Entries& entries)
{
    const QLatin1String layerPrefix("layer_");
    for (auto it = stack.cbegin(); it != stack.cend(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("version"))
            continue;
        if (key == QLatin1String("compositePreview") && isMap(it.value())) {
            flattenImage(it.value().toMap(), joined(prefix, key), entries);
        } else if (key == QLatin1String("layerCount")) {
            entries.insert(joined(prefix, QStringLiteral("layers/size")), it.value());
        } else if (key.startsWith(layerPrefix) && isMap(it.value())) {
            // A suffix that is not a number counts as 0 and so leads to "layers/1".
            bool isNumber = false;
            qint64 number = key.mid(layerPrefix.size()).toLongLong(&isNumber);
            // The largest number has no successor: taken as no number.
            if (!isNumber || number == std::numeric_limits<qint64>::max())
                number = 0;
            flattenLayer(it.value().toMap(), joined(prefix, QStringLiteral("layers/%1").arg(number + 1)), entries);
        } else {
            entries.insert(joined(prefix, key), it.value());
        }
    }
}

} // namespace

// Decodes the option value and flattens it, without the "psd/" prefix, which rewrite() adds. The
// result is empty if the value cannot be read or its root is not a map.
QMap<QString, QVariant> psdExporterEntries(const QByteArray& base64)
{
    Entries entries;
    QDataStream stream(QByteArray::fromBase64(base64));
    BoundedVariantReader reader(stream);
    QVariant root;
    if (!reader.readVariant(root) || !isMap(root))
        return entries;
    const QVariantMap top = root.toMap();
    for (auto it = top.cbegin(); it != top.cend(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("version"))
            continue;
        if (key == QLatin1String("fileName") && it.value().userType() == QMetaType::QUrl)
            entries.insert(key, it.value().toUrl().toString());
        else if (key == QLatin1String("layerStack") && isMap(it.value()))
            flattenLayerStack(it.value().toMap(), key, entries);
        else
            entries.insert(key, it.value());
    }
    return entries;
}

// Bytes, such as a preview, are written as base64. A type that QVariant cannot turn into a string
// gives an empty text, which rewrite() leaves out.
QString psdOptionText(const QVariant& value)
{
    if (value.userType() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toBase64());
    return value.toString();
}

// As in VGRFormatUpdater20175, SetsFormatVersion is added to the caller's flags.
VGRFormatUpdater20176::VGRFormatUpdater20176(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater20176::title() const
{
    return updaterText(kContext, "Change format of options stored on graph for the PSD exporter");
}

QString VGRFormatUpdater20176::description() const
{
    return updaterText(kContext,
                       "Convert 'psdExporter' option from binary format to 'psd' option as human readable format");
}

QString VGRFormatUpdater20176::parseFailureText(int line, int column, const QString& message) const
{
    return QCoreApplication::translate("Xml", "Xml error (line=%1, column=%2)").arg(line).arg(column) +
           QStringLiteral(" :\n") + message;
}

bool VGRFormatUpdater20176::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    bool changed = false;
    const QDomElement content = PackageXmlUtils(&document).contentElement();
    for (QDomElement option : PackageXmlUtils::findElements(content, QStringLiteral("option"), true)) {
        const QDomElement name = option.firstChildElement(QStringLiteral("name"));
        if (name.isNull() || PackageXmlUtils::value(name) != QLatin1String("psdExporter"))
            continue;
        QDomNode parent = option.parentNode();
        const QDomElement value = option.firstChildElement(QStringLiteral("value"));
        if (!value.isNull()) {
            int count = 0;
            const Entries entries = psdExporterEntries(PackageXmlUtils::value(value).toUtf8());
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                const QString text = psdOptionText(it.value());
                // An entry with empty text gets no option, except for a byte array, which is
                // written even when empty.
                if (it.value().userType() != QMetaType::QByteArray && text.isEmpty())
                    continue;
                QDomElement generated = document.createElement(QStringLiteral("option"));
                appendValueElement(document, generated, QStringLiteral("name"), QStringLiteral("psd/") + it.key());
                appendValueElement(document, generated, QStringLiteral("value"), text);
                // The old option must still be a child here, as it marks the place; that is why it
                // is removed only after the loop.
                parent.insertBefore(generated, option);
                ++count;
            }
            if (item && count != 0)
                item->addChild(QStringLiteral("%1 'psd' options have been generated").arg(count), 1);
        }
        parent.removeChild(option);
        changed = true;
    }
    return changed;
}

} // namespace Tev::VGRDataControl
