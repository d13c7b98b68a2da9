/*
 * Checks which fonts a FontDatabase lists, which entry it answers with, which bytes it refuses,
 * and what extents measureText gives for the fonts it hands out. Tests share a fixture that points
 * the home and data folders into a temporary directory. Files written there with put() must be in
 * place before the test makes its database, which then finds them beside the installed system
 * fonts. The DejaVu files under /usr/share/fonts must exist, as they serve both as input and as
 * the expected bytes. Font collections are assembled in memory from those single fonts.
 */
#include "image/font/FontDatabase.h"

#include <gtest/gtest.h>

#include <stb_truetype.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <random>

using Tev::Font::FontDatabase;

namespace {

const char* const DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives an empty array, the same as an empty file, so tests that
    // build on the bytes assert first that they are not empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uint32_t big32(const QByteArray& b, int at)
{
    // Each byte passes through uint8_t first: where char is signed, a byte such as 0x80 would
    // otherwise widen to a negative number and set all the higher bits.
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8)
           | uint8_t(b[at + 3]);
}

void putBig32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// A font collection of the given single fonts, table offsets moved to their place in the file.
QByteArray collectionOf(const QList<QByteArray>& fonts, QList<int>& offsets)
{
    QByteArray file("ttcf", 4);
    file.append(QByteArray("\x00\x01\x00\x00", 4));
    // Room for the count and one offset per font, filled in below. With three fonts the header
    // takes 8 + 4 + 12 = 24 bytes, so the first font starts at 24.
    file.append(QByteArray(4 + 4 * fonts.size(), '\0'));
    putBig32(file, 8, uint32_t(fonts.size()));
    for (int i = 0; i < fonts.size(); ++i) {
        // Each font starts at a multiple of four, which keeps its tables aligned as they were in
        // the single file.
        while (file.size() % 4)
            file.append('\0');
        const int base = file.size();
        offsets << base;
        putBig32(file, 12 + 4 * i, uint32_t(base));
        QByteArray font = fonts[i];
        const int tables = (uint8_t(font[4]) << 8) | uint8_t(font[5]);
        // Directory records are 16 bytes each after a 12-byte header, with the table's offset 8
        // bytes in. Those offsets count from the start of the whole file, so a table at 300 in a
        // font placed at 24 is recorded at 324.
        for (int t = 0; t < tables; ++t)
            putBig32(font, 12 + 16 * t + 8, big32(font, 12 + 16 * t + 8) + uint32_t(base));
        file.append(font);
    }
    return file;
}

// Points every per-user font folder into a temporary home for the test's extent.
class FontDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        m_oldHome = qgetenv("HOME");
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    }
    void TearDown() override
    {
        qputenv("HOME", m_oldHome);
        // qgetenv gives an empty array for an unset variable and for an empty one, so both end up
        // unset here.
        if (m_oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldData);
    }
    // Paths are relative to the temporary home: ".fonts/..." lies under HOME and "data/..." under
    // XDG_DATA_HOME. The file is closed on return, so its bytes are on disk before a database
    // looks for them. A failed assertion leaves only this function; the test itself carries on,
    // marked as failed.
    void put(const QString& relative, const QByteArray& bytes)
    {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir home;

private:
    QByteArray m_oldHome;
    QByteArray m_oldData;
};

} // namespace

TEST_F(FontDatabaseTest, FindsSystemFontsInNestedFoldersAndMeasuresText)
{
    FontDatabase database;
    EXPECT_TRUE(database.families().contains("DejaVu Sans"));
    EXPECT_TRUE(database.styles("DejaVu Sans").contains("Book"));
    EXPECT_TRUE(database.styles("DejaVu Sans").contains("Bold"));
    stbtt_fontinfo* font = database.font("DejaVu Sans", "Bold");
    ASSERT_TRUE(font);
    EXPECT_EQ(FontDatabase::fontFileData(font), readAll("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    EXPECT_EQ(FontDatabase::fontIndexInFile(font), 0);
    EXPECT_FALSE(database.font("No Such Family", "Book"));
    // A style the family lacks gives its newest entry.
    EXPECT_TRUE(database.font("DejaVu Sans", "Wobbly"));

    // The reference extent, from the font's own metrics.
    const float scale = stbtt_ScaleForPixelHeight(font, 32.0f);
    // The expected box is in font units. The text has the lines "ab" and "c": b starts after a's
    // advance plus the kerning of the pair, while c starts again at 0, so the right edge is the
    // larger of the two lines' ends.
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(font, &ascent, &descent, &gap);
    const auto box = [font](uint32_t c, int& x0, int& x1) {
        int y0, y1;
        stbtt_GetGlyphBox(font, stbtt_FindGlyphIndex(font, int(c)), &x0, &y0, &x1, &y1);
    };
    int ax0, ax1, bx0, bx1, cx0, cx1, advance, bearing;
    box('a', ax0, ax1);
    box('b', bx0, bx1);
    box('c', cx0, cx1);
    stbtt_GetGlyphHMetrics(font, stbtt_FindGlyphIndex(font, 'a'), &advance, &bearing);
    const int kern = stbtt_GetGlyphKernAdvance(font, stbtt_FindGlyphIndex(font, 'a'), stbtt_FindGlyphIndex(font, 'b'));
    const int left = std::min(ax0, cx0);
    const int right = std::max(bx1 + advance + kern, cx1);

    const uint32_t text[] = {'a', 'b', 10, 'c'};
    float x = -1, y = -1, width = -1, height = -1;
    Tev::Font::measureText(font, 32.0f, 0, text, 4, x, y, width, height);
    EXPECT_FLOAT_EQ(x, left * scale);
    EXPECT_FLOAT_EQ(y, -ascent * scale);
    EXPECT_FLOAT_EQ(width, (right - left) * scale);
    // stb_truetype gives the descent as a negative number, so subtracting it adds to the line
    // height. The 2 is the number of lines that the line feed (10) makes.
    EXPECT_FLOAT_EQ(height, (ascent + gap - descent) * 2 * scale);
    float centredX = 0, centredY = 0, centredWidth = 0, centredHeight = 0;
    Tev::Font::measureText(font, 32.0f, 1, text, 4, centredX, centredY, centredWidth, centredHeight);
    // With alignment 1 the box moves left by half its width: an x of 2 and a width of 30 would
    // give -13.
    EXPECT_FLOAT_EQ(centredX, x - width / 2);

    // A text of no characters still has the height of one line, but no width.
    Tev::Font::measureText(font, 32.0f, 2, text, 0, x, y, width, height);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(width, 0.0f);
    EXPECT_FLOAT_EQ(height, (ascent + gap - descent) * scale);

    // One variable stands for all four results, so a write to any of them would show.
    float untouched = 5;
    Tev::Font::measureText(nullptr, 32.0f, 0, text, 4, untouched, untouched, untouched, untouched);
    EXPECT_EQ(untouched, 5);
}

TEST_F(FontDatabaseTest, LaterFilesOfOneFamilyAndStyleWinAndCollectionsListEachFont)
{
    // A copy with trailing bytes, so its entry is told apart by its size.
    const QByteArray sans = readAll(DejaVuSans);
    ASSERT_FALSE(sans.isEmpty());
    put(".fonts/nested/deeper/copy.ttf", sans + QByteArray(16, '\0'));
    put("data/fonts/notes.txt", "not a font at all");
    put("data/fonts/tiny.ttf", "ttf");
    QList<int> offsets;
    const QByteArray collection =
        collectionOf({readAll("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"),
                      readAll("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"),
                      readAll("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf")},
                     offsets);
    put("data/fonts/serif.ttc", collection);

    FontDatabase database;
    const QStringList styles = database.styles("DejaVu Sans");
    // The system's file and the copy both stay listed; the lookup below picks between them.
    EXPECT_EQ(styles.count("Book"), 2);
    stbtt_fontinfo* newest = database.font("DejaVu Sans", "Book");
    ASSERT_TRUE(newest);
    EXPECT_EQ(FontDatabase::fontFileSize(newest), sans.size() + 16);

    // The index follows the order in which the fonts were given to collectionOf. The file size is
    // that of the whole collection, not of the one font.
    for (int index = 0; index < 3; ++index) {
        const char* style = index == 0 ? "Book" : index == 1 ? "Bold" : "Italic";
        stbtt_fontinfo* serif = database.font("DejaVu Serif", style);
        ASSERT_TRUE(serif) << style;
        // Several system Serif files exist; the collection was loaded last, so it answers.
        EXPECT_EQ(FontDatabase::fontIndexInFile(serif), index);
        EXPECT_EQ(serif->fontstart, offsets[index]);
        EXPECT_EQ(FontDatabase::fontFileSize(serif), collection.size());
    }
}

TEST_F(FontDatabaseTest, AddedFontsAreNamedByTheCaller)
{
    FontDatabase database;
    EXPECT_FALSE(database.addFont("Broken", "definitely not a font"));
    EXPECT_FALSE(database.families().contains("Broken"));
    const QByteArray sans = readAll(DejaVuSans);
    stbtt_fontinfo* added = database.addFont("Resource Font", sans);
    ASSERT_TRUE(added);
    // The entry's only style is the empty name, so any style asked for falls back to it.
    EXPECT_EQ(database.font("Resource Font", "anything"), added);
    EXPECT_EQ(database.styles("Resource Font"), QStringList{QString()});
    EXPECT_EQ(FontDatabase::fontFileData(added), sans);
    QString family, style;
    // The caller's name serves for lookup only; the names stored inside the font are unchanged.
    EXPECT_TRUE(Tev::Font::readFontNames(added, family, style));
    EXPECT_EQ(family, QString("DejaVu Sans"));
    EXPECT_EQ(style, QString("Book"));
}

// A refused font, even under the path of a scanned file, and a name added
// twice leave every font that was there usable.
TEST_F(FontDatabaseTest, RefusedOrRepeatedFontsLeaveTheOthersIntact)
{
    const QByteArray sans = readAll(DejaVuSans);
    ASSERT_FALSE(sans.isEmpty());
    put("data/fonts/sans.ttf", sans);
    const QString scanned = QFileInfo(home.filePath("data/fonts/sans.ttf")).absoluteFilePath();
    FontDatabase database;
    ASSERT_TRUE(database.families().contains("DejaVu Sans"));
    EXPECT_FALSE(database.addFont(scanned, "definitely not a font"));
    stbtt_fontinfo* system = database.font("DejaVu Sans", "Book");
    ASSERT_TRUE(system);
    // The system's file and the scanned copy hold the same bytes, so this holds whichever of them
    // answers.
    EXPECT_EQ(FontDatabase::fontFileData(system), sans);

    stbtt_fontinfo* first = database.addFont("Twice", sans);
    ASSERT_TRUE(first);
    QByteArray other = sans;
    // Appending detaches this copy from sans. The extra 16 bytes make the two entries differ, so
    // the comparison below would fail if the second had replaced the first one's data.
    other.append(QByteArray(16, '\0'));
    stbtt_fontinfo* second = database.addFont("Twice", other);
    ASSERT_TRUE(second);
    // The older entry still reads its own bytes.
    EXPECT_EQ(FontDatabase::fontFileData(first), sans);
    QString family, style;
    EXPECT_TRUE(Tev::Font::readFontNames(first, family, style));
    EXPECT_EQ(family, QString("DejaVu Sans"));
}

TEST_F(FontDatabaseTest, DamagedFontBytesAreRefusedOrMeasuredSafely)
{
    const QByteArray sans = readAll(DejaVuSans);
    ASSERT_FALSE(sans.isEmpty());
    FontDatabase database;
    // The fixed seed gives the same damage in every run, so a failing variant can be repeated.
    std::mt19937 random(4119);
    const uint32_t text[] = {'W', 'a', 10, 'x'};
    int refused = 0;
    for (int variant = 0; variant < 200; ++variant) {
        QByteArray bytes = sans;
        if (variant % 2 == 0) {
            // The new length is at most one less than the old, so at least one byte is lost.
            bytes.truncate(int(random() % uint32_t(sans.size())));
        } else {
            // The header and table directory, where every offset of the file is kept.
            for (int i = 0; i < 4; ++i)
                bytes[int(random() % 400u)] = char(random() & 0xFF);
        }
        stbtt_fontinfo* font = database.addFont(QString("Damaged %1").arg(variant), bytes);
        if (!font) {
            ++refused;
            continue;
        }
        float x = 0, y = 0, width = 0, height = 0;
        Tev::Font::measureText(font, 16.0f, 0, text, 4, x, y, width, height);
    }
    // Half of the 200 variants are truncated, 100 in all. The overwritten ones may be refused or
    // accepted, so they are not counted on.
    EXPECT_GT(refused, 90); // every truncation cuts a table short
}
