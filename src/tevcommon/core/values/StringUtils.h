// Text form of numbers in package files, independent of the process locale.
#pragma once

#include <QByteArray>
#include <QString>

#include <istream>

namespace Tev::Core::StringUtils {

QString number(double value, int precision = -1);
QString number(float value, int precision = -1);
QByteArray numberBytes(double value, int precision = -1);
QByteArray numberBytes(float value, int precision = -1);

double toDouble(const QString& text, bool* ok = nullptr);
double toDouble(const QByteArray& text, bool* ok = nullptr);
float toFloat(const QString& text, bool* ok = nullptr);
float toFloat(const QByteArray& text, bool* ok = nullptr);

// Reads up to the next blank (consumed) or the end of the stream.
double readDouble(std::istream& stream, bool* ok = nullptr);
float readFloat(std::istream& stream, bool* ok = nullptr);

} // namespace Tev::Core::StringUtils
