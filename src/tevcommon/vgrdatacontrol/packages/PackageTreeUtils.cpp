/*
 * Walks content trees recursively and moves raw bytes between devices and files. The attribute
 * collector is a visitor over the tree walk, and what it gathers is the input of the rewriting
 * step. The file writers share one routine that commits a temporary file, while the version scan
 * and the device replacement work directly on a QIODevice handed in by the caller, whose position
 * or open mode they change.
 */
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "core/files/SafeSaveFile.h"


namespace Tev::VGRDataControl {

using Tev::Data::BaseObject;

bool visitObjectTree(BaseObject* root, const TreeVisitor& visitor, int order)
{
    if (!root)
        return true;
    if (order == PreOrder && !visitor(root))
        return false;
    bool stopped = false;
    // The child callback has the opposite sense of a visitor: true ends the iteration. A stop
    // found deep in the tree therefore travels up through `stopped` at each level.
    root->forEachChild([&](BaseObject* child) {
        if (child && !visitObjectTree(child, visitor, order))
            stopped = true;
        return stopped;
    });
    if (stopped)
        return false;
    if (order == PostOrder)
        return visitor(root);
    return true;
}

void collectFilePathAttributes(BaseObject* root, std::vector<Tev::Data::Attribute<std::string>*>& attributes)
{
    visitObjectTree(
        root,
        [&attributes](BaseObject* object) {
            if (object->meta().valueFlags & Tev::Data::MemberMeta::FilePathValue) {
                // The mark alone is not enough: a marked attribute that holds another type than
                // text fails the cast and is left out.
                if (auto* text = dynamic_cast<Tev::Data::Attribute<std::string>*>(object))
                    attributes.push_back(text);
            }
            return true;
        },
        PostOrder);
}

bool rewriteFilePathAttributes(const std::vector<Tev::Data::Attribute<std::string>*>& attributes,
                               const Tev::Core::IXmlValueConverter& converter)
{
    QString output;
    for (Tev::Data::Attribute<std::string>* attribute : attributes) {
        if (converter.convert(QString::fromStdString(attribute->value()), output))
            attribute->fromString(output.toStdString());
    }
    return true;
}

bool readQuotedVersion(QIODevice* device, const QString& tag, Version& version)
{
    if (!device)
        return false;
    constexpr qint64 chunkSize = 150;
    QString carry;
    while (!device->atEnd()) {
        const QByteArray bytes = device->read(chunkSize);
        if (bytes.isEmpty())
            return false;
        const QString current = QString::fromUtf8(bytes);
        // The window spans the previous chunk and the current one. With a tag at byte 145 and the
        // closing quote at byte 160, the first window finds the tag but no closing quote; the
        // second covers bytes 0 to 299 and holds both.
        const QString window = carry + current;
        const int tagAt = window.indexOf(tag, 0, Qt::CaseSensitive);
        if (tagAt >= 0) {
            const int open = window.indexOf(QLatin1Char('"'), tagAt);
            const int close = open >= 0 ? window.indexOf(QLatin1Char('"'), open + 1) : -1;
            if (close >= 0)
                return Tev::Core::Extensions::parseVersion(version, window.mid(open + 1, close - open - 1));
        }
        carry = current;
    }
    return false;
}

bool replaceDeviceContent(QIODevice* device, const QByteArray& bytes)
{
    if (!device)
        return false;
    // Read before closing, since close() resets the mode to NotOpen and the reopening below
    // depends on it.
    const QIODevice::OpenMode mode = device->openMode();
    if (device->isOpen())
        device->close();
    bool written = false;
    if (device->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        written = device->write(bytes) > 0;
        device->close();
    }
    // Reopening with truncation would throw away what was just written.
    if (mode != QIODevice::NotOpen)
        device->open(mode & ~QIODevice::Truncate);
    return written;
}

bool writeBytesToFile(const QString& path, const QByteArray& bytes)
{
    Tev::CrucBase::SafeSaveFile file(path);
    // Unbuffered: a buffered write that the flush at commit cuts short
    // would still be committed as the whole file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool copyDeviceToFile(const QString& path, QIODevice* device)
{
    if (!device)
        return false;
    // Rewound before reading so that the copy is complete wherever the device stood, and again
    // afterwards so that the next reader starts at the beginning.
    device->seek(0);
    const QByteArray bytes = device->readAll();
    const bool written = writeBytesToFile(path, bytes);
    device->seek(0);
    return written;
}

} // namespace Tev::VGRDataControl
