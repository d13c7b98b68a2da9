// Readers of the small text files through which Linux describes the machine
// (/proc/meminfo, /proc/cpuinfo, /etc/os-release, /proc/self/status, sysfs
// attributes). The files are outside input: a missing, unreadable or odd file
// gives empty or zero answers, never an error.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Tevqt::SystemInfo::Files {

// At most `maximumBytes` of a regular file (the /proc and sysfs files are
// regular files); empty when it cannot be opened.
QByteArray readSmallFile(const QString& path, qint64 maximumBytes = 1024 * 1024);

// The value of a "Key:   123 kB" line of a meminfo or status text, in bytes
// (a "kB" unit is multiplied by 1024); 0 when absent or not a number.
std::uint64_t memoryField(const QByteArray& text, const QByteArray& key);
// The text after "key:" of the first such line, trimmed.
QString colonField(const QByteArray& text, const QByteArray& key);
// The value of a KEY=value or KEY="value" line of an os-release text.
QString releaseField(const QByteArray& text, const QByteArray& key);

} // namespace Tevqt::SystemInfo::Files
