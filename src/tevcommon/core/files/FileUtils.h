// Stateless path and file helpers of the base library, and the content hashes
// (MurmurHash3 x64 128-bit) used as keys by the asset database and the caches.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <string>

class QFile;
class QUrl;

namespace Tev::CrucBase {

// Opens `file` on `path` with `mode`; throws when the path is not an existing
// file or cannot be opened.
bool verifyAccessToFile(const QString& path, QFile& file, QIODevice::OpenMode mode);

QString applicationDirPath();
// The program's assets folder as the program resolved it (its "--assets"
// option included), kept on the application object so that a plug-in with a
// copy of this library of its own reads the same folder. Empty until the
// program published it or without an application object.
void publishApplicationAssetsPath(const QString& path);
QString publishedApplicationAssetsPath();
std::string toStdString(const QString& text);

namespace FileUtils {

QString changeFilePathExtension(const QString& filePath, const QString& extension);
void readFile(const QString& path, QByteArray& content);
QString readTextFile(const QString& path);

QString toValidFileName(const QString& name);
// A name safe as one component of a path: toValidFileName's replacements,
// and the dots a name begins with become underscores (no "." or "..", no
// hidden file); an empty name stays empty.
QString makeValidFileName(const QString& name);
bool isValidFileName(const QString& name);
QString makeNumberedFilePath(const QString& folder, const QString& baseName, const QString& suffix,
                             QString& chosenBaseName);
QStringList listFiles(const QString& folder, const QString& nameFilter, bool recursive);

QString parentDirectoryPath(const QString& path);
QString baseName(const QString& path);
QString completeSuffix(const QString& path);
QString suffix(const QString& path);
QString existingFileCompleteSuffix(const QString& path);
bool isExistingFile(const QString& path);
bool isExistingFileUrl(const QUrl& url);
bool dirExists(const QString& path);
bool ensureDirExists(const QString& path);
bool isNewerThan(const QString& a, const QString& b);
bool isVgrarExtension(const QString& extension);
bool isSupportedImageFile(const QString& fileNameOrExtension);
// FreeImage's format (a FREE_IMAGE_FORMAT) for a file name by its extension.
// FreeImage splits its extension lists with strtok, whose state is shared by
// the whole process: every look-up goes through here, one at a time.
int freeImageFormatFromFileName(const QByteArray& fileName);

// 16 bytes: h1 then h2 of MurmurHash3 x64 128-bit with seed 0, each little-endian.
QByteArray hashBytes(const QByteArray& bytes);
// Past this size a file's content is not read whole to know it.
constexpr qint64 wholeContentHashBound = qint64(64) << 20;
// What the library knows a file by: up to wholeContentHashBound bytes the
// same hash of its whole content, read in pieces. A larger file costs no
// more than 1 MiB of reading whatever it holds (a sparse file of many
// gigabytes costs its owner no disk): the same hash, with another seed, of
// its size, its modification time and pieces spread over it, so that an
// edit is seen even where no piece is read. Two copies of such a file are
// two files then, unless a copy keeps the time.
QByteArray hashFile(const QString& path);
// "h1-h2" in decimal; input that is not 16 bytes long is hashed first.
QString hashToString(const QByteArray& bytes);
QString hashText(const QString& text);

void appendToList(QString& list, const QString& text);
char listSeparator();

} // namespace FileUtils
} // namespace Tev::CrucBase
