// Font identifiers ("family|style") turned into loaded fonts of the font
// database, falling back to a font resource of a loaded package when the
// family is its package URL, and the small text measuring helpers of text
// rendering. Main thread (the font database is filled and read there).
#pragma once

#include "data/tree/BaseObject.h"

#include <QFontMetrics>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <string>
#include <vector>

struct stbtt_fontinfo;

namespace Tev::Font {
class FontDatabase;
}

namespace Tev::VGRDataControl {

// The registered font database, or null.
QSharedPointer<Tev::Font::FontDatabase> fontDatabase();
QString makeFontId(const QString& family, const QString& style);
// At the last '|', else at the first 0x1F, else the family with "Regular".
void splitFontId(const QString& identifier, QString& family, QString& style);
QString defaultFontFamily();
stbtt_fontinfo* findFont(Tev::Font::FontDatabase* database, const QString& identifier);
stbtt_fontinfo* findFontById(const QString& identifier);
void textBlockSize(const QFontMetrics& metrics, const QString& text, int& width, int& height);
void measureText(const stbtt_fontinfo* font, float pixelHeight, int alignment, const std::vector<uint32_t>& codeUnits,
                 float& left, float& top, float& width, float& height);
std::vector<uint32_t> toCodeUnits(const QString& text);
std::vector<uint32_t> toCodeUnits(const std::string& text);

// The content object a package URL names in the loaded packages, or null.
Tev::Data::BaseObject* objectFromPackageUrl(const QUrl& url);

} // namespace Tev::VGRDataControl
