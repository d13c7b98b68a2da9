// The installed fonts by family and style name, with their file bytes, parsed
// on demand; also fonts added from memory. Not locked: one thread fills and
// queries it, and parsed fonts are read-only afterwards.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct stbtt_fontinfo;

namespace Tev::Font {

class FontDatabase : public QObject {
    Q_OBJECT
public:
    class FontEntry {
    public:
        FontEntry(QString path, QString style, int32_t index, int32_t offset, int64_t size);
        ~FontEntry();
        FontEntry(const FontEntry&) = delete;
        FontEntry& operator=(const FontEntry&) = delete;

        // Parses on first use, reading the file when its bytes are not held yet.
        stbtt_fontinfo* fontInfo(QMap<QString, QByteArray>& fileData);

        QString path;
        QString style;
        // The bytes of a font added from memory, which `info` points into.
        QByteArray bytes;
        std::unique_ptr<stbtt_fontinfo> info;
        int32_t index = 0;
        int32_t offset = 0;
        int64_t size = 0;
    };

    explicit FontDatabase(QObject* parent = nullptr);
    ~FontDatabase() override;

    void loadSystemFonts();
    // Null (and nothing registered) when the bytes hold no font.
    stbtt_fontinfo* addFont(const QString& name, const QByteArray& bytes);
    QStringList families();
    QStringList styles(const QString& family);
    // The entry of that style, else the family's newest; null for an unknown family.
    stbtt_fontinfo* font(const QString& family, const QString& style);

    static QByteArray fontFileData(const stbtt_fontinfo* info);
    static int64_t fontFileSize(const stbtt_fontinfo* info);
    static int32_t fontIndexInFile(const stbtt_fontinfo* info);

private:
    void insert(const QString& family, std::unique_ptr<FontEntry> entry);

    // Newest entry of a family first.
    QHash<QString, QList<std::shared_ptr<FontEntry>>> m_fonts;
    QMap<QString, QByteArray> m_fileData;
};

// The folders scanned for fonts, most general first.
QStringList fontDirectories();
QByteArray readFontFile(const QString& path);
bool readFontNames(const stbtt_fontinfo* info, QString& family, QString& style);
// Extent of a text at a pixel height; alignment 0 left, 1 centre, 2 right.
void measureText(const stbtt_fontinfo* info, float pixelHeight, int alignment, const uint32_t* codePoints, int count,
                 float& left, float& top, float& width, float& height);

} // namespace Tev::Font
