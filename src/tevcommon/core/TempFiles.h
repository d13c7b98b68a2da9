// The temporary folder of this process. Each process gets its own folder below
// the application's temporary folder, so concurrent instances (and the console
// cooker started by the desktop program) never remove each other's files; the
// folders of processes that no longer run are removed when a process starts.
// After construction the operations only read state and may run on any thread.
#pragma once

#include <QString>

namespace Tev::Core {

class TempFiles {
public:
    static TempFiles& instance();

    bool setTemporaryDirectory(const QString& path);
    // An existing folder below the temporary folder, or empty on failure.
    QString temporaryPath(const QString& subPath = QString()) const;
    // "%TIMESTAMP%" (first occurrence) becomes the time in hexadecimal milliseconds.
    QString temporaryFilePath(const QString& fileNameTemplate, const QString& subPath = QString()) const;

    static bool removeDirectory(const QString& path);
    // The application's temporary folder shared by all its processes.
    static QString applicationTemporaryDirectory();
    // This process's own folder below it.
    static QString defaultTemporaryDirectory();
    // Removes the folders of processes that no longer run, except `keep`.
    static void removeStaleProcessDirectories(const QString& keep);

    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

private:
    TempFiles();
    ~TempFiles();

    QString m_defaultPath;
    QString m_current;
};

} // namespace Tev::Core
