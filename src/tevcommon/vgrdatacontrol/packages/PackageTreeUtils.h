// Free helpers shared by package reading, the format updaters and package
// export: walks over a content tree, the file-path attributes of a tree and
// their rewriting, the version scan at the start of a project file, and the
// writers of raw bytes.
#pragma once

#include "core/urls/XmlValueConverter.h"
#include "data/tree/Attribute.h"
#include "vgrdatacontrol/reading/Extensions.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace Tev::VGRDataControl {

enum TreeVisitOrder { PreOrder = 0, PostOrder = 1 };

// True continues the walk, false stops it.
using TreeVisitor = std::function<bool(Tev::Data::BaseObject*)>;

// False as soon as one visit answered false; any other order than the two
// named walks the tree without visiting.
bool visitObjectTree(Tev::Data::BaseObject* root, const TreeVisitor& visitor, int order);

// Appends the text attributes marked as file paths, children before their
// parents, in document order.
void collectFilePathAttributes(Tev::Data::BaseObject* root,
                               std::vector<Tev::Data::Attribute<std::string>*>& attributes);

// Stores each value the converter accepts, directly: no history, no message.
bool rewriteFilePathAttributes(const std::vector<Tev::Data::Attribute<std::string>*>& attributes,
                               const Tev::Core::IXmlValueConverter& converter);

// Reads on from the current position in 150-byte chunks, looking for `tag`
// and the quoted value after it; a tag or value across two chunks is found.
bool readQuotedVersion(QIODevice* device, const QString& tag, Version& version);

// Truncates the device, writes the bytes and reopens it as it was; true
// when at least one byte was written.
bool replaceDeviceContent(QIODevice* device, const QByteArray& bytes);

// Both write through a temporary file renamed into place, so no partial
// file is ever left at the path; false when the file could not be written.
bool writeBytesToFile(const QString& path, const QByteArray& bytes);
bool copyDeviceToFile(const QString& path, QIODevice* device);

} // namespace Tev::VGRDataControl
