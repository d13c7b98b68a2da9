/*
 * Holds three format steps that work at different levels. The first edits the parsed document,
 * turning the numeric type codes of resources into names. The other two override update() and
 * never parse: one only reports full progress, the other swaps bytes directly on the device. Their
 * rewrite() methods therefore just answer that nothing changed.
 */
#include "vgrdatacontrol/updaters/format/FormatUpdatersTypesFonts.h"

#include "core/progress/ProgressTask.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

namespace Tev::VGRDataControl {

using Tev::Core::Report;

// 1.1.0.17091

VGRFormatUpdater17091ChangeResourcesType::VGRFormatUpdater17091ChangeResourcesType(const Version& version, int flags)
    : FormatUpdaterBase(version, flags)
{
}

QString VGRFormatUpdater17091ChangeResourcesType::title() const
{
    return updaterText("VGRFormatUpdater17091ChangeResourcesType", "Change resources type");
}

QString VGRFormatUpdater17091ChangeResourcesType::description() const
{
    return updaterText("VGRFormatUpdater17091ChangeResourcesType", "Use a string to serialize a resource type");
}

QString VGRFormatUpdater17091ChangeResourcesType::parseFailureText(int line, int column, const QString& message) const
{
    return spacedParseFailureText(line, column, message);
}

bool VGRFormatUpdater17091ChangeResourcesType::rewrite(QDomDocument& document, const QSharedPointer<Report>& item)
{
    static const QString valueName = QStringLiteral("v");
    const QDomElement content = PackageXmlUtils(&document).contentElement();
    int count = 0;
    for (const QDomElement& resource : PackageXmlUtils::findElements(content, QStringLiteral("resource"), true)) {
        // Goes through all 'type' children of the resource, not just the first, so a resource with
        // two translated types adds 2 to the count.
        for (QDomElement type = resource.firstChildElement(QStringLiteral("type")); !type.isNull();
             type = type.nextSiblingElement(QStringLiteral("type"))) {
            if (!type.hasAttribute(valueName))
                continue;
            // The codes 0, 2, 3 and 4 are translated. Any other value, such as "1" or a "bitmap"
            // written by an earlier run, stays as it is and is not counted.
            const QString value = type.attribute(valueName);
            QString text;
            if (value == QLatin1String("0"))
                text = QString();
            else if (value == QLatin1String("2"))
                text = QStringLiteral("svg");
            else if (value == QLatin1String("3"))
                text = QStringLiteral("bitmap");
            else if (value == QLatin1String("4"))
                text = QStringLiteral("scene");
            else
                continue;
            type.setAttribute(valueName, text);
            ++count;
        }
    }
    if (count > 0 && item)
        item->addChild(updaterText("VGRFormatUpdater17091ChangeResourcesType", "%1 resources updated").arg(count), 0);
    return count > 0;
}

// 1.1.0.19817

VGRFormatUpdater19817::VGRFormatUpdater19817(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater19817::title() const
{
    return updaterText("VGRFormatUpdater19817", "Format version step");
}

QString VGRFormatUpdater19817::description() const
{
    return updaterText("VGRFormatUpdater19817", "Update the file format for the features of its release");
}

// With nothing to convert, progress goes straight to its end value of 1.0 and the step succeeds.
// The device is not looked at, so its state does not matter.
bool VGRFormatUpdater19817::update(QIODevice*, QSharedPointer<Report>&, Tev::Core::ProgressCB* progress)
{
    if (progress)
        progress->setProgress(1.0f);
    return true;
}

bool VGRFormatUpdater19817::rewrite(QDomDocument&, const QSharedPointer<Report>&)
{
    return false;
}

// 1.1.0.20104

VGRFormatUpdater20104::VGRFormatUpdater20104(const Version& version, int flags)
    : FormatUpdaterBase(version, flags | SetsFormatVersion)
{
}

QString VGRFormatUpdater20104::title() const
{
    return objectText("Font Data XML compatibility");
}

QString VGRFormatUpdater20104::description() const
{
    return objectText("Replace forbidden character 'Unit Separator' (0x1F) by '|' for fontdata");
}

// Replaces each 0x1F byte on the device, not just those within font data, since without parsing
// the two cannot be told apart.
bool VGRFormatUpdater20104::update(QIODevice* device, QSharedPointer<Report>&, Tev::Core::ProgressCB*)
{
    if (!device)
        return false;
    // The mode must be read before close(), which resets it to NotOpen. It is needed at the end to
    // open the device again as the caller had it.
    const QIODevice::OpenMode mode = device->openMode();
    if (device->isOpen())
        device->close();
    if (device->open(QIODevice::ReadWrite)) {
        QByteArray bytes = device->readAll();
        // One byte replaces one byte, so the length stays the same and writing from the start
        // covers the old content with no tail left over. In UTF-8 the byte 0x1F is never part of a
        // longer character, so the swap cannot break one.
        bytes.replace('\x1f', '|');
        // readAll() leaves the position at the end, hence the seek. An empty device has nothing to
        // write, so write() returns 0 and the update fails.
        const bool written = device->seek(0) && device->write(bytes) >= 1;
        device->close();
        if (!written)
            return false;
    }
    // A device that came in closed stays closed.
    if (mode != QIODevice::NotOpen)
        device->open(mode);
    return true;
}

bool VGRFormatUpdater20104::rewrite(QDomDocument&, const QSharedPointer<Report>&)
{
    return false;
}

} // namespace Tev::VGRDataControl
