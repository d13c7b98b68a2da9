// Predefined colour spaces and the default colour space and component set of
// each output usage. The colour-space list is safe to read from any thread;
// the usage lookups read the main-thread usage list.
#pragma once

#include <QString>
#include <QStringList>

namespace Tev::VGRData::Desc {

// "sRGB", "Linear", "Passthru", "SNorm", "NormalXYZLeft", "NormalXYZRight "
// (the last one ends with a blank, as stored in existing documents).
const QStringList& predefinedColorSpaces();

// The name at positions 0 to 5; a larger position is reported as a debug
// error and answers "Passthru".
QString predefinedColorSpace(int position);

QString defaultColorSpace();

// An unknown usage answers "Passthru".
QString defaultColorSpaceForUsage(const QString& usage, bool linear);
QString defaultColorSpaceForUsageIndex(int position, bool linear);

// Usage colour-space codes put "Linear" (0) before "sRGB" (1), the other way
// round from predefinedColorSpaces().
int colorSpaceCodeForUsageIndex(int position, bool linear);

// Position in OutputComponents::entries().
int defaultComponentsForUsageIndex(int position);

} // namespace Tev::VGRData::Desc
