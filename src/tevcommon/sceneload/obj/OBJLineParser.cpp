// The line parser of the OBJ reader: one chunk's bytes into vertex data and
// per-chunk records. Runs on many workers at once, one chunk each.
#include "sceneload/obj/OBJReader.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <locale.h>

namespace Tev::SceneLoad {

namespace {

const char zbrushComment[] = "# File exported by ZBrush";
const char zbrushSiteComment[] = "#ZBrush OBJ Export: http";

// Numbers read the same whatever locale the process runs in.
locale_t cLocale()
{
    // A function-local static is initialised once even when several workers arrive together, and
    // the locale is kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

bool startsWith(const char* line, std::size_t length, const char* prefix, std::size_t prefixLength)
{
    return length >= prefixLength && std::memcmp(line, prefix, prefixLength) == 0;
}

template <std::size_t N>
bool startsWith(const char* line, std::size_t length, const char (&prefix)[N])
{
    // N counts the literal's terminating zero, which is not part of the prefix, so one less is
    // compared.
    return startsWith(line, length, prefix, N - 1);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

const char* skipSpaces(const char* text)
{
    while (*text == ' ')
        ++text;
    return text;
}

// strtof in the C locale. Leading white space is skipped as strtof does, but
// never the line's newline, so a number is never taken from the next line.
bool readFloat(const char*& text, float& value)
{
    const char* start = text;
    while (isBlank(*start))
        ++start;
    if (*start == '\n' || *start == '\0')
        return false;
    char* end = nullptr;
    value = strtof_l(start, &end, cLocale());
    if (end == start)
        return false;
    text = end;
    return true;
}

bool parseFloat3(const char* text, Float3& out)
{
    // A space must follow each of the first two numbers, so "1,2,3" fails. What comes after the
    // third is not looked at: "1 2 3 0.5" gives 1, 2 and 3.
    if (!readFloat(text, out.x) || *text != ' ')
        return false;
    text = skipSpaces(text);
    if (!readFloat(text, out.y) || *text != ' ')
        return false;
    text = skipSpaces(text);
    return readFloat(text, out.z);
}

bool parseFloat2(const char* text, Float2& out)
{
    if (!readFloat(text, out.u) || *text != ' ')
        return false;
    text = skipSpaces(text);
    return readFloat(text, out.v);
}

// An optional '-' and decimal digits. The magnitude saturates instead of
// wrapping, so a huge index stays huge.
bool parseIndex(const char*& text, int64_t& value)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    constexpr int64_t limit = int64_t(1) << 40;
    int64_t magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        // Tested before the multiplication, so the magnitude ends below ten times 2^40, far inside
        // int64_t. Further digits are still consumed, which leaves text after the whole number.
        if (magnitude < limit)
            magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    value = negative ? -magnitude : magnitude;
    text = p;
    return true;
}

// A negative index counts back from the next element of its kind. A result
// outside 32 bits becomes -1, which no array length can contain, so it is
// caught as out of range instead of wrapping onto a valid element.
int32_t resolveIndex(int64_t value, uint64_t next)
{
    // With 10 positions before the line, next is 11: -1 becomes 10, the latest one, and -20
    // becomes -9, which validate rejects because it compares as unsigned.
    const int64_t resolved = value < 0 ? value + static_cast<int64_t>(next) : value;
    if (resolved < std::numeric_limits<int32_t>::min() || resolved > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(resolved);
}

// The one-based number that the next element of each kind will get. Relative indices in a face are
// resolved against it, so parseChunk advances it with each vertex line.
struct Bases {
    uint64_t position;
    uint64_t texCoord;
    uint64_t normal;
};

// Added up, the bits name a corner's form: 4 is "1", 5 is "1//3", 6 is "1/2" and 7 is "1/2/3".
// parseCorner returns such a sum, or 0 when an index is not a number.
enum CornerKind { PositionBit = 4, TexCoordBit = 2, NormalBit = 1 };

int parseCorner(const char*& text, const Bases& bases, OBJCorner& corner)
{
    int64_t value = 0;
    if (!parseIndex(text, value))
        return 0;
    corner.position = resolveIndex(value, bases.position);
    if (*text != '/')
        return 4;
    // Two slashes in a row mean that the texture coordinate is left out; it is not written here,
    // and parseChunk sets it to 0.
    if (text[1] == '/') {
        text += 2;
        if (!parseIndex(text, value))
            return 0;
        corner.normal = resolveIndex(value, bases.normal);
        return 5;
    }
    ++text;
    if (!parseIndex(text, value))
        return 0;
    corner.texCoord = resolveIndex(value, bases.texCoord);
    if (*text != '/')
        return 6;
    ++text;
    if (!parseIndex(text, value))
        return 0;
    corner.normal = resolveIndex(value, bases.normal);
    return 7;
}

// Returns how many corners were read, with 5 standing for more than four, and stores their forms
// in kinds. A corner that cannot be parsed ends the count, so the trailing space in "1 2 3 " still
// gives 3.
int parseFaceCorners(const char* text, const Bases& bases, OBJCorner (&corners)[4], int (&kinds)[4])
{
    kinds[0] = parseCorner(text, bases, corners[0]);
    if (kinds[0] == 0)
        return 0;
    for (int i = 1; i < 4; ++i) {
        if (*text != ' ')
            return i;
        text = skipSpaces(text);
        kinds[i] = parseCorner(text, bases, corners[i]);
        if (kinds[i] == 0)
            return i;
    }
    if (*text == ' ')
        text = skipSpaces(text);
    // The arrays hold four corners; a further index is parsed just to learn that the face has
    // more, so "1 2 3 4 5" gives 5, which parseChunk rejects.
    int64_t ignored = 0;
    return parseIndex(text, ignored) ? 5 : 4;
}

int hexPair(const char* digits)
{
    // Copied out because strtol would otherwise run on into the following digits: the start of
    // "80FF" must give 128, not 33023. Characters that are not hex digits, such as "zz", give 0.
    const char pair[3] = {digits[0], digits[1], '\0'};
    return static_cast<int>(std::strtol(pair, nullptr, 16));
}

} // namespace

void OBJReader::reportLineError(const char* message, const char* line, uint64_t lineNumber)
{
    // The buffer goes on after this line, so the text is cut at the newline, or at a zero byte
    // that comes before it.
    const char* newline = static_cast<const char*>(std::strchr(line, '\n'));
    const QByteArray text = QByteArray(line, newline ? int(newline - line) : int(std::strlen(line))).trimmed();
    addError(OBJError::ParseError, QStringLiteral("%1\nline %3 => %2")
                                       .arg(QString::fromUtf8(message), QString::fromUtf8(text),
                                            QString::number(lineNumber)));
}

// Fills this chunk's own slots in the shared vertex arrays and the job's private lists, so workers
// need no lock for either. Relies on the counts made by scanChunks and on the newline and zero
// byte that parseChunks puts after the chunk.
void OBJReader::parseChunk(OBJParseData& data, OBJChunkJob& job)
{
    const char* const bytes = job.buffer.get();
    const OBJChunk& chunk = job.chunk;
    const uint64_t length = chunk.length;
    // Slot 0 of the arrays is a placeholder, as OBJ counts from 1. With 10 positions before the
    // chunk and 5 in it, the chunk owns slots 11 to 15 and positionEnd is 16.
    const uint64_t positionEnd = chunk.positionsBefore + chunk.positionsIn + 1;
    const uint64_t normalEnd = chunk.normalsBefore + chunk.normalsIn + 1;
    const uint64_t texCoordEnd = chunk.texCoordsBefore + chunk.texCoordsIn + 1;
    Bases next{chunk.positionsBefore + 1, chunk.texCoordsBefore + 1, chunk.normalsBefore + 1};

    // Statements with no triangle between them share one record: an object, a group and a material
    // line in a row before triangle 12 fill one record with faceIndex 12. A repeated statement
    // there replaces the former name.
    auto nameRecord = [&job]() -> OBJNameRecord& {
        const auto faces = static_cast<int64_t>(job.triangles.size());
        if (job.names.empty() || job.names.back().faceIndex != faces) {
            job.names.emplace_back();
            job.names.back().faceIndex = faces;
        }
        return job.names.back();
    };
    auto nameText = [](const char* text, const char* newline) {
        return QByteArray(text, int(newline - text)).trimmed();
    };
    // A vertex line's value, zero where it does not parse, goes to its place
    // in the pre-counted array; more values than counted mark the job overrun.
    auto readVertexLine = [this, &job](const char* line, uint64_t lineNumber, auto parse, const char* error,
                                       auto& values, uint64_t& nextIndex, uint64_t end) {
        typename std::decay_t<decltype(values)>::value_type value{};
        if (!parse(line + 2, value)) {
            value = {};
            reportLineError(error, line, lineNumber);
        }
        // Writing at or past the end would reach into the next chunk's slots, which another worker
        // may be filling.
        if (nextIndex < end)
            values[nextIndex] = value;
        else
            job.overran = true;
        // The slot is used up even when the line does not parse; otherwise the numbers of later
        // elements in the chunk would shift.
        ++nextIndex;
    };

    uint64_t start = 0;
    uint64_t lineIndex = 0;
    while (start < length) {
        const char* line = bytes + start;
        // The search includes the added newline at bytes[length], which ends a last line that has
        // none of its own.
        const auto* newline = static_cast<const char*>(std::memchr(line, '\n', length + 1 - start));
        if (!newline)
            break;
        const auto lineLength = static_cast<std::size_t>(newline - line);
        const uint64_t lineNumber = chunk.firstLine + lineIndex;
        ++lineIndex;
        start = static_cast<uint64_t>(newline - bytes) + 1;

        if (startsWith(line, lineLength, "s ")) {
            const char* text = skipSpaces(line + 2);
            int64_t value = 0;
            // "s off" has no digits and becomes 0, as does a value outside 32 bits.
            if (!parseIndex(text, value) || value < std::numeric_limits<int32_t>::min() ||
                value > std::numeric_limits<int32_t>::max())
                value = 0;
            job.smoothing.push_back(
                OBJSmoothingRecord{static_cast<int64_t>(job.triangles.size()), static_cast<int32_t>(value)});
        } else if (startsWith(line, lineLength, "o ")) {
            nameRecord().object = nameText(line + 2, newline);
        } else if (startsWith(line, lineLength, "g ")) {
            nameRecord().group = nameText(line + 2, newline);
        } else if (startsWith(line, lineLength, "usemtl ")) {
            nameRecord().material = nameText(line + 7, newline);
        } else if (startsWith(line, lineLength, "v ")) {
            readVertexLine(line, lineNumber, parseFloat3, "Invalid vertex", data.positions, next.position,
                           positionEnd);
        } else if (startsWith(line, lineLength, "vt")) {
            readVertexLine(line, lineNumber, parseFloat2, "Invalid texture coordinate", data.texCoords,
                           next.texCoord, texCoordEnd);
        } else if (startsWith(line, lineLength, "vn")) {
            readVertexLine(line, lineNumber, parseFloat3, "Invalid normal", data.normals, next.normal, normalEnd);
        } else if (startsWith(line, lineLength, "#MRGB ")) {
            // Blocks of MMRRGGBB after the keyword; lines that end in a
            // carriage return carry one byte more, which is not read.
            const std::size_t remainder = lineLength % 8;
            // The keyword with its space takes 6 bytes and a block 8, so two blocks make 22 bytes,
            // or 23 with a carriage return. The remainders are 6 and 7, and both lengths give 2
            // blocks below.
            if (remainder != 6 && remainder != 7) {
                reportLineError("Invalid colors", line, lineNumber);
                continue;
            }
            const std::size_t blocks = (lineLength - 6) / 8;
            for (std::size_t k = 0; k < blocks; ++k) {
                const char* block = line + 6 + 8 * k;
                // The first pair goes last: FF8000FF becomes 128/255, 0, 1 and then 1.
                job.colours.push_back(Float4{float(hexPair(block + 2)) / 255.f, float(hexPair(block + 4)) / 255.f,
                                             float(hexPair(block + 6)) / 255.f, float(hexPair(block)) / 255.f});
            }
        } else if (startsWith(line, lineLength, "f ")) {
            OBJCorner corners[4];
            int kinds[4] = {0, 0, 0, 0};
            const int count = parseFaceCorners(skipSpaces(line + 2), next, corners, kinds);
            if (count != 3 && count != 4) {
                reportLineError("N-Gone face not supported", line, lineNumber);
                continue;
            }
            // The corners of a face must share one form; "1/2 3 4" mixes forms 6 and 4 and is
            // reported.
            bool valid = kinds[0] != 0;
            for (int i = 1; i < count; ++i)
                valid = valid && kinds[i] == kinds[0];
            if (valid) {
                const bool texCoords = (kinds[0] & TexCoordBit) != 0;
                const bool normals = (kinds[0] & NormalBit) != 0;
                // Index 0 points at the zeroed placeholder, which is in range for validate even
                // when the file has no such elements.
                for (int i = 0; i < count; ++i) {
                    if (!texCoords)
                        corners[i].texCoord = 0;
                    if (!normals)
                        corners[i].normal = 0;
                }
                job.hasTexCoords = job.hasTexCoords || texCoords;
                job.hasNormals = job.hasNormals || normals;
            } else {
                for (OBJCorner& corner : corners)
                    corner = OBJCorner();
                reportLineError("Invalid face", line, lineNumber);
            }
            job.triangles.push_back(OBJTriangle{{corners[0], corners[1], corners[2]}});
            // The quad is cut along the diagonal between its first and third corners, and both
            // halves keep the winding: 1 2 3 4 becomes 1 2 3 and 3 4 1.
            if (count == 4)
                job.triangles.push_back(OBJTriangle{{corners[2], corners[3], corners[0]}});
        } else if (line[0] == '#' && !m_zbrushExport.load(std::memory_order_relaxed) &&
                   (startsWith(line, lineLength, zbrushComment) || startsWith(line, lineLength, zbrushSiteComment))) {
            // Once the flag is seen as set, workers skip both comparisons above.
            m_zbrushExport.store(true);
        }
    }
    job.names.emplace_back();
    // The negative faceIndex is an end mark: the smoothing cursor in buildMeshes stops there.
    job.smoothing.push_back(OBJSmoothingRecord{-1, 0});
}

} // namespace Tev::SceneLoad
