// The watching engine behind the file-system watcher manager: an abstract
// engine and its form over Qt's QFileSystemWatcher, which is only ever asked
// to add or remove paths in the application object's thread (requests from
// other threads are forwarded there).
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

class AbstractFileSystemWatcher : public QObject {
    Q_OBJECT
public:
    explicit AbstractFileSystemWatcher(QObject* parent = nullptr);
    ~AbstractFileSystemWatcher() override;

    virtual void addPath(const QString& path) = 0;
    virtual void removePath(const QString& path) = 0;
    virtual QStringList files() const = 0;
    virtual QStringList directories() const = 0;

signals:
    void fileChanged(const QString& path);
    void directoryChanged(const QString& path);
};

class QtFileSystemWatcher : public AbstractFileSystemWatcher {
    Q_OBJECT
public:
    // 0 lets Qt choose its engine, 2 forces polling, anything else native.
    explicit QtFileSystemWatcher(int engine);
    ~QtFileSystemWatcher() override;

    void addPath(const QString& path) override;
    void removePath(const QString& path) override;
    QStringList files() const override;
    QStringList directories() const override;

signals:
    void signalAddPath(const QString& path);
    void signalRemovePath(const QString& path);

private slots:
    void onAddPath(const QString& path);
    void onRemovePath(const QString& path);

private:
    QFileSystemWatcher m_watcher;
};

class DefaultFileSystemWatcher : public QtFileSystemWatcher {
public:
    DefaultFileSystemWatcher();
};
