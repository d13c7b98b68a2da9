/*
 * Wraps a QFileSystemWatcher and passes its change signals on unaltered. Add and remove requests
 * run directly in the application thread, or when no application object exists; otherwise they
 * travel through the object's own signals to its slots.
 */
#include "core/watchers/QtFileSystemWatcher.h"

#include <QCoreApplication>
#include <QThread>

namespace {

bool outsideApplicationThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

} // namespace

AbstractFileSystemWatcher::AbstractFileSystemWatcher(QObject* parent) : QObject(parent) {}

AbstractFileSystemWatcher::~AbstractFileSystemWatcher() = default;

QtFileSystemWatcher::QtFileSystemWatcher(int engine)
{
    // The name is set before the first addPath below, so that Qt already sees the requested engine
    // when it handles that path.
    if (engine != 0) {
        m_watcher.setObjectName(QStringLiteral("_qt_autotest_force_engine_") +
                                (engine == 2 ? QStringLiteral("poller") : QStringLiteral("native")));
    }
    if (!outsideApplicationThread()) {
        // Makes Qt create its engine now, in this thread.
        m_watcher.addPath(QStringLiteral("."));
        m_watcher.removePath(QStringLiteral("."));
    }
    // These automatic connections queue the call when the emitting thread is not this object's
    // thread. With the object living in the application thread, a path added by a worker is
    // therefore not yet registered when addPath returns, but requests from one worker keep their
    // order.
    connect(this, &QtFileSystemWatcher::signalAddPath, this, &QtFileSystemWatcher::onAddPath);
    connect(this, &QtFileSystemWatcher::signalRemovePath, this, &QtFileSystemWatcher::onRemovePath);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &AbstractFileSystemWatcher::fileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &AbstractFileSystemWatcher::directoryChanged);
}

QtFileSystemWatcher::~QtFileSystemWatcher() = default;

void QtFileSystemWatcher::addPath(const QString& path)
{
    if (outsideApplicationThread())
        emit signalAddPath(path);
    else
        m_watcher.addPath(path);
}

void QtFileSystemWatcher::removePath(const QString& path)
{
    if (outsideApplicationThread())
        emit signalRemovePath(path);
    else
        m_watcher.removePath(path);
}

QStringList QtFileSystemWatcher::files() const
{
    return m_watcher.files();
}

QStringList QtFileSystemWatcher::directories() const
{
    return m_watcher.directories();
}

void QtFileSystemWatcher::onAddPath(const QString& path)
{
    m_watcher.addPath(path);
}

void QtFileSystemWatcher::onRemovePath(const QString& path)
{
    m_watcher.removePath(path);
}

DefaultFileSystemWatcher::DefaultFileSystemWatcher() : QtFileSystemWatcher(0) {}
