// Watches one file and signals changes of its existence, write permission,
// modification time and size, and of its content (a changed size or time).
// Evaluations run on Qt's global pool; everything else runs in the watcher's
// thread.
#pragma once

#include <QDateTime>
#include <QObject>

#include <memory>

namespace Tev::Core {

class FileStatusWatcher : public QObject {
    Q_OBJECT
public:
    explicit FileStatusWatcher(const QString& filePath, QObject* parent = nullptr);
    explicit FileStatusWatcher(QObject* parent = nullptr);
    ~FileStatusWatcher() override;

    QString filePath() const;
    void setFilePath(const QString& path);
    void setDelay(int milliseconds);

    bool exist() const;
    bool isWritable() const;
    QDateTime lastModified() const;
    qint64 fileSize() const;

    void watchFile();
    void unwatchFile();

signals:
    void lastModifiedChanged();
    void existChanged(bool exist);
    void isWritableChanged(bool isWritable);
    void fileSizeChanged(qint64 size);
    void fileContentChanged();

private slots:
    void onEvalFileStatusFinished();
    void onFileChanged(const QString& filePath);
    void onDirectoryChanged(const QString& directoryPath);

private:
    void startEvalFileStatus();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Tev::Core
