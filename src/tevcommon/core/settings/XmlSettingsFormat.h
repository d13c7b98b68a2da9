// The XML settings file format: a "root" element holding one element per key
// part, registered once per process as a QSettings format.
#pragma once

#include <QSettings>

class QIODevice;

namespace Tev::Core::XmlSettingsFormat {

QSettings::Format format();
bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace Tev::Core::XmlSettingsFormat
