// A file written beside its target and renamed over it on commit, like
// QSaveFile, that never writes through a symbolic link at the target and
// refuses a target folder that another user could change under the writer.
#pragma once

#include <QFile>
#include <QString>

namespace Tev::CrucBase {

// Why `path` must not be written as an output, or an empty text when it may:
// a symbolic link at the path, something other than a regular file there, or
// a folder that a user other than this process's (and root) can write to
// without the sticky bit keeping their hands off our files.
QString unsafeOutputReason(const QString& path);

class SafeSaveFile : public QFile {
public:
    explicit SafeSaveFile(const QString& path);
    ~SafeSaveFile() override;

    SafeSaveFile(const SafeSaveFile&) = delete;
    SafeSaveFile& operator=(const SafeSaveFile&) = delete;

    // Write modes only; fails with errorString() set when the target is
    // unsafe (see unsafeOutputReason) or the temporary file cannot be made.
    bool open(OpenMode mode) override;
    using QFile::open;

    // Flushes, syncs and renames the temporary file over the target. A
    // symbolic link planted at the target meanwhile is replaced, not followed.
    bool commit();
    // Makes the next commit fail and throw the temporary file away.
    void cancelWriting();

    const QString& targetPath() const { return m_target; }

private:
    void discardTemporary();

    QString m_target;
    QString m_temporary;
    bool m_cancelled = false;
};

} // namespace Tev::CrucBase
