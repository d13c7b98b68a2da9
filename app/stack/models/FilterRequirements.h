// What a filter of the stack needs on this machine before it can run, told
// to the user in the layer panel: "Unshader" needs its weights file, which
// the program does not ship; a fill filter waits for its painted mask.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Tev::MetaCompositing {

// The files the de-lighting filter reads its weights from, in the order it
// looks for them: the one in the assets folder the program runs with, then
// the user's own.
QStringList unshaderWeightsPaths();

// Why the filter of that description id ("filterDesc://" + lower-case name)
// cannot run here; empty when it can, or when nothing is known against it.
QString filterUnavailableReason(const QByteArray& filterDescId);

// Why a fill filter's layer gives its input unchanged: no area to fill is
// painted yet (`targetPainted` false). Empty for the other filters.
QString maskWaitReason(const QByteArray& filterDescId, const QString& filterName, bool targetPainted);

// Why a filter's layer does nothing where it stands: it works on photographs
// and a material reaches it (`wantedVariant` "filterMat"), or the other way
// round ("filterImg"). Empty for any other variant.
QString misplacedFilterReason(const QString& filterName, const QString& wantedVariant);

} // namespace Tev::MetaCompositing
