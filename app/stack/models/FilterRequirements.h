// What a filter of the stack needs on this machine before it can run, told
// to the user in the layer panel: "Unshader" needs its weights file, which
// the program does not ship.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Tev::MetaCompositing {

// The files the de-lighting filter reads its weights from, in the order it
// looks for them: the one in the program's assets, then the user's own.
QStringList unshaderWeightsPaths();

// Why the filter of that description id ("filterDesc://" + lower-case name)
// cannot run here; empty when it can, or when nothing is known against it.
QString filterUnavailableReason(const QByteArray& filterDescId);

} // namespace Tev::MetaCompositing
