// Aliases of folders for stored file references ("alias://path below the
// folder"), the policy that decides whether a path is stored relative to a
// base folder, and the registry service that owns both. Not synchronised.
#pragma once

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Tev::Core {

class FilePathMgr {
public:
    enum Mode : qint32 { Relative = 0, Absolute = 1 };

    FilePathMgr() = default;
    FilePathMgr(qint32 insideMode, qint32 outsideMode) : m_insideMode(insideMode), m_outsideMode(outsideMode) {}

    QString relativePath(const QString& path, const QString& baseFolder) const;

    qint32 insideMode() const { return m_insideMode; }
    qint32 outsideMode() const { return m_outsideMode; }

private:
    qint32 m_insideMode = Relative;
    qint32 m_outsideMode = Relative;
};
using FilePathMgrSPtr = QSharedPointer<FilePathMgr>;

class UrlAliases {
public:
    QStringList aliases() const;
    QString folder(const QString& alias) const;
    bool setAlias(const QString& alias, const QString& folder);
    bool removeAlias(const QString& alias);

    QString toAliasedUrl(const QString& baseFolder, const QString& path, const FilePathMgrSPtr& pathMgr,
                         bool* aliased = nullptr) const;
    QString toPath(const QString& url) const;

private:
    QHash<QString, QString> m_folders;
};
using UrlAliasesSPtr = QSharedPointer<UrlAliases>;

class UrlAliasesMgr : public QObject {
    Q_OBJECT
public:
    explicit UrlAliasesMgr(QObject* parent = nullptr);

    const UrlAliasesSPtr& aliases() const { return m_aliases; }
    const FilePathMgrSPtr& filePathMgr() const { return m_filePathMgr; }

private:
    UrlAliasesSPtr m_aliases;
    FilePathMgrSPtr m_filePathMgr;
};

} // namespace Tev::Core
