// Conversions of the file references stored in documents: the converters the
// package reader runs over every reference after reading, and the path
// filters the package writer binds.
#pragma once

#include "core/urls/UrlAliases.h"

#include <QDir>
#include <QList>
#include <QString>

namespace Tev::Core {

class IXmlValueConverter {
public:
    virtual ~IXmlValueConverter();
    // True tells the caller to replace the value with `output`.
    virtual bool convert(const QString& value, QString& output) const = 0;
};

class XmlValueConverterURLAbsoluteToRelative : public IXmlValueConverter {
public:
    explicit XmlValueConverterURLAbsoluteToRelative(const QString& documentFilePath);
    bool convert(const QString& value, QString& output) const override;

private:
    QDir m_folder;
};

class XmlValueConverterURLRelativeToAbsolute : public IXmlValueConverter {
public:
    explicit XmlValueConverterURLRelativeToAbsolute(const QString& documentFilePath);
    bool convert(const QString& value, QString& output) const override;

private:
    QDir m_folder;
};

class XmlValueConverterURLPrefixReplacement : public IXmlValueConverter {
public:
    XmlValueConverterURLPrefixReplacement(const QString& prefix, const QList<QDir>& folders);
    bool convert(const QString& value, QString& output) const override;

private:
    QString m_prefix;
    QList<QDir> m_folders;
};

class PathXmlFilter {
public:
    QString toRelativePath(const QString& documentFilePath, const QString& value, const FilePathMgrSPtr& pathMgr) const;
    QString toAbsolutePath(const QString& documentFilePath, const QString& value) const;
};

} // namespace Tev::Core
