// The temporary folder of this process. Each user has one private folder per
// application directly in the system's temporary folder (mode 0700, refused
// when another user or a symbolic link holds its name), and each process a
// folder of unpredictable name inside it, so concurrent instances (and the
// console cooker started by the desktop program) never remove each other's
// files; the folders of processes that no longer run are removed when a
// process starts. Without a usable folder the paths asked for are empty: the
// files never go anywhere else.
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
    // "%TIMESTAMP%" (first occurrence) becomes the time in hexadecimal
    // milliseconds. Empty when the folder is not available.
    QString temporaryFilePath(const QString& fileNameTemplate, const QString& subPath = QString()) const;

    // Removes the folder and what the user owns in it, following no link.
    static bool removeDirectory(const QString& path);
    // The user's private folder of the application, shared by all its
    // processes; computed, not created.
    static QString applicationTemporaryDirectory();
    // This process's own folder below it; empty when it could not be made.
    static QString defaultTemporaryDirectory();
    // Removes the folders of this user's processes that no longer run, except
    // `keep`; nothing when the application's folder is not the user's own.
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
