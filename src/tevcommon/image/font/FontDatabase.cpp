/*
 * Keeps a list of fonts per family name, filled by scanning the system's font folders on first use
 * and extended with fonts passed in as bytes. The scan parses each font once to check it and read
 * its names, then keeps only path, index and offset; font() reads the file again when that font is
 * first asked for. Since stb_truetype works on raw pointers into the font's bytes, these are kept
 * in m_fileData or in the entry itself for as long as the parsed info is in use. Each info handed
 * out leads back to its entry through `userdata`.
 */
#include "image/font/FontDatabase.h"

#include "core/logging/Log.h"

#include <stb_truetype.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace Tev::Font {

namespace {

// Font files are big-endian and their fields may be unaligned, so values are put together byte by
// byte.
uint16_t big16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

QString utf16BigEndian(const unsigned char* p, int length)
{
    QString text;
    text.reserve(length / 2);
    // An odd last byte is ignored. The bytes 00 41 00 62 give "Ab".
    for (int i = 0; i + 1 < length; i += 2)
        text.append(QChar(big16(p + i)));
    return text;
}

// Offset of a table of the font starting at `fontStart`, 0 when absent or
// outside the `size` bytes (a negative size means unknown).
uint32_t findTable(const unsigned char* data, int64_t size, int fontStart, const char* tag, uint32_t& length)
{
    // The sum is made in 64 bits, so a 32-bit offset plus a 32-bit length cannot wrap round and
    // seem to fit.
    const auto fits = [size](int64_t offset, int64_t bytes) { return size < 0 || (offset >= 0 && offset + bytes <= size); };
    if (!fits(fontStart, 12))
        return 0;
    const int tableCount = big16(data + fontStart + 4);
    for (int i = 0; i < tableCount; ++i) {
        // The 12-byte directory header is followed by records of 16 bytes: tag, checksum, offset,
        // length. Record 2 thus starts at fontStart + 44.
        const int64_t record = fontStart + 12 + 16 * static_cast<int64_t>(i);
        if (!fits(record, 16))
            return 0;
        const unsigned char* p = data + record;
        if (std::memcmp(p, tag, 4) == 0) {
            const uint32_t offset = (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11];
            length = (uint32_t(p[12]) << 24) | (uint32_t(p[13]) << 16) | (uint32_t(p[14]) << 8) | p[15];
            // The offset counts from the start of the file, not of the font, which matters in
            // collections. `length` is set even when 0 is returned, so callers test the offset
            // first.
            return fits(offset, length) ? offset : 0;
        }
    }
    return 0;
}

bool readNames(const stbtt_fontinfo* info, int64_t size, QString& family, QString& style);

// stb_truetype trusts every offset it reads; a font is only handed to it once
// its table directory and tables lie inside the bytes.
bool fontFitsInBytes(const QByteArray& bytes, int64_t fontStart)
{
    const int64_t size = bytes.size();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // This also refuses the empty array that readFontFile returns for an unreadable file.
    if (fontStart < 0 || fontStart + 12 > size)
        return false;
    const int64_t tableCount = big16(data + fontStart + 4);
    if (fontStart + 12 + 16 * tableCount > size)
        return false;
    for (int64_t i = 0; i < tableCount; ++i) {
        const unsigned char* p = data + fontStart + 12 + 16 * i;
        const int64_t offset = (int64_t(p[8]) << 24) | (int64_t(p[9]) << 16) | (int64_t(p[10]) << 8) | p[11];
        const int64_t length = (int64_t(p[12]) << 24) | (int64_t(p[13]) << 16) | (int64_t(p[14]) << 8) | p[15];
        if (offset + length > size)
            return false;
    }
    return true;
}

uint32_t big32At(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// After stbtt_InitFont: the parts that glyph lookups and metrics follow from
// one offset to the next (character map, glyph locations, horizontal metrics)
// must stay inside their tables, since stb_truetype reads them unchecked.
bool glyphDataFits(const stbtt_fontinfo& info, const QByteArray& bytes)
{
    const int64_t size = bytes.size();
    const auto* data = info.data;
    uint32_t length = 0;
    const uint32_t cmap = findTable(data, size, info.fontstart, "cmap", length);
    // stb_truetype stores the place of the character map it chose as an offset from the start of
    // the file, hence the comparison with `cmap` itself.
    const int64_t map = info.index_map;
    if (!cmap || map < cmap || map + 8 > int64_t(cmap) + length)
        return false;
    const int format = big16(data + map);
    // The length is a 32-bit value at byte 4 from format 8 on, as in format 12, and a 16-bit value
    // at byte 2 below that, as in format 4. The 8 bytes checked above cover both.
    const int64_t mapLength = format >= 8 ? int64_t(big32At(data + map + 4)) : int64_t(big16(data + map + 2));
    if (map + mapLength > int64_t(cmap) + length)
        return false;

    uint32_t locaLength = 0;
    uint32_t glyfLength = 0;
    const uint32_t loca = findTable(data, size, info.fontstart, "loca", locaLength);
    const uint32_t glyf = findTable(data, size, info.fontstart, "glyf", glyfLength);
    if (info.numGlyphs < 0)
        return false;
    // Fonts with CFF outlines have no "glyf" table and skip this part.
    if (glyf) {
        const int64_t entrySize = info.indexToLocFormat == 0 ? 2 : 4;
        // A glyph ends where the next one starts, so there is one entry more than there are
        // glyphs: 100 glyphs with 2-byte entries need 202 bytes.
        if (!loca || int64_t(info.numGlyphs + 1) * entrySize > locaLength)
            return false;
        const auto locationOf = [&](int glyph) {
            const unsigned char* entry = data + loca + glyph * entrySize;
            // Short entries hold half the offset, so a stored 16 means byte 32.
            return entrySize == 2 ? int64_t(big16(entry)) * 2 : int64_t(big32At(entry));
        };
        for (int g = 0; g < info.numGlyphs; ++g) {
            const int64_t start = locationOf(g);
            const int64_t end = locationOf(g + 1);
            // Equal offsets mark a glyph without an outline, such as a space, and are fine. Any
            // other needs its 10-byte header inside the table: with a table of 48 bytes, a start
            // of 40 is refused because 50 is past the end.
            if (start != end && (start > end || end > glyfLength || start + 10 > glyfLength))
                return false;
        }
    }
    uint32_t hheaLength = 0;
    uint32_t hmtxLength = 0;
    const uint32_t hhea = findTable(data, size, info.fontstart, "hhea", hheaLength);
    const uint32_t hmtx = findTable(data, size, info.fontstart, "hmtx", hmtxLength);
    if (!hhea || hheaLength < 36 || !hmtx)
        return false;
    const int64_t longMetrics = big16(data + hhea + 34);
    // Each long metric takes 4 bytes. Zero is refused because glyphs past the last long metric
    // take their advance from that last one, which must exist.
    if (longMetrics == 0 || 4 * longMetrics > hmtxLength)
        return false;
    return true;
}

// The offset of font `index`, -1 past the last font or when the collection header is cut short.
int fontOffsetForIndex(const QByteArray& bytes, int index)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (bytes.size() < 12)
        return -1;
    if (std::memcmp(data, "ttcf", 4) == 0) {
        const int64_t count = (int64_t(data[8]) << 24) | (int64_t(data[9]) << 16) | (int64_t(data[10]) << 8) | data[11];
        // The offsets of a collection's fonts start at byte 12, 4 bytes each, so index 2 needs 24
        // bytes.
        if (index >= count || 12 + 4 * int64_t(index + 1) > bytes.size())
            return -1;
    }
    // For a plain font this gives 0 for index 0 and -1 for other indices; data that is no font
    // gives -1 at once. loadSystemFonts relies on that to end its loop.
    return stbtt_GetFontOffsetForIndex(data, index);
}

// The cast is unchecked: `userdata` has to be null or point to a FontEntry, as fontInfo and
// addFont set it.
FontDatabase::FontEntry* entryOf(const stbtt_fontinfo* info)
{
    return info ? static_cast<FontDatabase::FontEntry*>(info->userdata) : nullptr;
}

} // namespace

FontDatabase::FontEntry::FontEntry(QString path_, QString style_, int32_t index_, int32_t offset_, int64_t size_)
    : path(std::move(path_))
    , style(std::move(style_))
    , index(index_)
    , offset(offset_)
    , size(size_)
{
}

FontDatabase::FontEntry::~FontEntry() = default;

stbtt_fontinfo* FontDatabase::FontEntry::fontInfo(QMap<QString, QByteArray>& fileData)
{
    if (info)
        return info.get();
    auto bytes = fileData.find(path);
    // Keyed by path, so the fonts of one collection share their bytes. A failed read is kept as an
    // empty array and not tried again.
    if (bytes == fileData.end())
        bytes = fileData.insert(path, readFontFile(path));
    // The file may have changed since the scan: never parse past its end.
    if (!fontFitsInBytes(*bytes, offset))
        return nullptr;
    auto parsed = std::make_unique<stbtt_fontinfo>();
    if (!stbtt_InitFont(parsed.get(), reinterpret_cast<const unsigned char*>(bytes->constData()), offset)
        || !glyphDataFits(*parsed, *bytes))
        return nullptr;
    parsed->userdata = this;
    // The parsed info points into the bytes held by `fileData`, so that element must not be
    // removed or modified while the info is in use.
    info = std::move(parsed);
    return info.get();
}

FontDatabase::FontDatabase(QObject* parent)
    : QObject(parent)
{
}

FontDatabase::~FontDatabase() = default;

void FontDatabase::insert(const QString& family, std::unique_ptr<FontEntry> entry)
{
    // The newest entry comes first, which makes it the one font() falls back on when no style
    // matches.
    m_fonts[family].prepend(std::shared_ptr<FontEntry>(std::move(entry)));
}

void FontDatabase::loadSystemFonts()
{
    for (const QString& folder : fontDirectories()) {
        if (!QFileInfo(folder).isDir())
            continue;
        // Files are tried whatever their extension; those that are not fonts drop out at index 0.
        QDirIterator files(folder, QDir::Files | QDir::Readable | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = QFileInfo(files.next()).absoluteFilePath();
            Tev::Core::Log::info(QStringLiteral("FontDatabase"),
                                 QCoreApplication::translate("QObject", "Loading font ") + path);
            const QByteArray bytes = readFontFile(path);
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
            for (int index = 0;; ++index) {
                const int offset = fontOffsetForIndex(bytes, index);
                if (offset < 0)
                    break;
                stbtt_fontinfo info;
                // A font that fails the checks is passed over, but later ones in the same
                // collection are still tried.
                if (!fontFitsInBytes(bytes, offset) || !stbtt_InitFont(&info, data, offset)
                    || !glyphDataFits(info, bytes))
                    continue;
                QString family;
                QString style;
                if (readNames(&info, bytes.size(), family, style))
                    insert(family, std::make_unique<FontEntry>(path, style, index, offset, bytes.size()));
            }
        }
    }
}

stbtt_fontinfo* FontDatabase::addFont(const QString& name, const QByteArray& bytes)
{
    // The scan has to come before the insertion: an empty m_fonts is the sign that it has not run,
    // so a font added first would keep the system fonts from ever being loaded.
    if (m_fonts.isEmpty())
        loadSystemFonts();
    // Held by the entry only once accepted: the file data of the scanned
    // fonts is keyed by path, and a refused font must change nothing.
    const QByteArray held = bytes;
    if (!fontFitsInBytes(held, 0))
        return nullptr;
    auto info = std::make_unique<stbtt_fontinfo>();
    if (!stbtt_InitFont(info.get(), reinterpret_cast<const unsigned char*>(held.constData()), 0)
        || !glyphDataFits(*info, held))
        return nullptr;
    auto entry = std::make_unique<FontEntry>(QString(), QString(), 0, 0, held.size());
    // The copy shares its buffer with `held`, so the pointers that stb_truetype took into it stay
    // valid.
    entry->bytes = held;
    info->userdata = entry.get();
    entry->info = std::move(info);
    // The database keeps ownership; the caller gets a plain pointer that lasts as long as the
    // entry.
    stbtt_fontinfo* result = entry->info.get();
    insert(name, std::move(entry));
    return result;
}

QStringList FontDatabase::families()
{
    if (m_fonts.isEmpty())
        loadSystemFonts();
    return m_fonts.keys();
}

QStringList FontDatabase::styles(const QString& family)
{
    if (m_fonts.isEmpty())
        loadSystemFonts();
    // An unknown family gives an empty list. Styles come newest entry first and may repeat.
    QStringList result;
    for (const auto& entry : m_fonts.value(family))
        result.append(entry->style);
    return result;
}

stbtt_fontinfo* FontDatabase::font(const QString& family, const QString& style)
{
    if (m_fonts.isEmpty())
        loadSystemFonts();
    const auto found = m_fonts.constFind(family);
    if (found == m_fonts.cend() || found->isEmpty())
        return nullptr;
    // Stands when no style matches: asking for "Italic" where the list holds "Bold" and then
    // "Regular" returns "Bold".
    FontEntry* chosen = found->first().get();
    for (const auto& entry : *found) {
        if (entry->style == style) {
            chosen = entry.get();
            break;
        }
    }
    if (chosen->path.isEmpty() && !chosen->info)
        return nullptr;
    // An empty path marks a font from addFont, parsed on arrival; a scanned font is parsed on its
    // first request.
    return chosen->path.isEmpty() ? chosen->info.get() : chosen->fontInfo(m_fileData);
}

QByteArray FontDatabase::fontFileData(const stbtt_fontinfo* info)
{
    const FontEntry* entry = entryOf(info);
    if (!entry || !info->data)
        return {};
    // A deep copy of the whole file, since `data` points to the file's start even for a later font
    // of a collection.
    return QByteArray(reinterpret_cast<const char*>(info->data), static_cast<int>(entry->size));
}

int64_t FontDatabase::fontFileSize(const stbtt_fontinfo* info)
{
    const FontEntry* entry = entryOf(info);
    return entry ? entry->size : 0;
}

int32_t FontDatabase::fontIndexInFile(const stbtt_fontinfo* info)
{
    const FontEntry* entry = entryOf(info);
    return entry ? entry->index : 0;
}

QStringList fontDirectories()
{
    // Linux keeps fonts in nested folders under these roots.
    QStringList folders{QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
                        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/fonts"),
                        QDir::homePath() + QStringLiteral("/.fonts")};
    // The per-user data folder can be set to one of the fixed roots, and a folder listed twice
    // would enter its fonts twice.
    folders.removeDuplicates();
    return folders;
}

QByteArray readFontFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool readFontNames(const stbtt_fontinfo* info, QString& family, QString& style)
{
    const FontDatabase::FontEntry* entry = entryOf(info);
    // Without an entry the size is unknown, and -1 turns off the bounds tests in findTable, so
    // such an info must point to complete font data.
    return readNames(info, entry ? entry->size : -1, family, style);
}

namespace {

bool readNames(const stbtt_fontinfo* info, int64_t size, QString& family, QString& style)
{
    if (!info || !info->data)
        return false;
    uint32_t tableLength = 0;
    const uint32_t table = findTable(info->data, size, info->fontstart, "name", tableLength);
    // The table starts with 6 bytes: format, record count and the offset of the strings.
    if (!table || tableLength < 6)
        return false;
    const unsigned char* base = info->data + table;
    const int count = big16(base + 2);
    const uint32_t stringsOffset = big16(base + 4);
    const unsigned char* strings = base + stringsOffset;
    QString foundFamily;
    QString foundStyle;
    bool haveFamily = false;
    bool haveStyle = false;
    for (int i = 0; i < count; ++i) {
        // Record 2 occupies bytes 30 to 41, so the table needs at least 42 bytes for it. A cut-off
        // record list fails the whole read, while a single string outside the table is merely
        // skipped below.
        if (6 + 12 * static_cast<uint32_t>(i + 1) > tableLength)
            return false;
        const unsigned char* record = base + 6 + 12 * i;
        const int platform = big16(record);
        const int encoding = big16(record + 2);
        const int language = big16(record + 4);
        const int nameId = big16(record + 6);
        const int length = big16(record + 8);
        const uint32_t textOffset = big16(record + 10);
        if (stringsOffset + textOffset + static_cast<uint32_t>(length) > tableLength)
            continue;
        const unsigned char* text = strings + textOffset;
        QString value;
        // Only three kinds of record are read: Macintosh Roman English, Windows Unicode in US
        // English (1033), and platform 0 with encoding and language 0.
        if (platform == 1 && encoding == 0 && language == 0)
            value = QString::fromUtf8(reinterpret_cast<const char*>(text), length);
        else if ((platform == 3 && encoding == 1 && language == 1033) || (platform == 0 && encoding == 0 && language == 0))
            value = utf16BigEndian(text, length);
        else
            continue;
        // Name 1 is the family and name 2 the style; the first readable record of each wins.
        if (nameId == 1 && !haveFamily) {
            foundFamily = value;
            haveFamily = true;
        } else if (nameId == 2 && !haveStyle) {
            foundStyle = value;
            haveStyle = true;
        }
        if (haveFamily && haveStyle) {
            // The outputs are written only once both names are known, so a failed read leaves them
            // as they were.
            family = foundFamily;
            style = foundStyle;
            return true;
        }
    }
    return false;
}

} // namespace

// Works in unscaled font units and scales at the end. Code point 10 ends a line; the box reaches
// from the leftmost first glyph to the furthest right edge of a last glyph. A null `info` leaves
// the outputs untouched.
void measureText(const stbtt_fontinfo* info, float pixelHeight, int alignment, const uint32_t* codePoints, int count,
                 float& leftX, float& topY, float& width, float& height)
{
    if (!info)
        return;
    int lines = 1;
    int left = 0;
    int right = 0;
    int advance = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = codePoints[i];
        const int glyph = stbtt_FindGlyphIndex(info, static_cast<int>(c));
        if (i == 0 || codePoints[i - 1] == 10) {
            // Zeroed because stbtt_GetGlyphBox may leave them unwritten for a glyph without an
            // outline.
            int x0 = 0;
            int y0 = 0;
            int x1 = 0;
            int y1 = 0;
            stbtt_GetGlyphBox(info, glyph, &x0, &y0, &x1, &y1);
            left = i == 0 ? x0 : std::min(left, x0);
        }
        // The test for the last index comes first and keeps codePoints[i + 1] inside the array.
        if (i == count - 1 || codePoints[i + 1] == 10) {
            int x0 = 0;
            int y0 = 0;
            int x1 = 0;
            int y1 = 0;
            stbtt_GetGlyphBox(info, glyph, &x0, &y0, &x1, &y1);
            // The last glyph counts with its visible edge, not its advance: after an advance of
            // 600 and kerning of -20, an x1 of 500 gives 1080.
            right = std::max(right, x1 + advance);
            advance = 0;
        } else if (c != 10) {
            int advanceWidth = 0;
            int leftBearing = 0;
            stbtt_GetGlyphHMetrics(info, glyph, &advanceWidth, &leftBearing);
            const int nextGlyph = stbtt_FindGlyphIndex(info, static_cast<int>(codePoints[i + 1]));
            advance += advanceWidth + stbtt_GetGlyphKernAdvance(info, glyph, nextGlyph);
        }
        if (c == 10)
            ++lines;
    }
    int ascent = 0;
    int descent = 0;
    int lineGap = 0;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &lineGap);
    const float scale = stbtt_ScaleForPixelHeight(info, pixelHeight);
    leftX = static_cast<float>(left) * scale;
    topY = static_cast<float>(-ascent) * scale;
    width = static_cast<float>(right - left) * scale;
    // `descent` is negative below the baseline, so subtracting it adds height. With ascent 800,
    // descent -200, gap 100 and a pixel height of 20, the scale is 0.02 and each line takes 22
    // pixels; no code points still count as one line.
    height = static_cast<float>(ascent + lineGap - descent) * (static_cast<float>(lines) * scale);
    // With leftX 1 and width 40, alignment 1 centres the text at -19 and alignment 2 ends it near
    // the origin, starting at -39.
    if (alignment == 1)
        leftX -= width / 2.0f;
    else if (alignment == 2)
        leftX -= width;
}

} // namespace Tev::Font
