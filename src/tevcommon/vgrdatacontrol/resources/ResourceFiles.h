// The resources folder beside a package file ("rock.vgr" keeps its files in
// "rock.resources"), copying files into it under a free name, and a few
// small file and data utilities of the package controllers. A package
// without a file uses the application's temporary folder; what is copied
// there is deleted at exit. Main thread.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QString>

#include <optional>

namespace Tev::VGRDataControl {

// The folder's path for a package path: ".vgr" (its last occurrence)
// becomes ".resources", or ".resources" is appended.
QString resourcesDirPath(const QString& packagePath);
// The resources folder, created when missing; nothing when a file stands
// where the folder should be, when it cannot be created, or when a package
// without a path has no temporary folder to use.
std::optional<QDir> resourcesDir(const QString& packagePath);
// The absolute path of the copy, or empty when there is no folder. A file
// copied onto itself is kept as it is.
QString copyIntoResources(const QString& packagePath, const QString& sourceFile, bool overwrite);
// Empty when the object belongs to no listed package.
QString embedResourceFile(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object, const QString& sourceFile,
                          bool overwrite);
// Deletes the files copied for packages without a path; also run at exit.
void removeTemporaryResources();

QByteArray compressData(const QByteArray& data);
QByteArray uncompressData(const QByteArray& data);
QString fromNativePath(const QString& path);
QString toNativePath(const QString& path);
QByteArray readWholeFile(const QString& path);
QString currentTimeText();
QString timeText(const QDateTime& dateTime);

} // namespace Tev::VGRDataControl
