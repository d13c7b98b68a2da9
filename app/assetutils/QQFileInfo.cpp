/*
 * Answers QML's questions about one path by forwarding them to a QFileInfo. The path is held
 * twice, as the text last written and inside that QFileInfo; setFilePath changes both, while
 * makeAbsolute changes only the second. QFileInfo may cache what it reads, so answers about a file
 * that changes on disk can be stale until refresh is called or caching is turned off.
 */
#include "assetutils/QQFileInfo.h"

#include <QtQml>

namespace Tev::CrucGUI {

// The default argument makes this a default constructor, which qmlRegisterType needs to create the
// item.
QQFileInfo::QQFileInfo(const QString& filePath)
    : m_filePath(filePath)
    , m_fileInfo(filePath)
{
}

QQFileInfo::~QQFileInfo() = default;

void QQFileInfo::registerQmlTypes()
{
    qmlRegisterType<QQFileInfo>("QQtBase", 1, 0, "QQFileInfo");
}

void QQFileInfo::setFilePath(const QString& filePath)
{
    // Writing the same text again does nothing: no signal, and cached facts are not read anew;
    // refresh does that.
    if (filePath == m_filePath)
        return;
    m_filePath = filePath;
    m_fileInfo.setFile(filePath);
    emit filePathChanged();
}

QString QQFileInfo::absoluteFilePath() const
{
    return m_fileInfo.absoluteFilePath();
}

QString QQFileInfo::absolutePath() const
{
    return m_fileInfo.absolutePath();
}

// For "pack.tar.gz" this gives "pack", completeBaseName "pack.tar", suffix "gz" and completeSuffix
// "tar.gz".
QString QQFileInfo::baseName() const
{
    return m_fileInfo.baseName();
}

QDateTime QQFileInfo::birthTime() const
{
    return m_fileInfo.birthTime();
}

QString QQFileInfo::bundleName() const
{
    return m_fileInfo.bundleName();
}

bool QQFileInfo::caching() const
{
    return m_fileInfo.caching();
}

// The result is empty when the path does not exist, unlike that of absoluteFilePath.
QString QQFileInfo::canonicalFilePath() const
{
    return m_fileInfo.canonicalFilePath();
}

QString QQFileInfo::canonicalPath() const
{
    return m_fileInfo.canonicalPath();
}

QString QQFileInfo::completeBaseName() const
{
    return m_fileInfo.completeBaseName();
}

QString QQFileInfo::completeSuffix() const
{
    return m_fileInfo.completeSuffix();
}

bool QQFileInfo::exists() const
{
    return m_fileInfo.exists();
}

QString QQFileInfo::fileName() const
{
    return m_fileInfo.fileName();
}

QString QQFileInfo::filePath() const
{
    return m_fileInfo.filePath();
}

QString QQFileInfo::group() const
{
    return m_fileInfo.group();
}

uint QQFileInfo::groupId() const
{
    return m_fileInfo.groupId();
}

// Derived by negation, so exactly one of isAbsolute and isRelative holds for a path.
bool QQFileInfo::isAbsolute() const
{
    return !m_fileInfo.isRelative();
}

bool QQFileInfo::isBundle() const
{
    return m_fileInfo.isBundle();
}

bool QQFileInfo::isDir() const
{
    return m_fileInfo.isDir();
}

bool QQFileInfo::isExecutable() const
{
    return m_fileInfo.isExecutable();
}

bool QQFileInfo::isFile() const
{
    return m_fileInfo.isFile();
}

bool QQFileInfo::isHidden() const
{
    return m_fileInfo.isHidden();
}

bool QQFileInfo::isNativePath() const
{
    return m_fileInfo.isNativePath();
}

bool QQFileInfo::isReadable() const
{
    return m_fileInfo.isReadable();
}

bool QQFileInfo::isRelative() const
{
    return m_fileInfo.isRelative();
}

bool QQFileInfo::isRoot() const
{
    return m_fileInfo.isRoot();
}

bool QQFileInfo::isSymLink() const
{
    return m_fileInfo.isSymLink();
}

bool QQFileInfo::isWritable() const
{
    return m_fileInfo.isWritable();
}

QDateTime QQFileInfo::lastModified() const
{
    return m_fileInfo.lastModified();
}

QDateTime QQFileInfo::lastRead() const
{
    return m_fileInfo.lastRead();
}

// Returns true only when the path was relative and got converted. The filePath property keeps its
// text and filePathChanged is not emitted.
bool QQFileInfo::makeAbsolute()
{
    return m_fileInfo.makeAbsolute();
}

QDateTime QQFileInfo::metadataChangeTime() const
{
    return m_fileInfo.metadataChangeTime();
}

QString QQFileInfo::owner() const
{
    return m_fileInfo.owner();
}

uint QQFileInfo::ownerId() const
{
    return m_fileInfo.ownerId();
}

QString QQFileInfo::path() const
{
    return m_fileInfo.path();
}

void QQFileInfo::refresh()
{
    m_fileInfo.refresh();
}

void QQFileInfo::setCaching(bool enable)
{
    m_fileInfo.setCaching(enable);
}

// Zero for a missing file as well as for an empty one; exists tells them apart.
qlonglong QQFileInfo::size() const
{
    return m_fileInfo.size();
}

QString QQFileInfo::suffix() const
{
    return m_fileInfo.suffix();
}

QString QQFileInfo::symLinkTarget() const
{
    return m_fileInfo.symLinkTarget();
}

} // namespace Tev::CrucGUI
