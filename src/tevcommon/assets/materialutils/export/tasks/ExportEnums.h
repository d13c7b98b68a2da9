// The vocabulary of export tasks: what a task writes, what it exports and how
// far it got. The namespace carries a meta-object of its own so that QML
// reads the enumerators by name.
#pragma once

#include <QMetaType>
#include <QObject>

namespace Tev::MaterialUtils {
Q_NAMESPACE

enum class ExportType : qint32 { Bitmap = 0, VGR = 1, VGRAR = 2, ExportType_Invalid = 3 };
Q_ENUM_NS(ExportType)

enum class ExportStatus : qint32 { Pending = 0, Running = 1, Paused = 2, Finished = 3, ExportStatus_Invalid = 4 };
Q_ENUM_NS(ExportStatus)

enum class ContentType : qint32 { Material = 0, Collection = 1, ContentType_Invalid = 2 };
Q_ENUM_NS(ContentType)

// Registers the three enumerations under their qualified names; runs once.
void registerExportEnumMetaTypes();

} // namespace Tev::MaterialUtils

Q_DECLARE_METATYPE(Tev::MaterialUtils::ExportType)
Q_DECLARE_METATYPE(Tev::MaterialUtils::ExportStatus)
Q_DECLARE_METATYPE(Tev::MaterialUtils::ContentType)
