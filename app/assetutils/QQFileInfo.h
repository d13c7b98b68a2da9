// A QML item with the file-system facts of one path: the property keeps the
// text as written, the methods answer as QFileInfo does for it.
#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QQuickItem>
#include <QString>

namespace Tev::CrucGUI {

class QQFileInfo : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePathText WRITE setFilePath NOTIFY filePathChanged)
public:
    explicit QQFileInfo(const QString& filePath = QString());
    ~QQFileInfo() override;

    // Registers the type "QQFileInfo" of the module "QQtBase" 1.0.
    static void registerQmlTypes();

    // The text last written, as written.
    QString filePathText() const { return m_filePath; }
    void setFilePath(const QString& filePath);

    Q_INVOKABLE QString absoluteFilePath() const;
    Q_INVOKABLE QString absolutePath() const;
    Q_INVOKABLE QString baseName() const;
    Q_INVOKABLE QDateTime birthTime() const;
    Q_INVOKABLE QString bundleName() const;
    Q_INVOKABLE bool caching() const;
    Q_INVOKABLE QString canonicalFilePath() const;
    Q_INVOKABLE QString canonicalPath() const;
    Q_INVOKABLE QString completeBaseName() const;
    Q_INVOKABLE QString completeSuffix() const;
    Q_INVOKABLE bool exists() const;
    Q_INVOKABLE QString fileName() const;
    // The QFileInfo's form of the path, which may differ from the property's
    // text. QML reads the property under this name; native code and
    // QMetaObject::invokeMethod reach the method.
    Q_INVOKABLE QString filePath() const;
    Q_INVOKABLE QString group() const;
    Q_INVOKABLE uint groupId() const;
    Q_INVOKABLE bool isAbsolute() const;
    Q_INVOKABLE bool isBundle() const;
    Q_INVOKABLE bool isDir() const;
    Q_INVOKABLE bool isExecutable() const;
    Q_INVOKABLE bool isFile() const;
    Q_INVOKABLE bool isHidden() const;
    Q_INVOKABLE bool isNativePath() const;
    Q_INVOKABLE bool isReadable() const;
    Q_INVOKABLE bool isRelative() const;
    Q_INVOKABLE bool isRoot() const;
    Q_INVOKABLE bool isSymLink() const;
    Q_INVOKABLE bool isWritable() const;
    Q_INVOKABLE QDateTime lastModified() const;
    Q_INVOKABLE QDateTime lastRead() const;
    Q_INVOKABLE bool makeAbsolute();
    Q_INVOKABLE QDateTime metadataChangeTime() const;
    Q_INVOKABLE QString owner() const;
    Q_INVOKABLE uint ownerId() const;
    Q_INVOKABLE QString path() const;
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setCaching(bool enable);
    Q_INVOKABLE qlonglong size() const;
    Q_INVOKABLE QString suffix() const;
    Q_INVOKABLE QString symLinkTarget() const;

signals:
    void filePathChanged();

private:
    QString m_filePath;
    QFileInfo m_fileInfo;
};

} // namespace Tev::CrucGUI
