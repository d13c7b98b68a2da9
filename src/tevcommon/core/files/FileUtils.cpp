/*
 * Opens and reads files, builds and checks file names, and derives 128-bit keys from content. The
 * reading helpers and hashFile() open through verifyAccessToFile(), which turns a failed check
 * into an exception, so the code after it can rely on an open file. Both ways of hashing a file
 * feed one MurmurHash stream, which is finished into 16 bytes that hashToString() can print. The
 * state kept between calls is small: cached constant tables, the application folder, and a
 * property on the application object.
 */
#include "core/files/FileUtils.h"

#include "core/files/RegularFile.h"

#include "core/BaseLogger.h"
#include "core/Exception.h"
#include "core/files/MurmurHash3.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

#include <FreeImage.h>

#include <array>
#include <vector>

namespace Tev::CrucBase {

namespace {

const std::string kTag = "FileUtils";

// Does not return, so the checks that call it need no return of their own: the code below them
// runs only when the check passed.
[[noreturn]] void fail(const std::string& message)
{
    Tev::Exception::throwParameterException<1>(baseLogger(), kTag, message);
}

// Control characters 0 to 31 plus the characters Windows refuses in file names, applied on every
// platform. The list is built once, on first use.
const QString& invalidFileNameCharacters()
{
    static const QString characters = [] {
        QString s = QStringLiteral("\"<>|");
        for (ushort c = 0; c <= 0x1f; ++c)
            s.append(QChar(c));
        s.append(QStringLiteral(":*?\\/"));
        return s;
    }();
    return characters;
}

// Windows takes these names for devices even when an extension follows. They are held in upper
// case, so a name must be converted before it is looked up.
const QStringList& reservedDeviceNames()
{
    static const QStringList names = [] {
        QStringList list{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 0; i <= 9; ++i)
            list << QStringLiteral("COM%1").arg(i);
        for (int i = 0; i <= 9; ++i)
            list << QStringLiteral("LPT%1").arg(i);
        return list;
    }();
    return names;
}

QString& cachedApplicationDirPath()
{
    static QString path;
    return path;
}

} // namespace

bool verifyAccessToFile(const QString& path, QFile& file, QIODevice::OpenMode mode)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        fail("Tev::CrucBase::verifyAccessToFile(): File " + toStdString(path) + " does not exist");
    // A FIFO or a device in a file's place would block the reader or never
    // end: reads take regular files only, opened without blocking.
    if (!(mode & QIODevice::WriteOnly)) {
        // ReadWrite contains the WriteOnly bit, so this branch serves only modes that do not
        // write.
        QString error;
        if (!openRegularFile(file, path, mode, &error))
            fail("Tev::CrucBase::verifyAccessToFile(): Error opening file " + toStdString(path) + ": "
                 + toStdString(error));
        return true;
    }
    // Because of the existence check above, a writing mode reports a missing file as an error
    // instead of creating it.
    file.setFileName(path);
    if (!file.open(mode))
        fail("Tev::CrucBase::verifyAccessToFile(): Error opening file " + toStdString(path) + ": "
             + toStdString(file.errorString()));
    return true;
}

namespace {

// A dynamic property of the application object: Qt is one library for the
// program and its plug-ins, the copies of this library are not.
constexpr const char* const assetsPathProperty = "tevApplicationAssetsPath";

} // namespace

// A call made before the application object exists has no effect, so publishing has to follow its
// creation.
void publishApplicationAssetsPath(const QString& path)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty(assetsPathProperty, path);
}

QString publishedApplicationAssetsPath()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property(assetsPathProperty).toString() : QString();
}

QString applicationDirPath()
{
    QString& path = cachedApplicationDirPath();
    // Empty until the application object exists (Qt only warns and answers
    // empty then); the first answer after that is kept.
    if (path.isEmpty() && QCoreApplication::instance())
        path = QCoreApplication::applicationDirPath();
    return path;
}

std::string toStdString(const QString& text)
{
    return text.toUtf8().toStdString();
}

namespace FileUtils {

QString changeFilePathExtension(const QString& filePath, const QString& extension)
{
    const std::string prefix = "Tev::CrucBase::FileUtils::changeFilePathExtension";
    if (filePath.isEmpty())
        fail(prefix + "(): FilePath is empty.");
    if (extension.isEmpty())
        fail(prefix + "(): Extension is empty.");
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\\')))
        fail(prefix + "(): Extension contains some invalid characters: / or \\");
    // The complete suffix starts after the first dot of the file name, so all its parts are
    // replaced together: "/a/b.tar.gz" with "png" becomes "/a/b.png". The dot before the suffix is
    // kept, which is why the extension is passed without one.
    const QString fileSuffix = QFileInfo(filePath).completeSuffix();
    if (fileSuffix.isEmpty() || filePath.endsWith(QLatin1Char('.')))
        fail(prefix + "(): FilePath is not a supported file path (is a directory, ends with a dot, or has no extension).");
    return filePath.left(filePath.size() - fileSuffix.size()) + extension;
}

void readFile(const QString& path, QByteArray& content)
{
    QFile file;
    // This throws before content is assigned, so a file that cannot be opened leaves the caller's
    // old content in place.
    verifyAccessToFile(path, file, QIODevice::ReadOnly);
    content = file.readAll();
    file.close();
}

QString readTextFile(const QString& path)
{
    QFile file;
    // The Text flag turns each "\r\n" into "\n", so the result can be shorter than the file.
    verifyAccessToFile(path, file, QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&file);
    const QString text = stream.readAll();
    file.close();
    return text;
}

QString toValidFileName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("file");
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        // The name ends at a null character; without this test the character would be replaced by
        // an x, since it is in the invalid set too.
        if (c.unicode() == 0)
            break;
        result.append(invalidFileNameCharacters().contains(c) ? QChar(QLatin1Char('x')) : c);
    }
    const int lastDot = result.lastIndexOf(QLatin1Char('.'));
    // Only the part before the last dot is compared, in upper case: "con.txt" gives the key "CON"
    // and the result "_con.txt", while "console.txt" is left alone.
    const QString key = (lastDot < 0 ? result : result.left(lastDot)).toUpper();
    if (reservedDeviceNames().contains(key))
        result.prepend(QLatin1Char('_'));
    return result;
}

QString makeValidFileName(const QString& name)
{
    // Returned early because toValidFileName() would turn an empty name into "file".
    if (name.isEmpty())
        return name;
    QString result = toValidFileName(name);
    // Only the leading run of dots changes: "..a.b" becomes "__a.b".
    for (int i = 0; i < result.size() && result[i] == QLatin1Char('.'); ++i)
        result[i] = QLatin1Char('_');
    return result;
}

// A name is valid when cleaning would leave it unchanged. The leading dots that
// makeValidFileName() replaces are accepted here.
bool isValidFileName(const QString& name)
{
    return !name.isEmpty() && toValidFileName(name) == name;
}

QString makeNumberedFilePath(const QString& folder, const QString& baseName, const QString& suffix,
                             QString& chosenBaseName)
{
    // An existing three-digit ending is counted on rather than extended: for "shot_007" the stem
    // is "shot" and n starts at 8. The plain "shot" is tried first, then "shot_008", "shot_009"
    // and so on. Without such an ending, numbering starts at 1.
    static const QRegularExpression numberedEnding(QStringLiteral("_(\\d\\d\\d)$"));
    QString stem = baseName;
    int n = 1;
    const QRegularExpressionMatch match = numberedEnding.match(baseName);
    if (match.hasMatch()) {
        stem = baseName.left(match.capturedStart(0));
        n = match.captured(1).toInt() + 1;
    }
    const QDir dir(folder);
    chosenBaseName = stem;
    QString candidate = dir.filePath(chosenBaseName + suffix);
    // A folder with the candidate's name does not count as taken. Three digits are a minimum
    // width, so 999 is followed by 1000.
    for (QFileInfo info(candidate); info.exists() && !info.isDir(); info = QFileInfo(candidate)) {
        chosenBaseName = stem + QStringLiteral("_%1").arg(n, 3, 10, QLatin1Char('0'));
        candidate = dir.filePath(chosenBaseName + suffix);
        ++n;
    }
    return candidate;
}

QStringList listFiles(const QString& folder, const QString& nameFilter, bool recursive)
{
    QDir dir(folder);
    dir.setSorting(QDir::Name);
    // Hidden files are left out, as the filter does not include QDir::Hidden.
    dir.setFilter(QDir::Files);
    dir.setNameFilters(QStringList{nameFilter});
    QDirIterator it(dir, recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    return files;
}

// These four work on the text of the path alone: "/a/b.tar.gz" gives "/a", "b", "tar.gz" and "gz".
QString parentDirectoryPath(const QString& path) { return QFileInfo(path).path(); }
QString baseName(const QString& path) { return QFileInfo(path).baseName(); }
QString completeSuffix(const QString& path) { return QFileInfo(path).completeSuffix(); }
QString suffix(const QString& path) { return QFileInfo(path).suffix(); }

QString existingFileCompleteSuffix(const QString& path)
{
    return isExistingFile(path) ? completeSuffix(path) : QString();
}

bool isExistingFile(const QString& path)
{
    // Regular files only: whoever asks goes on to read it, and a FIFO or a
    // device would block that reader or never end.
    return isRegularFile(path);
}

bool isExistingFileUrl(const QUrl& url)
{
    return url.isLocalFile() && isExistingFile(url.toLocalFile());
}

bool dirExists(const QString& path) { return QFileInfo(path).isDir(); }

bool ensureDirExists(const QString& path)
{
    // mkpath() also creates missing parent folders; it fails when a file already has that name.
    return dirExists(path) || QDir().mkpath(path);
}

bool isNewerThan(const QString& a, const QString& b)
{
    return QFileInfo(a).lastModified() > QFileInfo(b).lastModified();
}

bool isVgrarExtension(const QString& extension)
{
    return extension.compare(QLatin1String("vgrar"), Qt::CaseInsensitive) == 0;
}

// Judged by the name alone; the file is not opened and need not exist.
bool isSupportedImageFile(const QString& fileNameOrExtension)
{
    return freeImageFormatFromFileName(QFile::encodeName(fileNameOrExtension)) != FIF_UNKNOWN;
}

int freeImageFormatFromFileName(const QByteArray& fileName)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    return FreeImage_GetFIFFromFilename(fileName.constData());
}

QByteArray hashBytes(const QByteArray& bytes)
{
    // Left uninitialized because finish() writes all 16 bytes.
    QByteArray hash(16, Qt::Uninitialized);
    MurmurHash3x64_128Stream stream(0);
    stream.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    stream.finish(hash.data());
    return hash;
}

namespace {

// A larger file is known by its size, its modification time and these
// pieces spread over it, the first at its start and the last at its end.
constexpr int identityPieces = 16;
// 65,536 bytes, so 16 pieces add up to 1 MiB. Sampling is used only above 64 MiB, where the pieces
// lie over 4 MiB apart and cannot overlap.
constexpr qint64 identityPieceSize = qint64(64) << 10;
// Not the whole content's seed: no file's content hash stands for another
// file's sampled identity.
constexpr uint32_t identitySeed = 0x9e3779b9u;

// Feeds the number lowest byte first, so the hash does not depend on the machine's byte order: 258
// goes in as 2, 1 and six zeros.
void appendNumber(MurmurHash3x64_128Stream& stream, qint64 value)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<quint64>(value) >> (8 * i));
    stream.append(bytes, sizeof bytes);
}

// Fills the buffer from the file's current place up to its end; how many
// bytes came.
qint64 readFully(QFile& file, const QString& path, char* buffer, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // One read may deliver less than was asked for, so the loop goes on until the buffer is
        // full or a read returns 0 at the end.
        const qint64 count = file.read(buffer + done, size - done);
        if (count < 0) {
            // The message is fetched before close(), which clears it.
            const QString error = file.errorString();
            file.close();
            fail("Tev::CrucBase::FileUtils::hashFile(): Error reading file " + toStdString(path) + ": "
                 + toStdString(error));
        }
        if (count == 0)
            break;
        done += count;
    }
    return done;
}

// Uses the 1 MiB buffer again for each block, so memory use does not grow with the file. An empty
// file adds nothing to the stream and hashes like an empty array.
void appendWholeContent(MurmurHash3x64_128Stream& stream, QFile& file, const QString& path)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 count = readFully(file, path, buffer.data(), static_cast<qint64>(buffer.size()));
        if (count == 0)
            break;
        stream.append(buffer.data(), static_cast<size_t>(count));
    }
}

void appendSampledContent(MurmurHash3x64_128Stream& stream, QFile& file, const QString& path, qint64 size)
{
    appendNumber(stream, size);
    appendNumber(stream, file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
    std::vector<char> buffer(static_cast<size_t>(identityPieceSize));
    // For 104,857,600 bytes the step is 104,792,064 / 15, rounded down to 6,986,137. Fifteen steps
    // would end 9 bytes short, so the last piece is placed from the end of the file instead.
    const qint64 step = (size - identityPieceSize) / (identityPieces - 1);
    for (int piece = 0; piece < identityPieces; ++piece) {
        const qint64 offset = piece == identityPieces - 1 ? size - identityPieceSize : step * piece;
        if (!file.seek(offset)) {
            const QString error = file.errorString();
            file.close();
            fail("Tev::CrucBase::FileUtils::hashFile(): Error reading file " + toStdString(path) + ": "
                 + toStdString(error));
        }
        const qint64 count = readFully(file, path, buffer.data(), identityPieceSize);
        stream.append(buffer.data(), static_cast<size_t>(count));
    }
}

} // namespace

QByteArray hashFile(const QString& path)
{
    QFile file;
    verifyAccessToFile(path, file, QIODevice::ReadOnly);
    // The size is read once, so the seed and the method chosen below agree. A file of exactly
    // 67,108,864 bytes is still hashed whole; one byte more and it is sampled.
    const qint64 size = file.size();
    MurmurHash3x64_128Stream stream(size > wholeContentHashBound ? identitySeed : 0);
    if (size > wholeContentHashBound)
        appendSampledContent(stream, file, path, size);
    else
        appendWholeContent(stream, file, path);
    file.close();
    QByteArray hash(16, Qt::Uninitialized);
    stream.finish(hash.data());
    return hash;
}

QString hashToString(const QByteArray& bytes)
{
    const QByteArray hash = bytes.size() == 16 ? bytes : hashBytes(bytes);
    const auto word = [&hash](int offset) {
        quint64 value = 0;
        // Reads eight bytes as a little-endian number, from the highest down: 1, 2 and six zeros
        // give 513. The cast to quint8 keeps bytes above 127 from being sign-extended.
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(hash.at(offset + i));
        return value;
    };
    return QString::number(word(0)) + QLatin1Char('-') + QString::number(word(8));
}

QString hashText(const QString& text)
{
    // Hashed here first, because hashToString() would take a text of exactly 16 bytes for a
    // finished hash.
    return hashToString(hashBytes(text.toUtf8()));
}

// Empty text is skipped, so it leaves no empty entry: "a" and then "b" give "a;b". A separator
// inside the text is not escaped and would read as two entries.
void appendToList(QString& list, const QString& text)
{
    if (text.isEmpty())
        return;
    if (!list.isEmpty())
        list.append(QLatin1Char(listSeparator()));
    list.append(text);
}

char listSeparator()
{
    return ';';
}

} // namespace FileUtils
} // namespace Tev::CrucBase
