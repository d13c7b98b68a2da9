/*
 * Builds JSON text directly in one growing buffer, with a stack of open levels standing in for the
 * document tree. Each value first passes beforeValue(), which sets the comma or uses up the
 * pending key; each key passes writeKey(), which sets its own comma and enforces the key order.
 * m_keyWritten links the two: between a key and its value neither another key nor a closing
 * bracket is accepted. Calls out of turn throw instead of producing broken text, and bytes belong
 * to the text only once m_size has moved past them.
 */
#include "data/serialization/TextWriter.h"

#include "data/DataLogger.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/SerializationNode.h"

#include "core/Exception.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>

namespace Tev::Data::Serialization {

namespace {

using Json = nlohmann::json;

const std::string& serializationTag()
{
    static const std::string tag = "Serialization";
    return tag;
}

// Bytes written as they are inside a string: printable ASCII but the quote
// and the backslash.
constexpr bool isPlain(unsigned char c)
{
    // 0x7F counts as plain too: JSON requires escapes only below 0x20 and for the quote and the
    // backslash.
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Length of the well-formed UTF-8 sequence at `s` (Unicode's table of
// well-formed byte sequences, the one the tree's dump checks against), or 0.
std::size_t sequenceLength(const unsigned char* s, const unsigned char* end)
{
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const unsigned char lead = s[0];
    const std::size_t left = std::size_t(end - s);
    // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes; the
    // smallest valid pair, C2 80, is U+0080.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continuation(s[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continuation(s[1]) || !continuation(s[2]))
            return 0;
        // After E0 a second byte below A0 would be an overlong form of a code under U+0800; after
        // ED one above 9F would encode a surrogate (ED A0 80 is U+D800).
        if ((lead == 0xE0 && s[1] < 0xA0) || (lead == 0xED && s[1] > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continuation(s[1]) || !continuation(s[2]) || !continuation(s[3]))
            return 0;
        // F0 needs a second byte from 90 up, or the code would fit in three bytes; F4 90 80 80
        // would be U+110000, past the last code point.
        if ((lead == 0xF0 && s[1] < 0x90) || (lead == 0xF4 && s[1] > 0x8F))
            return 0;
        return 4;
    }
    // Stray continuation bytes and leads from F5 up end here. So would ASCII, which the caller has
    // to handle before.
    return 0;
}

// The escape of one ASCII byte that is not plain; returns its length.
std::size_t escape(unsigned char c, char* out)
{
    static const char hex[] = "0123456789abcdef";
    // `out` needs room for six bytes, the longest escape; both callers reserve that much for each
    // unit of input.
    out[0] = '\\';
    switch (c) {
    case '\b':
        out[1] = 'b';
        return 2;
    case '\t':
        out[1] = 't';
        return 2;
    case '\n':
        out[1] = 'n';
        return 2;
    case '\f':
        out[1] = 'f';
        return 2;
    case '\r':
        out[1] = 'r';
        return 2;
    case '"':
    case '\\':
        out[1] = char(c);
        return 2;
    default:
        // Other control characters: \u00xx with lower-case digits.
        out[1] = 'u';
        out[2] = '0';
        out[3] = '0';
        out[4] = hex[c >> 4];
        out[5] = hex[c & 0xF];
        return 6;
    }
}

// Throws what the tree's dump throws for the same ill-formed text.
[[noreturn]] void throwIllFormed(std::string_view utf8)
{
    // The text is dumped once more through the library only to obtain its error message, which is
    // then carried by the serialization exception.
    try {
        (void)Json(std::string(utf8)).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::type_error& error) {
        Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(), error.what());
    }
    // Reached only if the dump accepts the text; it keeps the promise not to return.
    Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(), "invalid UTF-8 text");
}

} // namespace

TextWriter::TextWriter() = default;
TextWriter::~TextWriter() = default;

void TextWriter::misuse(const std::string& what) const
{
    Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(), "TextWriter: " + what);
}

char* TextWriter::reserve(std::size_t count)
{
    // Returns the write position without moving m_size: the caller writes, then advances m_size by
    // what it used. The pointer holds only until the next call that grows the buffer. With 4000 of
    // 4096 bytes used, a request for 200 doubles the capacity to 8192.
    if (m_capacity - m_size < count) {
        std::size_t capacity = m_capacity ? m_capacity : 4096;
        while (capacity - m_size < count)
            capacity *= 2;
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (m_size)
            std::memcpy(grown.get(), m_text.get(), m_size);
        m_text = std::move(grown);
        m_capacity = capacity;
    }
    return m_text.get() + m_size;
}

void TextWriter::append(std::string_view text)
{
    // `text` must not point into this writer's own buffer, because growing frees the old one
    // before the copy is made.
    std::memcpy(reserve(text.size()), text.data(), text.size());
    m_size += text.size();
}

void TextWriter::append(char c)
{
    *reserve(1) = c;
    ++m_size;
}

void TextWriter::beforeValue()
{
    // At depth 0 any byte already present belongs to a finished value, and a document holds just
    // one.
    if (m_depth == 0) {
        if (m_size != 0)
            misuse("a second value at the top level");
        return;
    }
    Level& level = m_levels[std::size_t(m_depth) - 1];
    // The comma between members was already written with the key, so only the pending key is used
    // up here.
    if (level.object) {
        if (!m_keyWritten)
            misuse("a member value without a key");
        m_keyWritten = false;
        return;
    }
    if (!level.empty)
        append(',');
    level.empty = false;
}

void TextWriter::beginLevel(bool object, char opening)
{
    // Runs while the parent is still the innermost level, so the comma or the pending key is
    // settled there and not in the new level.
    beforeValue();
    if (m_depth >= MaxDocumentDepth) {
        Tev::Exception::throwSerializationException<4>(dataLogger(), serializationTag(),
                                                       "toByteArray(): values nested deeper than "
                                                           + std::to_string(MaxDocumentDepth));
    }
    // The vector grows only when this depth is reached for the first time; otherwise a closed
    // level is reset and used again.
    if (std::size_t(m_depth) == m_levels.size())
        m_levels.emplace_back();
    Level& level = m_levels[std::size_t(m_depth)];
    level.object = object;
    level.empty = true;
    level.lastKey.clear();
    ++m_depth;
    append(opening);
}

void TextWriter::endLevel(bool object, char closing)
{
    // A pending key also refuses the close: it would leave a member without a value.
    if (m_depth == 0 || m_levels[std::size_t(m_depth) - 1].object != object || m_keyWritten)
        misuse(object ? "an object closed out of turn" : "an array closed out of turn");
    --m_depth;
    append(closing);
}

void TextWriter::beginObject()
{
    beginLevel(true, '{');
}

void TextWriter::endObject()
{
    endLevel(true, '}');
}

void TextWriter::beginArray()
{
    beginLevel(false, '[');
}

void TextWriter::endArray()
{
    endLevel(false, ']');
}

void TextWriter::key(std::string_view utf8)
{
    writeKey(utf8);
}

void TextWriter::key(const QString& name)
{
    // Names are nearly always ASCII: converted without a temporary array.
    const QChar* chars = name.constData();
    const int length = name.size();
    // One byte per UTF-16 unit is exact as long as all units are ASCII; the first other unit drops
    // this attempt and converts the whole name.
    m_keyScratch.resize(std::size_t(length));
    for (int i = 0; i < length; ++i) {
        const char16_t unit = chars[i].unicode();
        if (unit >= 0x80) {
            const QByteArray utf8 = name.toUtf8();
            m_keyScratch.assign(utf8.constData(), std::size_t(utf8.size()));
            break;
        }
        m_keyScratch[std::size_t(i)] = char(unit);
    }
    writeKey(m_keyScratch);
}

void TextWriter::writeKey(std::string_view utf8)
{
    if (m_depth == 0 || !m_levels[std::size_t(m_depth) - 1].object || m_keyWritten)
        misuse("a key outside an object: " + std::string(utf8));
    // The order is checked before anything is written. Bytes compare as unsigned, so "Z" (0x5A)
    // must come before "a" (0x61), and the strict comparison refuses a repeated key as well.
    Level& level = m_levels[std::size_t(m_depth) - 1];
    if (!level.empty) {
        // The tree keeps members sorted by their bytes; equal keys would be one member there.
        if (!(std::string_view(level.lastKey) < utf8))
            misuse("member \"" + std::string(utf8) + "\" written after \"" + level.lastKey + "\"");
        append(',');
    }
    level.empty = false;
    level.lastKey.assign(utf8.data(), utf8.size());
    appendEscaped(utf8);
    append(':');
    m_keyWritten = true;
}

void TextWriter::boolValue(bool value)
{
    beforeValue();
    append(value ? std::string_view("true") : std::string_view("false"));
}

void TextWriter::intValue(std::int64_t value)
{
    beforeValue();
    // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters each,
    // so 24 bytes are enough and to_chars cannot run out of room.
    char* out = reserve(24);
    m_size += std::size_t(std::to_chars(out, out + 24, value).ptr - out);
}

void TextWriter::unsignedValue(std::uint64_t value)
{
    beforeValue();
    char* out = reserve(24);
    m_size += std::size_t(std::to_chars(out, out + 24, value).ptr - out);
}

void TextWriter::doubleValue(double value)
{
    beforeValue();
    // The library's own shortest form, so the digits match the tree's.
    append(Json(value).dump());
}

void TextWriter::stringValue(const QString& value)
{
    beforeValue();
    const QChar* chars = value.constData();
    const std::size_t length = std::size_t(value.size());
    // Each UTF-16 unit takes at most six bytes (an escaped control
    // character); a pair of units four.
    const std::size_t start = m_size;
    // Reserving the worst case once lets the loop write through `out` without checking capacity;
    // m_size moves only after the closing quote.
    char* out = reserve(length * 6 + 2);
    *out++ = '"';
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = chars[i].unicode();
        // The branches follow UTF-8 length: U+00E9 is below 0x800 and becomes C3 A9 (0xE9 >> 6 is
        // 3, 0xE9 & 0x3F is 0x29).
        if (unit < 0x80) {
            if (isPlain((unsigned char)unit))
                *out++ = char(unit);
            else
                out += escape((unsigned char)unit, out);
        } else if (unit < 0x800) {
            *out++ = char(0xC0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3F));
        } else if (unit < 0xD800 || unit >= 0xE000) {
            *out++ = char(0xE0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3F));
            *out++ = char(0x80 | (unit & 0x3F));
        } else if (unit < 0xDC00 && i + 1 < length && chars[i + 1].unicode() >= 0xDC00
                   && chars[i + 1].unicode() < 0xE000) {
            // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 is U+1F600, written as F0 9F
            // 98 80.
            const char32_t code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (chars[i + 1].unicode() - 0xDC00);
            ++i;
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            // A lone surrogate: Qt's own conversion decides what it becomes.
            m_size = start;
            // The conversion starts over from the whole string and overwrites the units already
            // put down. beforeValue() has run and must not run again, hence appendEscaped() and
            // not stringValue().
            const QByteArray utf8 = value.toUtf8();
            appendEscaped(std::string_view(utf8.constData(), std::size_t(utf8.size())));
            return;
        }
    }
    *out++ = '"';
    m_size = std::size_t(out - m_text.get());
}

void TextWriter::stringValue(std::string_view utf8)
{
    beforeValue();
    appendEscaped(utf8);
}

void TextWriter::appendEscaped(std::string_view utf8)
{
    // Shared by keys and string values, so it leaves commas and the key state alone. When
    // ill-formed bytes make it throw, m_size has not moved and no part of the string counts as
    // text.
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* end = s + utf8.size();
    char* out = reserve(utf8.size() * 6 + 2);
    *out++ = '"';
    while (s < end) {
        const unsigned char c = *s;
        if (isPlain(c)) {
            *out++ = char(c);
            ++s;
        } else if (c < 0x80) {
            out += escape(c, out);
            ++s;
        } else {
            const std::size_t length = sequenceLength(s, end);
            if (length == 0)
                throwIllFormed(utf8);
            std::memcpy(out, s, length);
            out += length;
            s += length;
        }
    }
    *out++ = '"';
    m_size = std::size_t(out - m_text.get());
}

void TextWriter::rawValue(std::string_view text)
{
    // The text is copied unchecked, and levels inside it do not count towards m_depth.
    beforeValue();
    append(text);
}

int TextWriter::classVersion(const QString& className)
{
    // A version of -1 is cached like any other, so a class without a version is also looked up
    // only once.
    const auto found = m_classVersions.constFind(className);
    if (found != m_classVersions.cend())
        return found.value();
    const int version = getClassVersion(className);
    m_classVersions.insert(className, version);
    return version;
}

} // namespace Tev::Data::Serialization
