// The user's words for a material the linker or an engine would not take.
// Their own reasons name nodes and streams ("node 0: bitmap JPEG stream"),
// which tell a user neither which image is at fault nor what is wrong with
// it; the log keeps those, the window shows these.
#pragma once

#include <QString>
#include <QStringList>

namespace Tev::Sorbex::RefusalWords {

// Why an archive the linker refused cannot be opened, from the linker's
// reason ("" when it gave none); a reason it does not know stays in brackets.
QString archiveReason(const QString& linkerReason);

// Why an archive whose description the screening refused cannot be opened,
// from the screening's reason (which says where in the description).
QString descriptionReason(const QString& screeningReason);

// The window's message for an archive that cannot be opened: the file's
// name, the labels of the materials its description names (none when that
// cannot be read) and the reason in words.
QString archiveMessage(const QString& fileName, const QStringList& materials, const QString& reason);

// The window's message for an archive whose presets past what one package may
// add to the library are left out: how many it describes and keeps.
QString presetsLeftOutMessage(const QString& fileName, qulonglong described, qulonglong kept);
// The same for its materials (graphs) past what one package may add.
QString graphsLeftOutMessage(const QString& fileName, qulonglong described, qulonglong kept);

// The window's message for a material the engine could not render as its
// package describes, from the engine's reason; an empty label for a material
// not known.
QString imageMessage(const QString& material, const QString& engineReason);

// The window's message for a material whose graph the linker would not link,
// from the linker's reason; an empty label for a material not known. A
// reason it does not know stays in brackets.
QString linkMessage(const QString& material, const QString& linkerReason);

} // namespace Tev::Sorbex::RefusalWords
