#include "core/values/StringUtils.h"

#include <cmath>
#include <limits>
#include <string>

namespace Tev::Core::StringUtils {

namespace {

int floatPrecision(float value, int precision)
{
    if (precision >= 0)
        return precision;
    return std::fabs(value) == std::numeric_limits<float>::max() ? 10 : 9;
}

std::string readPiece(std::istream& stream)
{
    std::string piece;
    char c = 0;
    while (stream.get(c)) {
        if (c == ' ')
            break;
        piece += c;
    }
    return piece;
}

void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

} // namespace

QString number(double value, int precision)
{
    return QString::number(value, 'g', precision < 0 ? 18 : precision);
}

QString number(float value, int precision)
{
    return QString::number(double(value), 'g', floatPrecision(value, precision));
}

QByteArray numberBytes(double value, int precision)
{
    return QByteArray::number(value, 'g', precision < 0 ? 18 : precision);
}

QByteArray numberBytes(float value, int precision)
{
    return QByteArray::number(double(value), 'g', floatPrecision(value, precision));
}

double toDouble(const QString& text, bool* ok) { return text.toDouble(ok); }
double toDouble(const QByteArray& text, bool* ok) { return text.toDouble(ok); }
float toFloat(const QString& text, bool* ok) { return text.toFloat(ok); }
float toFloat(const QByteArray& text, bool* ok) { return text.toFloat(ok); }

double readDouble(std::istream& stream, bool* ok)
{
    const std::string piece = readPiece(stream);
    if (piece.empty()) {
        setOk(ok, false);
        return 0.0;
    }
    return toDouble(QByteArray::fromStdString(piece), ok);
}

float readFloat(std::istream& stream, bool* ok)
{
    const std::string piece = readPiece(stream);
    if (piece.empty()) {
        setOk(ok, false);
        return 0.0f;
    }
    return toFloat(QByteArray::fromStdString(piece), ok);
}

} // namespace Tev::Core::StringUtils
